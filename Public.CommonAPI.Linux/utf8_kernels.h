// The kernels from UTF-8: to UTF-16 and to UTF-32.
//
// Internal linkage throughout, like the frame (utf_frame.h): each level's unit
// instantiates them with its own instructions.
#ifndef PUBLIC_COMMONAPI_LINUX_UTF8_KERNELS_H
#define PUBLIC_COMMONAPI_LINUX_UTF8_KERNELS_H

#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "block_support.h"
#include "utf_frame.h"

namespace utf8_kernels {
namespace {

using namespace utf_frame;
using namespace block_support;

// Two- and three-byte sequences whose second byte may be any continuation byte
// (opening bytes C2-DF, E1-EC, EE-EF) need no range test beyond that of their
// continuation bytes; only E0, ED and the four-byte openings restrict it. Their
// values are at most 0xFFFF and never surrogates. They are decoded as UTF8Reader
// decodes: bytes summed with a shift of 6, the markers removed by one subtraction.
bool opens_plain_three_byte(uint8_t byte) { return byte >= 0xE1 && byte <= 0xEF && byte != 0xED; }

uint32_t decode_three_byte(const uint8_t* source) {
    return (((uint32_t{source[0]} << 6) + source[1]) << 6) + source[2] - kMarkerSums[2];
}

// Decodes the plain two- or three-byte sequence at source (left bytes remain).
// Returns the sequence's length, or 0 to leave it to UTF8Reader.
unsigned read_plain_utf8(const uint8_t* source, std::size_t left, uint32_t& value) {
    const uint8_t first = source[0];
    if (opens_plain_three_byte(first) && left >= 3 && is_continuation(source[1]) &&
        is_continuation(source[2])) {
        value = decode_three_byte(source);
        return 3;
    }
    if (first >= 0xC2 && first <= 0xDF && left >= 2 && is_continuation(source[1])) {
        value = (uint32_t{first} << 6) + source[1] - kMarkerSums[1];
        return 2;
    }
    return 0;
}

void copy_ascii_blocks(const uint8_t*& source, const uint8_t* source_end, uint16_t*& target,
                       uint16_t* target_end) {
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t blocks = whole_blocks(source, source_end, target, target_end); blocks > 0;
         --blocks) {
        const __m128i bytes = load(source);
        if (_mm_movemask_epi8(bytes) != 0) return;
        store(target, _mm_unpacklo_epi8(bytes, zero));
        store(target + 8, _mm_unpackhi_epi8(bytes, zero));
        source += kBlock;
        target += kBlock;
    }
}

void copy_ascii_blocks(const uint8_t*& source, const uint8_t* source_end, uint32_t*& target,
                       uint32_t* target_end) {
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t blocks = whole_blocks(source, source_end, target, target_end); blocks > 0;
         --blocks) {
        const __m128i bytes = load(source);
        if (_mm_movemask_epi8(bytes) != 0) return;
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        store(target, _mm_unpacklo_epi16(low, zero));
        store(target + 4, _mm_unpackhi_epi16(low, zero));
        store(target + 8, _mm_unpacklo_epi16(high, zero));
        store(target + 12, _mm_unpackhi_epi16(high, zero));
        source += kBlock;
        target += kBlock;
    }
}

// Whole blocks of Chinese text: five plain three-byte sequences in bytes 0-14 of a
// 16-byte block of UTF-8, or eight UTF-16 units that each take three UTF-8 bytes.
constexpr std::size_t kPlainThreeByteRun = 5;

bool is_plain_three_byte_run(const uint8_t* source) {
    // Per byte: the bits that must match, and what they must be; byte 15 is free.
    alignas(16) static constexpr uint8_t kMask[16] = {0xF0, 0xC0, 0xC0, 0xF0, 0xC0, 0xC0,
                                                      0xF0, 0xC0, 0xC0, 0xF0, 0xC0, 0xC0,
                                                      0xF0, 0xC0, 0xC0, 0x00};
    alignas(16) static constexpr uint8_t kPattern[16] = {0xE0, 0x80, 0x80, 0xE0, 0x80, 0x80,
                                                         0xE0, 0x80, 0x80, 0xE0, 0x80, 0x80,
                                                         0xE0, 0x80, 0x80, 0x00};
    constexpr int kOpeningBits = 0x1249;  // bytes 0, 3, 6, 9 and 12
    const __m128i bytes = load(source);
    const __m128i matched = _mm_cmpeq_epi8(_mm_and_si128(bytes, load(kMask)), load(kPattern));
    const __m128i restricted =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xE0))),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xED))));
    return _mm_movemask_epi8(matched) == 0xFFFF &&
           (_mm_movemask_epi8(restricted) & kOpeningBits) == 0;
}

// Converts blocks of five plain three-byte sequences while they last and room
// for them is left; returns false when the first block is not one.
template <typename Target>
bool convert_three_byte_run(const uint8_t*& from, const uint8_t* source_end, Target*& to,
                            Target* target_end) {
    bool converted = false;
    // Within a run the blocks are tested one after another directly.
    while (units_left(from, source_end) >= kBlock &&
           units_left(to, target_end) >= kPlainThreeByteRun && is_plain_three_byte_run(from)) {
        for (std::size_t k = 0; k < kPlainThreeByteRun; ++k) {
            to[k] = static_cast<Target>(decode_three_byte(from + 3 * k));
        }
        from += 3 * kPlainThreeByteRun;
        to += kPlainThreeByteRun;
        converted = true;
    }
    return converted;
}

// The fast path of each direction, run before the general code looks at a
// character: it converts from source while every character is plain and fits
// into the room left, and stops, cursors on it, at the first that is not or does
// not. Returns true when it has converted the whole source.

// From UTF-8: ASCII and plain two- and three-byte sequences.
template <typename Target>
bool convert_plain(const uint8_t*& source, const uint8_t* source_end, Target*& target,
                   Target* target_end) {
    const uint8_t* from = source;
    Target* to = target;
    while (units_left(from, source_end) > 0 && units_left(to, target_end) > 0) {
        if (*from < 0x80) {
            copy_ascii_blocks(from, source_end, to, target_end);
            copy_ascii_units(from, source_end, to, target_end);
            continue;
        }
        const std::size_t left = units_left(from, source_end);
        // The next opening byte is looked at first, so that a lone Chinese
        // character among ASCII does not pay for the block test.
        if (left >= kBlock && opens_plain_three_byte(from[3]) &&
            convert_three_byte_run(from, source_end, to, target_end)) {
            continue;
        }
        uint32_t value = 0;
        const unsigned length = read_plain_utf8(from, left, value);
        if (length == 0) break;
        *to++ = static_cast<Target>(value);
        from += length;
    }
    source = from;
    target = to;
    return from == source_end;
}

// Wide blocks.
//
// A wide path converts a block at a time: it finds the longest stretch at the
// start of the block that it can prove holds only whole, well-formed characters
// of one to three UTF-8 bytes (UTF-16 units that are not surrogates), converts
// that stretch and goes on after it. A four-byte character, a surrogate, an
// illegal or cut sequence ends the stretch; at a stretch of nothing the character
// goes to the frame. A block is converted only while the room left holds the most
// it can take, and only the stretch's own units are written, so no unit beyond
// the target cursor is touched. Near the end of the source or of the room the
// SSE2 blocks and the frame go on, and they stop exactly where the frame alone
// would.

// The bytes of a block of UTF-8 by kind, bit k standing for byte k.
struct utf8_kinds {
    uint64_t continuation;      // 80-BF
    uint64_t low_continuation;  // 80-9F
    uint64_t lead2;             // C2-DF
    uint64_t lead3;             // E0-EF
    uint64_t other;             // C0, C1, F0-FF: left to the frame
    uint64_t e0;                // E0, whose second byte must be at least A0
    uint64_t ed;                // ED, whose second byte must be at most 9F
};

// The stretch at the start of a block of `width` bytes that holds only whole,
// well-formed characters of one to three bytes: returns its length in bytes and
// sets starts to the bits of its characters' first bytes. The block starts on a
// character, as the frame's cursor always does. Inlined into each block so that the
// starts stay in a register: called, it costs short texts a tenth of their time.
inline __attribute__((always_inline)) unsigned plain_stretch(const utf8_kinds& kinds,
                                                             unsigned width, uint64_t& starts) {
    const uint64_t block = bits_below(width);
    // Continuation bytes belong exactly after each opening byte, as many as it
    // announces; E0 and ED narrow the range of their second byte.
    const uint64_t expected = (((kinds.lead2 | kinds.lead3) << 1) | (kinds.lead3 << 2)) & block;
    const uint64_t wrong_second = ((kinds.e0 << 1) & kinds.low_continuation) |
                                  ((kinds.ed << 1) & kinds.continuation & ~kinds.low_continuation);
    const uint64_t misplaced = (kinds.continuation ^ expected) | wrong_second;
    // A character whose bytes run past the block is left to the next block.
    const uint64_t cut =
        (kinds.lead3 & block & ~(block >> 2)) | (kinds.lead2 & block & ~(block >> 1));
    unsigned length = cut != 0 ? lowest_bit(cut) : width;
    const uint64_t first_bytes = ~kinds.continuation & block;
    // The byte at the cut counts too: where a continuation byte is expected there,
    // the character before the cut is itself incomplete.
    const uint64_t faults = (misplaced | kinds.other) & bits_below(length + 1);
    if (faults != 0) {
        const unsigned at = lowest_bit(faults);
        if (((misplaced >> at) & 1) != 0) {
            // A byte out of place spoils the character it stands in (or follows a
            // whole one): the stretch ends before the last character started ahead
            // of it, which the frame then judges.
            const uint64_t before = first_bytes & bits_below(at);
            length = before != 0 ? highest_bit(before) : 0;
        } else {
            length = at;  // an opening byte of what only the frame converts
        }
    }
    starts = first_bytes & bits_below(length);
    return length;
}

// Byte k of entry m moves the 16-bit lanes whose bits are set in m to the front,
// in order; the rest of the entry clears the lanes after them.
constexpr std::array<std::array<uint8_t, 16>, 256> kGatherLanes = [] {
    std::array<std::array<uint8_t, 16>, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned out = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if ((mask >> lane & 1) == 0) continue;
            table[mask][out++] = static_cast<uint8_t>(2 * lane);
            table[mask][out++] = static_cast<uint8_t>(2 * lane + 1);
        }
        while (out < 16) table[mask][out++] = 0x80;
    }
    return table;
}();

// Four UTF-16 units as the bytes of their UTF-8 forms, each in a 32-bit lane
// (bytes 4k to 4k+2 for unit k), packed to the front by entry m, whose bits 0-3

// Bytes in [low, high], as bytes of all ones.
__m128i bytes_in(__m128i bytes, uint8_t low, uint8_t high) {
    const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(low)));
    const __m128i span = _mm_set1_epi8(static_cast<char>(high - low));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, span), shifted);
}

uint64_t bits_of(__m128i bytes) { return static_cast<uint16_t>(_mm_movemask_epi8(bytes)); }

utf8_kinds kinds_of(__m128i bytes) {
    utf8_kinds kinds{};
    kinds.continuation = bits_of(bytes_in(bytes, 0x80, 0xBF));
    kinds.low_continuation = bits_of(bytes_in(bytes, 0x80, 0x9F));
    kinds.lead2 = bits_of(bytes_in(bytes, 0xC2, 0xDF));
    kinds.lead3 = bits_of(bytes_in(bytes, 0xE0, 0xEF));
    kinds.other = bits_of(bytes) & ~(kinds.continuation | kinds.lead2 | kinds.lead3);
    kinds.e0 = bits_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xE0))));
    kinds.ed = bits_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xED))));
    return kinds;
}

// --- 16-byte blocks (SSSE3 and SSE4.1; the AVX2 path compiles them again) ----

// The value of the character opened by each of eight bytes, from 16-bit lanes
// of the byte, the next two bytes and the masks of two- and three-byte openings;
// lanes of other bytes hold junk. The same sums as the frame's decoding, less the
// markers.
PCA_ALWAYS_INLINE __m128i decode_lanes(__m128i first, __m128i second, __m128i third, __m128i lead2,
                                       __m128i lead3) {
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(first, _mm_set1_epi16(0x1F)), 6),
                                     _mm_and_si128(second, low6));
    const __m128i three = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(first, 12), _mm_slli_epi16(_mm_and_si128(second, low6), 6)),
        _mm_and_si128(third, low6));
    return _mm_blendv_epi8(_mm_blendv_epi8(first, two, lead2), three, lead3);
}

// The characters of a 16-byte block that start at the bits of starts, as 16-bit
// values: low holds those of bytes 0-7, high those of bytes 8-15, each packed to
// the front.
struct gathered_units {
    __m128i low;
    __m128i high;
    unsigned low_count;
    unsigned count;
};

PCA_ALWAYS_INLINE gathered_units gather_block(__m128i bytes, uint64_t starts) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i second = _mm_srli_si128(bytes, 1);
    const __m128i third = _mm_srli_si128(bytes, 2);
    const __m128i lead2 = bytes_in(bytes, 0xC2, 0xDF);
    const __m128i lead3 = bytes_in(bytes, 0xE0, 0xEF);
    const __m128i low =
        decode_lanes(_mm_unpacklo_epi8(bytes, zero), _mm_unpacklo_epi8(second, zero),
                     _mm_unpacklo_epi8(third, zero), _mm_unpacklo_epi8(lead2, lead2),
                     _mm_unpacklo_epi8(lead3, lead3));
    const __m128i high =
        decode_lanes(_mm_unpackhi_epi8(bytes, zero), _mm_unpackhi_epi8(second, zero),
                     _mm_unpackhi_epi8(third, zero), _mm_unpackhi_epi8(lead2, lead2),
                     _mm_unpackhi_epi8(lead3, lead3));
    const unsigned low_starts = starts & 0xFF;
    const unsigned high_starts = (starts >> 8) & 0xFF;
    gathered_units gathered;
    gathered.low = _mm_shuffle_epi8(low, load(kGatherLanes[low_starts].data()));
    gathered.high = _mm_shuffle_epi8(high, load(kGatherLanes[high_starts].data()));
    gathered.low_count = count_bits(low_starts);
    gathered.count = gathered.low_count + count_bits(high_starts);
    return gathered;
}

// Writes exactly the gathered units: the two halves meet in a local buffer first.
PCA_ALWAYS_INLINE void write_gathered(const gathered_units& gathered, uint16_t* target) {
    alignas(16) uint16_t staged[16];
    store(staged, gathered.low);
    store(staged + gathered.low_count, gathered.high);
    copy_staged(target, staged, gathered.count * sizeof(uint16_t));
}

PCA_ALWAYS_INLINE void write_gathered(const gathered_units& gathered, uint32_t* target) {
    alignas(16) uint32_t staged[16];
    store(staged, _mm_cvtepu16_epi32(gathered.low));
    store(staged + 4, _mm_cvtepu16_epi32(_mm_srli_si128(gathered.low, 8)));
    store(staged + gathered.low_count, _mm_cvtepu16_epi32(gathered.high));
    store(staged + gathered.low_count + 4, _mm_cvtepu16_epi32(_mm_srli_si128(gathered.high, 8)));
    copy_staged(target, staged, gathered.count * sizeof(uint32_t));
}

PCA_ALWAYS_INLINE void widen_ascii(__m128i bytes, uint16_t* target) {
    store(target, _mm_cvtepu8_epi16(bytes));
    store(target + 8, _mm_cvtepu8_epi16(_mm_srli_si128(bytes, 8)));
}

PCA_ALWAYS_INLINE void widen_ascii(__m128i bytes, uint32_t* target) {
    for (int quarter = 0; quarter < 4; ++quarter) {
        store(target + 4 * quarter, _mm_cvtepu8_epi32(bytes));
        bytes = _mm_srli_si128(bytes, 4);
    }
}

// One 16-byte block of UTF-8 at source (16 bytes left, room for 16 units):
// returns the bytes converted, 0 when the block opens with a character for the
// frame.
template <typename Target>
PCA_ALWAYS_INLINE unsigned convert_block(const uint8_t* source, Target* target, unsigned& written) {
    const __m128i bytes = load(source);
    if (_mm_movemask_epi8(bytes) == 0) {
        widen_ascii(bytes, target);
        written = kBlock;
        return kBlock;
    }
    uint64_t starts = 0;
    const unsigned length = plain_stretch(kinds_of(bytes), kBlock, starts);
    if (length == 0) return 0;
    const gathered_units gathered = gather_block(bytes, starts);
    write_gathered(gathered, target);
    written = gathered.count;
    return length;
}

// The 16-byte blocks' loop: converts blocks while the source holds one and the
// room the most one can take, then hands the rest to the SSE2 blocks. Runs of
// Chinese text go to a loop of three-byte blocks, which beats the general blocks
// on them. Returns true when it has converted the whole source and false at a
// character left to the frame.
template <typename Target>
PCA_ALWAYS_INLINE bool convert_blocks16(const uint8_t*& source, const uint8_t* source_end,
                                        Target*& target, Target* target_end) {
    while (units_left(source, source_end) >= kBlock && units_left(target, target_end) >= kBlock) {
        if (opens_plain_three_byte(source[0]) && opens_plain_three_byte(source[3]) &&
            convert_three_byte_run(source, source_end, target, target_end)) {
            continue;
        }
        unsigned written = 0;
        const unsigned read = convert_block(source, target, written);
        if (read == 0) return false;
        source += read;
        target += written;
    }
    return convert_plain(source, source_end, target, target_end);
}

}  // namespace
}  // namespace utf8_kernels

#endif  // PUBLIC_COMMONAPI_LINUX_UTF8_KERNELS_H
