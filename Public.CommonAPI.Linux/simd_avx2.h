// The vector vocabulary of the avx2 level: 32-byte registers (AVX2, BMI1, BMI2,
// POPCNT), two 16-byte chunks each. The same names as the 16-byte vocabularies
// (simd_sse2.h states the conventions), so that one kernel serves both widths.
#ifndef PUBLIC_COMMONAPI_LINUX_SIMD_AVX2_H
#define PUBLIC_COMMONAPI_LINUX_SIMD_AVX2_H

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "simd_constants.h"
#include "utf_frame.h"

namespace simd {
namespace {

struct avx2 {
    using reg = __m256i;
    static constexpr std::size_t kBytes = 32;
    static constexpr std::size_t kChunks = 2;
    // The least source worth a block of this width.
    static constexpr std::size_t kLeastSource = kBytes;

    static PCA_ALWAYS_INLINE reg load(const void* source) {
        return _mm256_loadu_si256(static_cast<const __m256i*>(source));
    }
    static PCA_ALWAYS_INLINE void store(void* target, reg value) {
        _mm256_storeu_si256(static_cast<__m256i*>(target), value);
    }
    // The low 16 bytes of value to target.
    static PCA_ALWAYS_INLINE void store_low_half(void* target, reg value) {
        _mm_storeu_si128(static_cast<__m128i*>(target), _mm256_castsi256_si128(value));
    }
    static PCA_ALWAYS_INLINE reg zero() { return _mm256_setzero_si256(); }
    static PCA_ALWAYS_INLINE reg splat8(uint8_t value) {
        return _mm256_set1_epi8(static_cast<char>(value));
    }
    static PCA_ALWAYS_INLINE reg splat16(uint16_t value) {
        return _mm256_set1_epi16(static_cast<int16_t>(value));
    }
    static PCA_ALWAYS_INLINE reg splat32(uint32_t value) {
        return _mm256_set1_epi32(static_cast<int32_t>(value));
    }

    static PCA_ALWAYS_INLINE reg and_(reg a, reg b) { return _mm256_and_si256(a, b); }
    static PCA_ALWAYS_INLINE reg or_(reg a, reg b) { return _mm256_or_si256(a, b); }
    static PCA_ALWAYS_INLINE reg xor_(reg a, reg b) { return _mm256_xor_si256(a, b); }
    static PCA_ALWAYS_INLINE reg and_not(reg a, reg b) { return _mm256_andnot_si256(b, a); }

    static PCA_ALWAYS_INLINE reg eq8(reg a, reg b) { return _mm256_cmpeq_epi8(a, b); }
    static PCA_ALWAYS_INLINE reg eq16(reg a, reg b) { return _mm256_cmpeq_epi16(a, b); }
    static PCA_ALWAYS_INLINE reg eq32(reg a, reg b) { return _mm256_cmpeq_epi32(a, b); }
    static PCA_ALWAYS_INLINE reg gt_signed8(reg a, reg b) { return _mm256_cmpgt_epi8(a, b); }
    static PCA_ALWAYS_INLINE reg gt_signed16(reg a, reg b) { return _mm256_cmpgt_epi16(a, b); }
    static PCA_ALWAYS_INLINE reg gt_signed32(reg a, reg b) { return _mm256_cmpgt_epi32(a, b); }
    static PCA_ALWAYS_INLINE reg add8(reg a, reg b) { return _mm256_add_epi8(a, b); }
    static PCA_ALWAYS_INLINE reg sub8(reg a, reg b) { return _mm256_sub_epi8(a, b); }
    static PCA_ALWAYS_INLINE reg add16(reg a, reg b) { return _mm256_add_epi16(a, b); }
    static PCA_ALWAYS_INLINE reg sub16(reg a, reg b) { return _mm256_sub_epi16(a, b); }
    static PCA_ALWAYS_INLINE reg add32(reg a, reg b) { return _mm256_add_epi32(a, b); }
    static PCA_ALWAYS_INLINE reg sub32(reg a, reg b) { return _mm256_sub_epi32(a, b); }
    static PCA_ALWAYS_INLINE reg min_u8(reg a, reg b) { return _mm256_min_epu8(a, b); }
    static PCA_ALWAYS_INLINE reg subs_u8(reg a, reg b) { return _mm256_subs_epu8(a, b); }
    static PCA_ALWAYS_INLINE reg subs_u16(reg a, reg b) { return _mm256_subs_epu16(a, b); }
    static PCA_ALWAYS_INLINE reg min_u16(reg a, reg b) { return _mm256_min_epu16(a, b); }
    static PCA_ALWAYS_INLINE reg max_u16(reg a, reg b) { return _mm256_max_epu16(a, b); }
    static PCA_ALWAYS_INLINE reg min_u32(reg a, reg b) { return _mm256_min_epu32(a, b); }
    static PCA_ALWAYS_INLINE reg max_u32(reg a, reg b) { return _mm256_max_epu32(a, b); }

    static PCA_ALWAYS_INLINE reg in_range8(reg bytes, uint8_t low, uint8_t high) {
        const reg shifted = sub8(bytes, splat8(low));
        return eq8(min_u8(shifted, splat8(static_cast<uint8_t>(high - low))), shifted);
    }

    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_left16(reg value) {
        return _mm256_slli_epi16(value, kCount);
    }
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_right16(reg value) {
        return _mm256_srli_epi16(value, kCount);
    }
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_left32(reg value) {
        return _mm256_slli_epi32(value, kCount);
    }
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_right32(reg value) {
        return _mm256_srli_epi32(value, kCount);
    }
    // Across the whole register, as in the 16-byte vocabularies: byte k of the
    // result is byte k + kCount of value, zeros at the top.
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_down_bytes(reg value) {
        static_assert(kCount > 0 && kCount < 16);
        return _mm256_alignr_epi8(_mm256_permute2x128_si256(value, value, 0x81), value, kCount);
    }
    // Byte k of the result is byte k - kCount of value, zeros at the bottom.
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_up_bytes(reg value) {
        static_assert(kCount > 0 && kCount < 16);
        return _mm256_alignr_epi8(value, _mm256_permute2x128_si256(value, value, 0x08),
                                  16 - kCount);
    }

    static PCA_ALWAYS_INLINE uint64_t movemask8(reg value) {
        return static_cast<uint32_t>(_mm256_movemask_epi8(value));
    }
    static PCA_ALWAYS_INLINE bool all_ascii(reg value) { return _mm256_movemask_epi8(value) == 0; }
    static PCA_ALWAYS_INLINE bool none_of(reg value, reg mask) {
        return _mm256_testz_si256(value, mask) != 0;
    }

    static PCA_ALWAYS_INLINE reg unpack_low8(reg a, reg b) { return _mm256_unpacklo_epi8(a, b); }
    static PCA_ALWAYS_INLINE reg unpack_high8(reg a, reg b) { return _mm256_unpackhi_epi8(a, b); }
    static PCA_ALWAYS_INLINE reg unpack_low16(reg a, reg b) { return _mm256_unpacklo_epi16(a, b); }
    static PCA_ALWAYS_INLINE reg unpack_high16(reg a, reg b) { return _mm256_unpackhi_epi16(a, b); }
    // Within each chunk, as the instructions do: chunk c of the result holds the
    // lanes of chunk c of a, then those of chunk c of b.
    static PCA_ALWAYS_INLINE reg pack_u16_to_u8(reg a, reg b) { return _mm256_packus_epi16(a, b); }
    static PCA_ALWAYS_INLINE reg pack_s32_to_s16(reg a, reg b) { return _mm256_packs_epi32(a, b); }
    static PCA_ALWAYS_INLINE reg pack_u32_to_u16(reg a, reg b) { return _mm256_packus_epi32(a, b); }
    // The result of a pack put in the order of its sources: a's lanes, then b's.
    static PCA_ALWAYS_INLINE reg in_source_order(reg packed) {
        return _mm256_permute4x64_epi64(packed, 0xD8);
    }

    template <int kHalf>
    static PCA_ALWAYS_INLINE reg widen8_16(reg bytes) {
        return _mm256_cvtepu8_epi16(half<kHalf>(bytes));
    }
    template <int kQuarter>
    static PCA_ALWAYS_INLINE reg widen8_32(reg bytes) {
        const __m128i chunk = half<kQuarter / 2>(bytes);
        return _mm256_cvtepu8_epi32(kQuarter % 2 == 0 ? chunk : _mm_srli_si128(chunk, 8));
    }
    template <int kHalf>
    static PCA_ALWAYS_INLINE reg widen16_32(reg units) {
        return _mm256_cvtepu16_epi32(half<kHalf>(units));
    }

    static PCA_ALWAYS_INLINE reg shuffle8(reg table, reg index) {
        return _mm256_shuffle_epi8(table, index);
    }
    static PCA_ALWAYS_INLINE reg load_chunks(const uint8_t* const (&entries)[kChunks]) {
        return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(entries[1]),
                                   reinterpret_cast<const __m128i*>(entries[0]));
    }
    template <int kChunk>
    static PCA_ALWAYS_INLINE void store_chunk(void* target, reg value) {
        _mm_storeu_si128(static_cast<__m128i*>(target), half<kChunk>(value));
    }

    static PCA_ALWAYS_INLINE reg select(reg mask, reg a, reg b) {
        return _mm256_blendv_epi8(a, b, mask);
    }

    // The first (kHalf 0) or second 16 bytes.
    template <int kHalf>
    static PCA_ALWAYS_INLINE __m128i half(reg value) {
        return kHalf == 0 ? _mm256_castsi256_si128(value) : _mm256_extracti128_si256(value, 1);
    }

    // --- for the kernels from UTF-16 and UTF-32 (utf16_kernels.h, utf32_kernels.h) ---

    // kValue in every 16-bit (32-bit) lane, loaded from memory (simd_constants.h).
    template <uint16_t kValue>
    static PCA_ALWAYS_INLINE reg constant16() {
        return _mm256_load_si256(
            static_cast<const __m256i*>(splat_in_memory<uint16_t, kValue, kBytes>()));
    }
    template <uint32_t kValue>
    static PCA_ALWAYS_INLINE reg constant32() {
        return _mm256_load_si256(
            static_cast<const __m256i*>(splat_in_memory<uint32_t, kValue, kBytes>()));
    }

    // One bit per 16-bit (32-bit) lane of a mask, bit k for lane k.
    static PCA_ALWAYS_INLINE unsigned lane_bits16(reg mask) {
        // The pack leaves lanes 0-7 in bytes 0-7 and lanes 8-15 in bytes 16-23.
        const auto bits =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(mask, mask)));
        return (bits & 0xFF) | ((bits >> 8) & 0xFF00);
    }
    static PCA_ALWAYS_INLINE unsigned lane_bits32(reg mask) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
    }
    // Within each chunk, the 16-bit lanes of a, then those of b, as bytes with signed
    // saturation.
    static PCA_ALWAYS_INLINE reg pack_s16_to_s8(reg a, reg b) { return _mm256_packs_epi16(a, b); }
    // The lanes of a, then those of b, at half the width with unsigned saturation.
    static PCA_ALWAYS_INLINE reg narrow32(reg a, reg b) {
        return in_source_order(_mm256_packus_epi32(a, b));
    }
    static PCA_ALWAYS_INLINE reg narrow16(reg a, reg b) {
        return in_source_order(_mm256_packus_epi16(a, b));
    }
    // The register as its 16-byte chunks, in order.
    static PCA_ALWAYS_INLINE void split_chunks(reg value, __m128i* chunks) {
        chunks[0] = half<0>(value);
        chunks[1] = half<1>(value);
    }
    // Lane k of chunk k / 4: 16-bit lane k of low, then that of high.
    static PCA_ALWAYS_INLINE void interleaved_chunks(reg low, reg high, __m128i* chunks) {
        const reg first = _mm256_unpacklo_epi16(low, high);
        const reg second = _mm256_unpackhi_epi16(low, high);
        chunks[0] = half<0>(first);
        chunks[1] = half<0>(second);
        chunks[2] = half<1>(first);
        chunks[3] = half<1>(second);
    }

    // --- for the kernel from UTF-16 to UTF-8 (utf16_kernels.h) ---

    // Within each chunk, 32-bit lane k of the result is lane (kOrder >> 2k) & 3.
    template <int kOrder>
    static PCA_ALWAYS_INLINE reg shuffle32_in_chunks(reg value) {
        return _mm256_shuffle_epi32(value, kOrder);
    }
};

}  // namespace
}  // namespace simd

#endif  // PUBLIC_COMMONAPI_LINUX_SIMD_AVX2_H
