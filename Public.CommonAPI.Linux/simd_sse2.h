// The vector vocabulary of the sse2 level: 16-byte registers of the x86-64
// baseline. The kernels are written once over a vocabulary (the struct below,
// or that of another level with the same names) and instantiated per level.
//
// Conventions every vocabulary keeps: a register is kBytes bytes, made of
// kChunks 16-byte chunks; byte shuffles, unpacks and packs work within each
// chunk; movemask gives one bit per byte (bit k for byte k) in a uint64_t, the
// bits from kBytes up clear.
// Internal linkage throughout, like the frame (utf_frame.h).
#ifndef PUBLIC_COMMONAPI_LINUX_SIMD_SSE2_H
#define PUBLIC_COMMONAPI_LINUX_SIMD_SSE2_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "utf_frame.h"

namespace simd {
namespace {

struct sse2 {
    using reg = __m128i;
    static constexpr std::size_t kBytes = 16;
    static constexpr std::size_t kChunks = 1;

    static PCA_ALWAYS_INLINE reg load(const void* source) {
        return _mm_loadu_si128(static_cast<const __m128i*>(source));
    }
    static PCA_ALWAYS_INLINE void store(void* target, reg value) {
        _mm_storeu_si128(static_cast<__m128i*>(target), value);
    }
    // The low 8 bytes of value to target.
    static PCA_ALWAYS_INLINE void store_low_half(void* target, reg value) {
        _mm_storel_epi64(static_cast<__m128i*>(target), value);
    }
    static PCA_ALWAYS_INLINE reg zero() { return _mm_setzero_si128(); }
    static PCA_ALWAYS_INLINE reg splat8(uint8_t value) {
        return _mm_set1_epi8(static_cast<char>(value));
    }
    static PCA_ALWAYS_INLINE reg splat16(uint16_t value) {
        return _mm_set1_epi16(static_cast<int16_t>(value));
    }
    static PCA_ALWAYS_INLINE reg splat32(uint32_t value) {
        return _mm_set1_epi32(static_cast<int32_t>(value));
    }

    static PCA_ALWAYS_INLINE reg and_(reg a, reg b) { return _mm_and_si128(a, b); }
    static PCA_ALWAYS_INLINE reg or_(reg a, reg b) { return _mm_or_si128(a, b); }
    static PCA_ALWAYS_INLINE reg xor_(reg a, reg b) { return _mm_xor_si128(a, b); }
    // a & ~b
    static PCA_ALWAYS_INLINE reg and_not(reg a, reg b) { return _mm_andnot_si128(b, a); }

    static PCA_ALWAYS_INLINE reg eq8(reg a, reg b) { return _mm_cmpeq_epi8(a, b); }
    static PCA_ALWAYS_INLINE reg eq16(reg a, reg b) { return _mm_cmpeq_epi16(a, b); }
    static PCA_ALWAYS_INLINE reg eq32(reg a, reg b) { return _mm_cmpeq_epi32(a, b); }
    static PCA_ALWAYS_INLINE reg gt_signed8(reg a, reg b) { return _mm_cmpgt_epi8(a, b); }
    static PCA_ALWAYS_INLINE reg gt_signed16(reg a, reg b) { return _mm_cmpgt_epi16(a, b); }
    static PCA_ALWAYS_INLINE reg gt_signed32(reg a, reg b) { return _mm_cmpgt_epi32(a, b); }
    static PCA_ALWAYS_INLINE reg add8(reg a, reg b) { return _mm_add_epi8(a, b); }
    static PCA_ALWAYS_INLINE reg sub8(reg a, reg b) { return _mm_sub_epi8(a, b); }
    static PCA_ALWAYS_INLINE reg add16(reg a, reg b) { return _mm_add_epi16(a, b); }
    static PCA_ALWAYS_INLINE reg sub16(reg a, reg b) { return _mm_sub_epi16(a, b); }
    static PCA_ALWAYS_INLINE reg add32(reg a, reg b) { return _mm_add_epi32(a, b); }
    static PCA_ALWAYS_INLINE reg sub32(reg a, reg b) { return _mm_sub_epi32(a, b); }
    static PCA_ALWAYS_INLINE reg min_u8(reg a, reg b) { return _mm_min_epu8(a, b); }
    static PCA_ALWAYS_INLINE reg subs_u8(reg a, reg b) { return _mm_subs_epu8(a, b); }
    static PCA_ALWAYS_INLINE reg subs_u16(reg a, reg b) { return _mm_subs_epu16(a, b); }

    // Bytes in [low, high], as bytes of all ones.
    static PCA_ALWAYS_INLINE reg in_range8(reg bytes, uint8_t low, uint8_t high) {
        const reg shifted = sub8(bytes, splat8(low));
        return eq8(min_u8(shifted, splat8(static_cast<uint8_t>(high - low))), shifted);
    }

    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_left16(reg value) {
        return _mm_slli_epi16(value, kCount);
    }
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_right16(reg value) {
        return _mm_srli_epi16(value, kCount);
    }
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_left32(reg value) {
        return _mm_slli_epi32(value, kCount);
    }
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_right32(reg value) {
        return _mm_srli_epi32(value, kCount);
    }
    // The register's bytes moved kCount places towards byte 0, zeros coming in at
    // the top: byte k of the result is byte k + kCount of value.
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_down_bytes(reg value) {
        return _mm_srli_si128(value, kCount);
    }
    // byte k of the result is byte k - kCount of value, zeros at the bottom.
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_up_bytes(reg value) {
        return _mm_slli_si128(value, kCount);
    }

    // One bit per byte: its top bit. pmovmskb leaves the bits above the sixteenth
    // clear, so its result is taken whole: a cast through 16 bits would add a zero
    // extension that GCC does not see is redundant.
    static PCA_ALWAYS_INLINE uint64_t movemask8(reg value) {
        return static_cast<uint32_t>(_mm_movemask_epi8(value));
    }
    // True when no byte has its top bit set.
    static PCA_ALWAYS_INLINE bool all_ascii(reg value) { return _mm_movemask_epi8(value) == 0; }
    // True when value & mask is zero.
    static PCA_ALWAYS_INLINE bool none_of(reg value, reg mask) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(value, mask), zero())) == 0xFFFF;
    }

    // Interleaves the low (high) halves of each chunk of a and b.
    static PCA_ALWAYS_INLINE reg unpack_low8(reg a, reg b) { return _mm_unpacklo_epi8(a, b); }
    static PCA_ALWAYS_INLINE reg unpack_high8(reg a, reg b) { return _mm_unpackhi_epi8(a, b); }
    static PCA_ALWAYS_INLINE reg unpack_low16(reg a, reg b) { return _mm_unpacklo_epi16(a, b); }
    static PCA_ALWAYS_INLINE reg unpack_high16(reg a, reg b) { return _mm_unpackhi_epi16(a, b); }
    // The 16-bit lanes of a, then those of b, as bytes with unsigned saturation.
    static PCA_ALWAYS_INLINE reg pack_u16_to_u8(reg a, reg b) { return _mm_packus_epi16(a, b); }
    // The 32-bit lanes of a, then those of b, as 16-bit lanes with signed saturation.
    static PCA_ALWAYS_INLINE reg pack_s32_to_s16(reg a, reg b) { return _mm_packs_epi32(a, b); }

    // The first (kHalf 0) or second half of the register's bytes as 16-bit lanes.
    template <int kHalf>
    static PCA_ALWAYS_INLINE reg widen8_16(reg bytes) {
        return kHalf == 0 ? _mm_unpacklo_epi8(bytes, zero()) : _mm_unpackhi_epi8(bytes, zero());
    }
    // The kQuarter-th quarter of the register's bytes as 32-bit lanes.
    template <int kQuarter>
    static PCA_ALWAYS_INLINE reg widen8_32(reg bytes) {
        const reg half = widen8_16<kQuarter / 2>(bytes);
        return kQuarter % 2 == 0 ? _mm_unpacklo_epi16(half, zero())
                                 : _mm_unpackhi_epi16(half, zero());
    }
    // The first (kHalf 0) or second half of the register's 16-bit lanes as 32-bit lanes.
    template <int kHalf>
    static PCA_ALWAYS_INLINE reg widen16_32(reg units) {
        return kHalf == 0 ? _mm_unpacklo_epi16(units, zero()) : _mm_unpackhi_epi16(units, zero());
    }

    // Lanes of mask all ones take b, the others a (SSE2 has no blend instruction).
    static PCA_ALWAYS_INLINE reg select(reg mask, reg a, reg b) {
        return _mm_or_si128(_mm_and_si128(mask, b), _mm_andnot_si128(mask, a));
    }
};

}  // namespace
}  // namespace simd

#endif  // PUBLIC_COMMONAPI_LINUX_SIMD_SSE2_H
