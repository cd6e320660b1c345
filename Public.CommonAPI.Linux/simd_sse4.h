// The vector vocabulary of the sse4 level: the 16-byte registers of the sse2
// level with SSSE3 byte shuffles, the SSE4.1 blends, widenings and tests, and
// POPCNT. The units of the sse4 and avx2 levels include it (the avx2 level's
// 16-byte steps are encoded with VEX there).
#ifndef PUBLIC_COMMONAPI_LINUX_SIMD_SSE4_H
#define PUBLIC_COMMONAPI_LINUX_SIMD_SSE4_H

#include <smmintrin.h>
#include <tmmintrin.h>

#include "simd_sse2.h"

namespace simd {
namespace {

struct sse4 : sse2 {
    // Byte k of the result is byte index[k] & 15 of table within the chunk, or zero
    // where index[k] has its top bit set.
    static PCA_ALWAYS_INLINE reg shuffle8(reg table, reg index) {
        return _mm_shuffle_epi8(table, index);
    }
    // A register of shuffle indices, one 16-byte entry per chunk.
    static PCA_ALWAYS_INLINE reg load_chunks(const uint8_t* const (&entries)[kChunks]) {
        return load(entries[0]);
    }
    // Chunk kChunk of value to target.
    template <int kChunk>
    static PCA_ALWAYS_INLINE void store_chunk(void* target, reg value) {
        static_assert(kChunk == 0);
        store(target, value);
    }

    static PCA_ALWAYS_INLINE reg select(reg mask, reg a, reg b) {
        return _mm_blendv_epi8(a, b, mask);
    }
    static PCA_ALWAYS_INLINE bool none_of(reg value, reg mask) {
        return _mm_testz_si128(value, mask) != 0;
    }
    static PCA_ALWAYS_INLINE reg min_u16(reg a, reg b) { return _mm_min_epu16(a, b); }
    static PCA_ALWAYS_INLINE reg max_u16(reg a, reg b) { return _mm_max_epu16(a, b); }
    static PCA_ALWAYS_INLINE reg min_u32(reg a, reg b) { return _mm_min_epu32(a, b); }
    static PCA_ALWAYS_INLINE reg max_u32(reg a, reg b) { return _mm_max_epu32(a, b); }
    // The 32-bit lanes of a, then those of b, as 16-bit lanes with unsigned saturation.
    static PCA_ALWAYS_INLINE reg pack_u32_to_u16(reg a, reg b) { return _mm_packus_epi32(a, b); }

    template <int kHalf>
    static PCA_ALWAYS_INLINE reg widen8_16(reg bytes) {
        return _mm_cvtepu8_epi16(kHalf == 0 ? bytes : _mm_srli_si128(bytes, 8));
    }
    template <int kQuarter>
    static PCA_ALWAYS_INLINE reg widen8_32(reg bytes) {
        return _mm_cvtepu8_epi32(_mm_srli_si128(bytes, 4 * kQuarter));
    }
    template <int kHalf>
    static PCA_ALWAYS_INLINE reg widen16_32(reg units) {
        return _mm_cvtepu16_epi32(kHalf == 0 ? units : _mm_srli_si128(units, 8));
    }
};

}  // namespace
}  // namespace simd

#endif  // PUBLIC_COMMONAPI_LINUX_SIMD_SSE4_H
