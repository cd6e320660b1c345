// The sniffer's block scans with AVX-512: compares give the 64 bits of a block
// directly, unsigned where that helps. ASCII is skipped with the AVX2 test, as fast
// as memory hands the bytes over. The GBK blocks of this level take the AVX2 scan
// (charset_scan.cpp): with AVX-512 the compiler keeps the masks in mask registers,
// and the lead arithmetic of long runs then runs slower.
#include <immintrin.h>

#include <cstdint>

#include "charset_blocks.h"
#include "simd_avx2.h"

namespace charset_scan {
namespace {

inline Utf8Classes avx512_utf8_classes(__m512i block) {
    // 0xC0 to 0xDF: the byte less 0xC0 is below 0x20.
    const __m512i from_c0 = _mm512_sub_epi8(block, _mm512_set1_epi8(static_cast<char>(0xC0)));
    const __mmask64 refused =
        _mm512_cmplt_epu8_mask(from_c0, _mm512_set1_epi8(0x20)) |
        _mm512_cmpge_epu8_mask(block, _mm512_set1_epi8(static_cast<char>(0xF8)));
    return {_mm512_movepi8_mask(block),
            _mm512_cmplt_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(0xC0))),
            _mm512_cmpge_epu8_mask(block, _mm512_set1_epi8(static_cast<char>(0xE0))),
            _mm512_cmpge_epu8_mask(block, _mm512_set1_epi8(static_cast<char>(0xF0))), refused};
}

inline GbkClasses avx512_gbk_classes(__m512i block) {
    // 0x40 to 0x7E: the byte less 0x40 is below 0x3F.
    const __m512i from_40 = _mm512_sub_epi8(block, _mm512_set1_epi8(0x40));
    return {_mm512_movepi8_mask(block),
            _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(0x80))),
            _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(0xFF))),
            _mm512_cmplt_epu8_mask(from_40, _mm512_set1_epi8(0x3F))};
}

inline Utf8Classes avx512_utf8_load(const unsigned char* bytes) {
    return avx512_utf8_classes(_mm512_loadu_si512(bytes));
}

// A masked load reads the bytes of a short text alone and gives NULs for the rest.
inline __m512i avx512_short_block(const unsigned char* bytes, int length) {
    return _mm512_maskz_loadu_epi8((std::uint64_t{1} << length) - 1, bytes);
}

}  // namespace

int avx512_utf8_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, avx512_utf8_load, skip_ascii<simd::avx2>, utf8_next_two_blocks,
                      utf8_next_block, utf8_resume);
}

ShortVerdict avx512_utf8_short(const unsigned char* bytes, int length) {
    return utf8_whole_block(avx512_utf8_classes(avx512_short_block(bytes, length)));
}

bool avx512_gbk_short(const unsigned char* bytes, int length) {
    return gbk_whole_block(avx512_gbk_classes(avx512_short_block(bytes, length)));
}

}  // namespace charset_scan
