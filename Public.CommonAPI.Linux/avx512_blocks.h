// The blocks of the avx512 level: 32-byte blocks of UTF-8 and 16-unit blocks of
// UTF-16 (AVX-512 with VBMI2, whose compress instructions pack the characters'
// units directly and whose masked stores write exactly them), runs of Chinese
// text in 48-byte blocks, and the last bytes of a UTF-8 source as one masked
// block. The other directions of the level use the avx2 kernels.
//
// Internal linkage throughout, like the frame (utf_frame.h).
#ifndef PUBLIC_COMMONAPI_LINUX_AVX512_BLOCKS_H
#define PUBLIC_COMMONAPI_LINUX_AVX512_BLOCKS_H

#include <cstddef>
#include <cstdint>

#include "simd_avx512.h"
#include "utf16_kernels.h"
#include "utf8_kernels.h"

namespace avx512_blocks {
namespace {

using namespace utf_frame;
using namespace utf8_kernels;
using namespace utf16_kernels;
using simd::avx512;

constexpr std::size_t kWideBlock = 32;
constexpr std::size_t kWideUnitBlock = 16;

// Lane k of entry d is k + d: the lanes d places further on.
constexpr std::array<std::array<uint16_t, 32>, 3> kLaneShift = [] {
    std::array<std::array<uint16_t, 32>, 3> table{};
    for (unsigned shift = 0; shift < 3; ++shift) {
        for (unsigned lane = 0; lane < 32; ++lane) {
            table[shift][lane] = static_cast<uint16_t>((lane + shift) % 32);
        }
    }
    return table;
}();

PCA_ALWAYS_INLINE void write_wide(__m512i values, unsigned count, uint16_t* target) {
    _mm512_mask_storeu_epi16(target, static_cast<__mmask32>(bits_below(count)), values);
}

PCA_ALWAYS_INLINE void write_wide(__m512i values, unsigned count, uint32_t* target) {
    const unsigned low_count = std::min(count, 16u);
    _mm512_mask_storeu_epi32(target, static_cast<__mmask16>(bits_below(low_count)),
                             _mm512_cvtepu16_epi32(_mm512_castsi512_si256(values)));
    if (count > 16) {
        _mm512_mask_storeu_epi32(target + 16, static_cast<__mmask16>(bits_below(count - 16)),
                                 _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(values, 1)));
    }
}

// The first `width` bytes of a block (all 32 but at the end of the source, where the
// masked load reads only the bytes that are there and the rest are zeros, which the
// stretch never reaches).
template <typename Target>
PCA_ALWAYS_INLINE unsigned convert_wide_block(const uint8_t* source, Target* target,
                                              unsigned& written, unsigned width = kWideBlock) {
    // A whole block keeps its plain load, which the masked one slows on ASCII.
    const __m256i bytes =
        width == kWideBlock
            ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source))
            : _mm256_maskz_loadu_epi8(static_cast<__mmask32>(bits_below(width)), source);
    const __m512i first = _mm512_cvtepu8_epi16(bytes);
    const uint64_t non_ascii = _mm256_movepi8_mask(bytes);
    if (non_ascii == 0) {
        write_wide(first, width, target);
        written = width;
        return width;
    }
    utf8_kinds kinds{};
    kinds.continuation = avx512::bits_in(bytes, 0x80, 0xBF);
    kinds.low_continuation = avx512::bits_in(bytes, 0x80, 0x9F);
    kinds.lead2 = avx512::bits_in(bytes, 0xC2, 0xDF);
    kinds.lead3 = avx512::bits_in(bytes, 0xE0, 0xEF);
    kinds.other = non_ascii & ~(kinds.continuation | kinds.lead2 | kinds.lead3);
    kinds.e0 = avx512::bits_equal(bytes, 0xE0);
    kinds.ed = avx512::bits_equal(bytes, 0xED);
    uint64_t starts = 0;
    const unsigned length = plain_stretch(kinds, width, starts);
    if (length == 0) return 0;

    const __m512i second =
        _mm512_permutexvar_epi16(_mm512_loadu_si512(kLaneShift[1].data()), first);
    const __m512i third = _mm512_permutexvar_epi16(_mm512_loadu_si512(kLaneShift[2].data()), first);
    const __m512i low6 = _mm512_set1_epi16(0x3F);
    const __m512i two =
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(first, _mm512_set1_epi16(0x1F)), 6),
                        _mm512_and_si512(second, low6));
    const __m512i three =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(first, 12),
                                        _mm512_slli_epi16(_mm512_and_si512(second, low6), 6)),
                        _mm512_and_si512(third, low6));
    __m512i values = _mm512_mask_blend_epi16(static_cast<__mmask32>(kinds.lead2), first, two);
    values = _mm512_mask_blend_epi16(static_cast<__mmask32>(kinds.lead3), values, three);
    const unsigned count = count_bits(starts);
    write_wide(_mm512_maskz_compress_epi16(static_cast<__mmask32>(starts), values), count, target);
    written = count;
    return length;
}

PCA_ALWAYS_INLINE unsigned convert_wide_block(const uint16_t* source, uint8_t* target,
                                              unsigned& written) {
    const __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    const __mmask16 surrogates = _mm256_cmpeq_epi16_mask(
        _mm256_and_si256(units, _mm256_set1_epi16(static_cast<int16_t>(0xF800))),
        _mm256_set1_epi16(static_cast<int16_t>(0xD800)));
    const unsigned usable = surrogates != 0 ? lowest_bit(surrogates) : kWideUnitBlock;
    if (usable == 0) return 0;
    const __m512i wide = _mm512_cvtepu16_epi32(units);
    const __mmask16 two_bytes = _mm512_test_epi32_mask(wide, _mm512_set1_epi32(0xFF80));
    const __mmask16 three_bytes = _mm512_test_epi32_mask(wide, _mm512_set1_epi32(0xF800));
    if (two_bytes == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm512_cvtepi32_epi8(wide));
        written = kWideUnitBlock;
        return kWideUnitBlock;
    }
    const __m512i low6 = _mm512_set1_epi32(0x3F);
    const __m512i marker = _mm512_set1_epi32(0x80);
    __m512i first = _mm512_mask_blend_epi32(
        two_bytes, wide, _mm512_or_si512(_mm512_srli_epi32(wide, 6), _mm512_set1_epi32(0xC0)));
    first = _mm512_mask_blend_epi32(
        three_bytes, first, _mm512_or_si512(_mm512_srli_epi32(wide, 12), _mm512_set1_epi32(0xE0)));
    const __m512i last = _mm512_or_si512(_mm512_and_si512(wide, low6), marker);
    const __m512i middle = _mm512_mask_blend_epi32(
        three_bytes, last,
        _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(wide, 6), low6), marker));
    const __m512i bytes = _mm512_or_si512(_mm512_or_si512(first, _mm512_slli_epi32(middle, 8)),
                                          _mm512_slli_epi32(last, 16));
    // Per unit: its first byte, the second where it takes two, the third where three;
    // nothing of the units from the first surrogate on.
    __m512i kept = _mm512_set1_epi32(0xFF);
    kept = _mm512_mask_mov_epi32(kept, two_bytes, _mm512_set1_epi32(0xFFFF));
    kept = _mm512_mask_mov_epi32(kept, three_bytes, _mm512_set1_epi32(0xFFFFFF));
    kept = _mm512_maskz_mov_epi32(static_cast<__mmask16>(bits_below(usable)), kept);
    const __mmask64 kept_bytes = _mm512_test_epi8_mask(kept, kept);
    const unsigned count = count_bits(kept_bytes);
    _mm512_mask_storeu_epi8(target, bits_below(count),
                            _mm512_maskz_compress_epi8(kept_bytes, bytes));
    written = count;
    return usable;
}

// Runs of Chinese text, 48 bytes at a time: sixteen plain three-byte sequences
// (no E0 or ED opening, whose second bytes are narrower) need no compress, only
// a fixed gather of each sequence's bytes into a 32-bit lane.
constexpr uint64_t kThreeByteOpenings = 0x249249249249;  // bytes 0, 3, ..., 45
constexpr std::size_t kThreeByteRunBytes = 48;
constexpr std::size_t kThreeByteRunUnits = 16;

// Byte 4k + j of a 32-bit lane k is byte 3k + j of the run (j < 3; byte 3 is junk).
constexpr std::array<uint8_t, 64> kThreeByteGather = [] {
    std::array<uint8_t, 64> table{};
    for (unsigned lane = 0; lane < 16; ++lane) {
        for (unsigned k = 0; k < 4; ++k)
            table[4 * lane + k] = static_cast<uint8_t>(3 * lane + k % 3);
    }
    return table;
}();

PCA_ALWAYS_INLINE __m512i three_byte_values(__m512i bytes) {
    const __m512i lanes =
        _mm512_permutexvar_epi8(_mm512_loadu_si512(kThreeByteGather.data()), bytes);
    const __m512i low6 = _mm512_set1_epi32(0x3F);
    const __m512i top = _mm512_slli_epi32(_mm512_and_si512(lanes, _mm512_set1_epi32(0x0F)), 12);
    const __m512i middle =
        _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(lanes, 8), low6), 6);
    const __m512i bottom = _mm512_and_si512(_mm512_srli_epi32(lanes, 16), low6);
    return _mm512_or_si512(_mm512_or_si512(top, middle), bottom);
}

PCA_ALWAYS_INLINE bool is_three_byte_run48(__m512i bytes) {
    const uint64_t run = bits_below(kThreeByteRunBytes);
    const uint64_t openings =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(bytes, _mm512_set1_epi8(static_cast<char>(0xF0))),
                               _mm512_set1_epi8(static_cast<char>(0xE0)));
    const uint64_t continuations =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(bytes, _mm512_set1_epi8(static_cast<char>(0xC0))),
                               _mm512_set1_epi8(static_cast<char>(0x80)));
    const uint64_t narrow =
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xE0))) |
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xED)));
    return (openings & run) == kThreeByteOpenings &&
           (continuations & run) == (run & ~kThreeByteOpenings) &&
           (narrow & kThreeByteOpenings) == 0;
}

PCA_ALWAYS_INLINE void write_three_byte_run(__m512i values, uint16_t* target) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), _mm512_cvtepi32_epi16(values));
}

PCA_ALWAYS_INLINE void write_three_byte_run(__m512i values, uint32_t* target) {
    _mm512_storeu_si512(target, values);
}

template <typename Target>
PCA_ALWAYS_INLINE bool convert_wide_three_byte_run(const uint8_t*& source,
                                                   const uint8_t* source_end, Target*& target,
                                                   Target* target_end) {
    bool converted = false;
    while (units_left(source, source_end) >= kThreeByteRunBytes &&
           units_left(target, target_end) >= kThreeByteRunUnits) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(bits_below(kThreeByteRunBytes), source);
        if (!is_three_byte_run48(bytes)) break;
        write_three_byte_run(three_byte_values(bytes), target);
        source += kThreeByteRunBytes;
        target += kThreeByteRunUnits;
        converted = true;
    }
    // The run's last characters, fewer than sixteen, in the SSE2 blocks of five.
    return convert_three_byte_run(source, source_end, target, target_end) || converted;
}

// The last bytes of the source, fewer than a block, as one short block while the
// room holds as many units as there are bytes left (each character takes at least
// one byte): a short text converts in a block or two instead of a character at a
// time. Returns true when it has converted the whole source.
template <typename Target>
PCA_ALWAYS_INLINE bool convert_wide_tail(const uint8_t*& source, const uint8_t* source_end,
                                         Target*& target, Target* target_end) {
    for (;;) {
        const std::size_t left = units_left(source, source_end);
        if (left == 0) return true;
        if (left >= kWideBlock || units_left(target, target_end) < left) return false;
        unsigned written = 0;
        const unsigned read =
            convert_wide_block(source, target, written, static_cast<unsigned>(left));
        if (read == 0) return false;
        source += read;
        target += written;
    }
}

// The block loops: blocks while the source holds one and the room the most one
// can take, then the SSE2 blocks. Runs of Chinese text go to the loop of 48-byte
// blocks. From UTF-16, after a block of ASCII the SSE2 ASCII copy goes on as long
// as the ASCII lasts, which is faster than the wide blocks there (only an
// all-ASCII block writes one byte per unit, as many as a whole block). Each
// returns true when it has converted the whole source and false at a character
// left to the frame.
template <typename Target>
PCA_ALWAYS_INLINE bool convert_blocks(const uint8_t*& source, const uint8_t* source_end,
                                      Target*& target, Target* target_end) {
    while (units_left(source, source_end) >= kWideBlock &&
           units_left(target, target_end) >= kWideBlock) {
        if (opens_plain_three_byte(source[0]) && opens_plain_three_byte(source[3]) &&
            convert_wide_three_byte_run(source, source_end, target, target_end)) {
            continue;
        }
        unsigned written = 0;
        const unsigned read = convert_wide_block(source, target, written);
        if (read == 0) return false;
        source += read;
        target += written;
    }
    return convert_wide_tail(source, source_end, target, target_end) ||
           convert_plain(source, source_end, target, target_end);
}

PCA_ALWAYS_INLINE bool convert_blocks(const uint16_t*& source, const uint16_t* source_end,
                                      uint8_t*& target, uint8_t* target_end) {
    while (units_left(source, source_end) >= kWideUnitBlock &&
           units_left(target, target_end) >= 3 * kWideUnitBlock) {
        unsigned written = 0;
        const unsigned read = convert_wide_block(source, target, written);
        if (read == 0) return false;
        source += read;
        target += written;
        if (written == kWideUnitBlock) copy_ascii_blocks(source, source_end, target, target_end);
    }
    return convert_plain(source, source_end, target, target_end);
}

}  // namespace
}  // namespace avx512_blocks

#endif  // PUBLIC_COMMONAPI_LINUX_AVX512_BLOCKS_H
