// The sniffer's AVX2 block classes and ASCII test, for the units compiled with AVX2
// or wider (charset_scan_avx2.cpp, charset_scan_avx512.cpp). Internal linkage, as
// everything such a unit includes: each has its own copy.
#ifndef PUBLIC_COMMONAPI_LINUX_CHARSET_SCAN_AVX2_H
#define PUBLIC_COMMONAPI_LINUX_CHARSET_SCAN_AVX2_H

#include <immintrin.h>

#include <cstdint>

#include "charset_blocks.h"

namespace charset_scan {
namespace {

// The movemask is a signed int. Without the cast to unsigned, a set bit 31 would extend into bits
// 32 to 63 and mark bytes of the other half of the block.
inline std::uint64_t avx2_top_bits(__m256i part) {
    return static_cast<unsigned>(_mm256_movemask_epi8(part));
}

inline __m256i avx2_load(const unsigned char* bytes) {
    // The unaligned load is needed because a scan may start at any byte of the text.
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

inline Utf8Classes avx2_utf8_classes(const unsigned char* bytes) {
    Utf8Classes block{};
    for (int i = 0; i < 2; ++i) {
        const __m256i part = avx2_load(bytes + 32 * i);
        const int shift = 32 * i;
        // Signed compares: -65 is 0xBF, so this holds from 0xC0 up, but also for 0x00 to 0x7F,
        // which are positive. The and with part below drops those: 0x41 passes all four compares,
        // yet its own top bit is 0.
        const __m256i from_c0 = _mm256_cmpgt_epi8(part, _mm256_set1_epi8(-65));
        const __m256i from_e0 = _mm256_cmpgt_epi8(part, _mm256_set1_epi8(-33));
        const __m256i from_f0 = _mm256_cmpgt_epi8(part, _mm256_set1_epi8(-17));
        const __m256i from_f8 = _mm256_cmpgt_epi8(part, _mm256_set1_epi8(-9));
        const __m256i refused = _mm256_or_si256(_mm256_andnot_si256(from_e0, from_c0), from_f8);
        block.high |= avx2_top_bits(part) << shift;
        // Needs no and with part: the bytes below -64 are 0x80 to 0xBF, which all have the top bit
        // set.
        block.continuation |= avx2_top_bits(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), part))
                              << shift;
        block.from_e0 |= avx2_top_bits(_mm256_and_si256(from_e0, part)) << shift;
        block.from_f0 |= avx2_top_bits(_mm256_and_si256(from_f0, part)) << shift;
        block.refused |= avx2_top_bits(_mm256_and_si256(refused, part)) << shift;
    }
    return block;
}

inline GbkClasses avx2_gbk_classes(const unsigned char* bytes) {
    GbkClasses block{};
    for (int i = 0; i < 2; ++i) {
        const __m256i part = avx2_load(bytes + 32 * i);
        const int shift = 32 * i;
        // Keeps 0x40 to 0x7E: not below 0x40, and below 0x7F. Bytes from 0x80 up are negative, so
        // the first compare excludes them.
        const __m256i low_trail =
            _mm256_andnot_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x40), part),
                                _mm256_cmpgt_epi8(_mm256_set1_epi8(0x7F), part));
        block.high |= avx2_top_bits(part) << shift;
        block.byte_80 |= avx2_top_bits(_mm256_cmpeq_epi8(part, _mm256_set1_epi8(-128))) << shift;
        block.byte_ff |= avx2_top_bits(_mm256_cmpeq_epi8(part, _mm256_set1_epi8(-1))) << shift;
        block.low_trail |= avx2_top_bits(low_trail) << shift;
    }
    return block;
}

// The or of the two halves of a block has its top bits where either does.
inline __m256i avx2_or_of_block(const unsigned char* bytes) {
    return _mm256_or_si256(avx2_load(bytes), avx2_load(bytes + 32));
}

inline bool avx2_block_high(const unsigned char* bytes) {
    return _mm256_movemask_epi8(avx2_or_of_block(bytes)) != 0;
}

// Reads four blocks, 256 bytes, with no length check, and folds eight loads into one test. A true
// result tells that a high byte is present, not which block holds it.
inline bool avx2_group_high(const unsigned char* bytes) {
    const __m256i first =
        _mm256_or_si256(avx2_or_of_block(bytes), avx2_or_of_block(bytes + kScanBlock));
    const __m256i second = _mm256_or_si256(avx2_or_of_block(bytes + 2 * kScanBlock),
                                           avx2_or_of_block(bytes + 3 * kScanBlock));
    return _mm256_movemask_epi8(_mm256_or_si256(first, second)) != 0;
}

// Neither test is given the length, so keeping their reads inside the text falls to
// skip_ascii_blocks.
inline int avx2_skip_ascii(const unsigned char* bytes, int pos, int length) {
    return skip_ascii_blocks(bytes, pos, length, avx2_group_high, avx2_block_high);
}

}  // namespace
}  // namespace charset_scan

#endif  // PUBLIC_COMMONAPI_LINUX_CHARSET_SCAN_AVX2_H
