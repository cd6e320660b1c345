// The kernels from UTF-16: to UTF-8.
//
// Internal linkage throughout, like the frame (utf_frame.h): each level's unit
// instantiates them with its own instructions.
#ifndef PUBLIC_COMMONAPI_LINUX_UTF16_KERNELS_H
#define PUBLIC_COMMONAPI_LINUX_UTF16_KERNELS_H

#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "block_support.h"
#include "utf_frame.h"

namespace utf16_kernels {
namespace {

using namespace utf_frame;
using namespace block_support;

// Writes the UTF-16 unit at source as UTF-8 when it is not ASCII, not a surrogate
// and its bytes fit into room. Returns the bytes written, or 0 to leave it to the
// general code.
unsigned write_plain_utf8(uint32_t unit, uint8_t* target, std::size_t room) {
    if (unit >= 0x80 && unit < 0x800 && room >= 2) {
        encode_utf8(unit, 2, target);
        return 2;
    }
    if (unit >= 0x800 && !is_surrogate(unit) && room >= 3) {
        encode_utf8(unit, 3, target);
        return 3;
    }
    return 0;
}

void copy_ascii_blocks(const uint16_t*& source, const uint16_t* source_end, uint8_t*& target,
                       uint8_t* target_end) {
    const __m128i non_ascii = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
    for (std::size_t blocks = whole_blocks(source, source_end, target, target_end); blocks > 0;
         --blocks) {
        const __m128i first = load(source);
        const __m128i second = load(source + 8);
        if (!all_clear(_mm_or_si128(first, second), non_ascii)) return;
        store(target, _mm_packus_epi16(first, second));
        source += kBlock;
        target += kBlock;
    }
}

constexpr std::size_t kThreeByteUnitRun = 8;

bool is_three_byte_unit_run(const uint16_t* source) {
    const __m128i units = load(source);
    const __m128i top = _mm_and_si128(units, _mm_set1_epi16(static_cast<int16_t>(0xF800)));
    const __m128i below_800 = _mm_cmpeq_epi16(top, _mm_setzero_si128());
    const __m128i surrogate = _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<int16_t>(0xD800)));
    return _mm_movemask_epi8(_mm_or_si128(below_800, surrogate)) == 0;
}

// From UTF-16 to UTF-8: ASCII and units of two or three UTF-8 bytes (no
// surrogate).
bool convert_plain(const uint16_t*& source, const uint16_t* source_end, uint8_t*& target,
                   uint8_t* target_end) {
    const uint16_t* from = source;
    uint8_t* to = target;
    while (units_left(from, source_end) > 0 && units_left(to, target_end) > 0) {
        if (*from < 0x80) {
            copy_ascii_blocks(from, source_end, to, target_end);
            copy_ascii_units(from, source_end, to, target_end);
            continue;
        }
        const std::size_t room = units_left(to, target_end);
        if (units_left(from, source_end) >= kThreeByteUnitRun && room >= 3 * kThreeByteUnitRun &&
            is_three_byte_unit_run(from)) {
            do {
                for (std::size_t k = 0; k < kThreeByteUnitRun; ++k) {
                    encode_utf8(from[k], 3, to + 3 * k);
                }
                from += kThreeByteUnitRun;
                to += 3 * kThreeByteUnitRun;
            } while (units_left(from, source_end) >= kThreeByteUnitRun &&
                     units_left(to, target_end) >= 3 * kThreeByteUnitRun &&
                     is_three_byte_unit_run(from));
            continue;
        }
        const unsigned written = write_plain_utf8(*from, to, room);
        if (written == 0) break;
        to += written;
        ++from;
    }
    source = from;
    target = to;
    return from == source_end;
}

// say which units take at least two bytes and bits 4-7 which take three.
struct pack_entry {
    std::array<uint8_t, 16> shuffle;
    uint8_t length;
};
constexpr std::array<pack_entry, 256> kPackUtf8 = [] {
    std::array<pack_entry, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned out = 0;
        for (unsigned unit = 0; unit < 4; ++unit) {
            const unsigned length = 1 + (mask >> unit & 1) + (mask >> (unit + 4) & 1);
            for (unsigned k = 0; k < length; ++k) {
                table[mask].shuffle[out++] = static_cast<uint8_t>(4 * unit + k);
            }
        }
        table[mask].length = static_cast<uint8_t>(out);
        while (out < 16) table[mask].shuffle[out++] = 0x80;
    }
    return table;
}();

constexpr std::size_t kUnitBlock = 8;

// The first `usable` of eight UTF-16 units (none a surrogate) as UTF-8 into target,
// which has room for 24 bytes: returns the bytes written.
PCA_ALWAYS_INLINE unsigned encode_block8(__m128i units, unsigned usable, uint8_t* target) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i all = _mm_cmpeq_epi16(zero, zero);
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i marker = _mm_set1_epi16(0x80);
    const __m128i two_bytes = _mm_xor_si128(
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<int16_t>(0xFF80))), zero),
        all);
    const __m128i three_bytes = _mm_xor_si128(
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<int16_t>(0xF800))), zero),
        all);
    __m128i first = _mm_blendv_epi8(
        units, _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0)), two_bytes);
    first = _mm_blendv_epi8(first, _mm_or_si128(_mm_srli_epi16(units, 12), _mm_set1_epi16(0xE0)),
                            three_bytes);
    const __m128i last = _mm_or_si128(_mm_and_si128(units, low6), marker);
    const __m128i middle = _mm_blendv_epi8(
        last, _mm_or_si128(_mm_and_si128(_mm_srli_epi16(units, 6), low6), marker), three_bytes);
    const __m128i pairs = _mm_or_si128(first, _mm_slli_epi16(middle, 8));
    const unsigned lengths =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(two_bytes, three_bytes)));
    const unsigned twos = lengths & 0xFF;
    const unsigned threes = lengths >> 8;
    const pack_entry& low = kPackUtf8[(twos & 0xF) | (threes & 0xF) << 4];
    const pack_entry& high = kPackUtf8[(twos >> 4) | (threes >> 4) << 4];
    const __m128i low_bytes =
        _mm_shuffle_epi8(_mm_unpacklo_epi16(pairs, last), load(low.shuffle.data()));
    const __m128i high_bytes =
        _mm_shuffle_epi8(_mm_unpackhi_epi16(pairs, last), load(high.shuffle.data()));
    const uint64_t kept = bits_below(usable);
    const unsigned length = usable + count_bits(twos & kept) + count_bits(threes & kept);
    if (length == 3 * kUnitBlock) {
        // Eight units of three bytes each, as Chinese text is: twelve bytes from
        // each half, joined in registers and written as 16 and 8 bytes.
        store(target, _mm_or_si128(low_bytes, _mm_slli_si128(high_bytes, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target + 16), _mm_srli_si128(high_bytes, 4));
        return length;
    }
    alignas(16) uint8_t staged[32];
    store(staged, low_bytes);
    store(staged + low.length, high_bytes);
    copy_staged(target, staged, length);
    return length;
}

// The units before the first surrogate among eight.
PCA_ALWAYS_INLINE unsigned units_before_surrogate(__m128i units) {
    const __m128i top = _mm_and_si128(units, _mm_set1_epi16(static_cast<int16_t>(0xF800)));
    const unsigned surrogates = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<int16_t>(0xD800)))));
    return surrogates != 0 ? lowest_bit(surrogates) / 2 : 8;
}

// Eight UTF-16 units at source (room for 24 bytes): returns the units converted,
// 0 when the first is a surrogate.
PCA_ALWAYS_INLINE unsigned convert_block(const uint16_t* source, uint8_t* target,
                                         unsigned& written) {
    const __m128i units = load(source);
    if (_mm_testz_si128(units, _mm_set1_epi16(static_cast<int16_t>(0xFF80)))) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target), _mm_packus_epi16(units, units));
        written = kUnitBlock;
        return kUnitBlock;
    }
    const unsigned usable = units_before_surrogate(units);
    if (usable == 0) return 0;
    written = encode_block8(units, usable, target);
    return usable;
}

// The 8-unit blocks' loop: converts blocks while the source holds one and the
// room the most one can take, then hands the rest to the SSE2 blocks. After a
// block of ASCII the SSE2 ASCII copy goes on as long as the ASCII lasts. Returns
// true when it has converted the whole source and false at a character left to
// the frame.
PCA_ALWAYS_INLINE bool convert_blocks8(const uint16_t*& source, const uint16_t* source_end,
                                       uint8_t*& target, uint8_t* target_end) {
    while (units_left(source, source_end) >= kUnitBlock &&
           units_left(target, target_end) >= 3 * kUnitBlock) {
        unsigned written = 0;
        const unsigned read = convert_block(source, target, written);
        if (read == 0) return false;
        source += read;
        target += written;
        if (written == kUnitBlock) copy_ascii_blocks(source, source_end, target, target_end);
    }
    return convert_plain(source, source_end, target, target_end);
}

}  // namespace
}  // namespace utf16_kernels

#endif  // PUBLIC_COMMONAPI_LINUX_UTF16_KERNELS_H
