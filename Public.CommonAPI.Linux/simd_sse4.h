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

    // --- for the kernels from UTF-16 and UTF-32 (utf16_kernels.h, utf32_kernels.h) ---

    // kValue in every 16-bit (32-bit) lane, loaded from memory as the operand of the
    // instruction that uses it. A kernel with more constants than there are
    // registers otherwise gets each splat built anew in every block from a general
    // register (three instructions where a load is part of one); the table's address
    // is hidden from the optimiser so that it cannot turn the load into such a splat.
    template <uint16_t kValue>
    static PCA_ALWAYS_INLINE reg constant16() {
        alignas(kBytes) static constexpr std::array<uint16_t, kBytes / 2> kLanes = [] {
            std::array<uint16_t, kBytes / 2> lanes{};
            for (auto& lane : lanes) lane = kValue;
            return lanes;
        }();
        return _mm_load_si128(reinterpret_cast<const __m128i*>(opaque(kLanes.data())));
    }
    template <uint32_t kValue>
    static PCA_ALWAYS_INLINE reg constant32() {
        alignas(kBytes) static constexpr std::array<uint32_t, kBytes / 4> kLanes = [] {
            std::array<uint32_t, kBytes / 4> lanes{};
            for (auto& lane : lanes) lane = kValue;
            return lanes;
        }();
        return _mm_load_si128(reinterpret_cast<const __m128i*>(opaque(kLanes.data())));
    }
    template <typename T>
    static PCA_ALWAYS_INLINE const T* opaque(const T* address) {
        asm("" : "+r"(address));
        return address;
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
};

// The sse4 level's registers in pairs, as one 32-byte register of two 16-byte
// chunks with the conventions of the avx2 vocabulary (simd_avx2.h): a kernel
// whose work per block is partly scalar (masks, counts, branches) does that work
// once for 32 bytes.
struct sse4_pair {
    struct reg {
        __m128i low;   // bytes 0-15
        __m128i high;  // bytes 16-31
    };
    static constexpr std::size_t kBytes = 32;
    static constexpr std::size_t kChunks = 2;
    // A block costs the work of two registers, which a source of less than two
    // blocks does not earn back: such a source goes to single registers.
    static constexpr std::size_t kLeastSource = 2 * kBytes;

    template <typename Op>
    static PCA_ALWAYS_INLINE reg each(reg a, reg b, Op op) {
        return {op(a.low, b.low), op(a.high, b.high)};
    }

    static PCA_ALWAYS_INLINE reg load(const void* source) {
        const auto* bytes = static_cast<const uint8_t*>(source);
        return {sse4::load(bytes), sse4::load(bytes + 16)};
    }
    static PCA_ALWAYS_INLINE void store(void* target, reg value) {
        auto* bytes = static_cast<uint8_t*>(target);
        sse4::store(bytes, value.low);
        sse4::store(bytes + 16, value.high);
    }
    static PCA_ALWAYS_INLINE reg zero() { return {sse4::zero(), sse4::zero()}; }
    static PCA_ALWAYS_INLINE reg splat8(uint8_t value) {
        const __m128i lane = sse4::splat8(value);
        return {lane, lane};
    }
    static PCA_ALWAYS_INLINE reg splat16(uint16_t value) {
        const __m128i lane = sse4::splat16(value);
        return {lane, lane};
    }

    static PCA_ALWAYS_INLINE reg and_(reg a, reg b) { return each(a, b, sse4::and_); }
    static PCA_ALWAYS_INLINE reg or_(reg a, reg b) { return each(a, b, sse4::or_); }
    static PCA_ALWAYS_INLINE reg and_not(reg a, reg b) { return each(a, b, sse4::and_not); }
    static PCA_ALWAYS_INLINE reg eq8(reg a, reg b) { return each(a, b, sse4::eq8); }
    static PCA_ALWAYS_INLINE reg gt_signed8(reg a, reg b) { return each(a, b, sse4::gt_signed8); }
    static PCA_ALWAYS_INLINE reg gt_signed16(reg a, reg b) { return each(a, b, sse4::gt_signed16); }
    static PCA_ALWAYS_INLINE reg add8(reg a, reg b) { return each(a, b, sse4::add8); }
    static PCA_ALWAYS_INLINE reg add16(reg a, reg b) { return each(a, b, sse4::add16); }
    static PCA_ALWAYS_INLINE reg in_range8(reg bytes, uint8_t low, uint8_t high) {
        return {sse4::in_range8(bytes.low, low, high), sse4::in_range8(bytes.high, low, high)};
    }

    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_left16(reg value) {
        return {sse4::shift_left16<kCount>(value.low), sse4::shift_left16<kCount>(value.high)};
    }
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_right16(reg value) {
        return {sse4::shift_right16<kCount>(value.low), sse4::shift_right16<kCount>(value.high)};
    }
    // Across both chunks: byte k of the result is byte k + kCount of value.
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_down_bytes(reg value) {
        return {_mm_alignr_epi8(value.high, value.low, kCount), _mm_srli_si128(value.high, kCount)};
    }

    static PCA_ALWAYS_INLINE uint64_t movemask8(reg value) {
        return sse4::movemask8(value.low) | sse4::movemask8(value.high) << 16;
    }
    static PCA_ALWAYS_INLINE bool all_ascii(reg value) {
        return sse4::all_ascii(_mm_or_si128(value.low, value.high));
    }

    static PCA_ALWAYS_INLINE reg unpack_low16(reg a, reg b) {
        return each(a, b, sse4::unpack_low16);
    }
    static PCA_ALWAYS_INLINE reg unpack_high16(reg a, reg b) {
        return each(a, b, sse4::unpack_high16);
    }

    // As on the avx2 level: half kHalf of the bytes as sixteen 16-bit lanes.
    template <int kHalf>
    static PCA_ALWAYS_INLINE reg widen8_16(reg bytes) {
        const __m128i half = kHalf == 0 ? bytes.low : bytes.high;
        return {sse4::widen8_16<0>(half), sse4::widen8_16<1>(half)};
    }
    template <int kQuarter>
    static PCA_ALWAYS_INLINE reg widen8_32(reg bytes) {
        const __m128i half = kQuarter / 2 == 0 ? bytes.low : bytes.high;
        const __m128i quarter = kQuarter % 2 == 0 ? half : _mm_srli_si128(half, 8);
        return {sse4::widen8_32<0>(quarter), sse4::widen8_32<1>(quarter)};
    }
    template <int kHalf>
    static PCA_ALWAYS_INLINE reg widen16_32(reg units) {
        const __m128i half = kHalf == 0 ? units.low : units.high;
        return {sse4::widen16_32<0>(half), sse4::widen16_32<1>(half)};
    }

    static PCA_ALWAYS_INLINE reg shuffle8(reg table, reg index) {
        return each(table, index, sse4::shuffle8);
    }
    static PCA_ALWAYS_INLINE reg load_chunks(const uint8_t* const (&entries)[kChunks]) {
        return {sse4::load(entries[0]), sse4::load(entries[1])};
    }
    template <int kChunk>
    static PCA_ALWAYS_INLINE void store_chunk(void* target, reg value) {
        sse4::store(target, kChunk == 0 ? value.low : value.high);
    }
    static PCA_ALWAYS_INLINE reg select(reg mask, reg a, reg b) {
        return {sse4::select(mask.low, a.low, b.low), sse4::select(mask.high, a.high, b.high)};
    }
};

}  // namespace
}  // namespace simd

#endif  // PUBLIC_COMMONAPI_LINUX_SIMD_SSE4_H
