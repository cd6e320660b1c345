// The vector vocabulary of the sse4 level: the 16-byte registers of the sse2
// level with SSSE3 byte shuffles, the SSE4.1 blends, widenings and tests, and
// POPCNT. The units of the sse4 and avx2 levels include it (the avx2 level's
// 16-byte steps are encoded with VEX there).
#ifndef PUBLIC_COMMONAPI_LINUX_SIMD_SSE4_H
#define PUBLIC_COMMONAPI_LINUX_SIMD_SSE4_H

#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstdint>

#include "simd_constants.h"
#include "simd_pair.h"
#include "simd_sse2.h"

namespace simd {
namespace {

struct sse4 : sse2 {
    // Bytes kCount to kCount + 15 of the 32 bytes of low and then high.
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_down_pair(reg low, reg high) {
        return _mm_alignr_epi8(high, low, kCount);
    }
    // One bit per byte of low, then of high.
    static PCA_ALWAYS_INLINE uint64_t movemask8_pair(reg low, reg high) {
        return movemask8(low) | movemask8(high) << 16;
    }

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
        return _mm_cvtepu8_epi32(kQuarter == 0 ? bytes : _mm_srli_si128(bytes, 4 * kQuarter));
    }
    template <int kHalf>
    static PCA_ALWAYS_INLINE reg widen16_32(reg units) {
        return _mm_cvtepu16_epi32(kHalf == 0 ? units : _mm_srli_si128(units, 8));
    }

    // --- for the kernels from UTF-16 and UTF-32 (utf16_kernels.h, utf32_kernels.h) ---

    // kValue in every 16-bit (32-bit) lane, loaded from memory (simd_constants.h).
    template <uint16_t kValue>
    static PCA_ALWAYS_INLINE reg constant16() {
        return _mm_load_si128(
            static_cast<const __m128i*>(splat_in_memory<uint16_t, kValue, kBytes>()));
    }
    template <uint32_t kValue>
    static PCA_ALWAYS_INLINE reg constant32() {
        return _mm_load_si128(
            static_cast<const __m128i*>(splat_in_memory<uint32_t, kValue, kBytes>()));
    }

    // One bit per 16-bit (32-bit) lane of a mask, bit k for lane k.
    static PCA_ALWAYS_INLINE unsigned lane_bits16(reg mask) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(mask, mask))) & 0xFF;
    }
    static PCA_ALWAYS_INLINE unsigned lane_bits32(reg mask) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(mask)));
    }
    // Within each chunk, the 16-bit lanes of a, then those of b, as bytes with signed
    // saturation.
    static PCA_ALWAYS_INLINE reg pack_s16_to_s8(reg a, reg b) { return _mm_packs_epi16(a, b); }
    // The lanes of a, then those of b, at half the width with unsigned saturation.
    static PCA_ALWAYS_INLINE reg narrow32(reg a, reg b) { return _mm_packus_epi32(a, b); }
    static PCA_ALWAYS_INLINE reg narrow16(reg a, reg b) { return _mm_packus_epi16(a, b); }
    // The register as its 16-byte chunks, in order.
    static PCA_ALWAYS_INLINE void split_chunks(reg value, __m128i* chunks) { chunks[0] = value; }
    // Lane k of chunk k / 4: 16-bit lane k of low, then that of high.
    static PCA_ALWAYS_INLINE void interleaved_chunks(reg low, reg high, __m128i* chunks) {
        chunks[0] = _mm_unpacklo_epi16(low, high);
        chunks[1] = _mm_unpackhi_epi16(low, high);
    }

    // --- for the kernel from UTF-16 to UTF-8 (utf16_kernels.h) ---

    // Within each chunk, 32-bit lane k of the result is lane (kOrder >> 2k) & 3.
    template <int kOrder>
    static PCA_ALWAYS_INLINE reg shuffle32_in_chunks(reg value) {
        return _mm_shuffle_epi32(value, kOrder);
    }
};

// The sse4 level's registers in pairs: its 32-byte blocks from UTF-8.
using sse4_pair = register_pair<sse4>;

}  // namespace
}  // namespace simd

#endif  // PUBLIC_COMMONAPI_LINUX_SIMD_SSE4_H
