// The instructions of the avx512 level (AVX-512 F, BW, VL, VBMI and VBMI2):
// the intrinsics header, whose own code GCC 12 warns of, and the byte-class
// masks of 32-byte registers that the level's blocks take.
#ifndef PUBLIC_COMMONAPI_LINUX_SIMD_AVX512_H
#define PUBLIC_COMMONAPI_LINUX_SIMD_AVX512_H

// GCC 12 warns of a variable of its own AVX-512 headers (the "undefined" vectors
// that some intrinsics start from) as maybe used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstdint>

#include "utf_frame.h"

namespace simd {
namespace {

struct avx512 {
    // Bit k set when byte k of bytes lies in [low, high].
    static PCA_ALWAYS_INLINE uint64_t bits_in(__m256i bytes, uint8_t low, uint8_t high) {
        const __m256i shifted = _mm256_sub_epi8(bytes, _mm256_set1_epi8(static_cast<char>(low)));
        return _mm256_cmple_epu8_mask(shifted, _mm256_set1_epi8(static_cast<char>(high - low)));
    }
    // Bit k set when byte k of bytes is value.
    static PCA_ALWAYS_INLINE uint64_t bits_equal(__m256i bytes, uint8_t value) {
        return _mm256_cmpeq_epi8_mask(bytes, _mm256_set1_epi8(static_cast<char>(value)));
    }
};

}  // namespace
}  // namespace simd

#endif  // PUBLIC_COMMONAPI_LINUX_SIMD_AVX512_H
