// Two registers of a 16-byte vocabulary (simd_sse4.h, simd_neon.h) as one 32-byte
// register of two 16-byte chunks, with the conventions of the avx2 vocabulary
// (simd_avx2.h): a kernel whose work per block is partly scalar (masks, counts,
// branches) does that work once for 32 bytes. Besides the common operations it
// asks of V shift_down_pair (bytes kCount to kCount + 15 of two registers) and
// movemask8_pair (the mask of two registers).
//
// Internal linkage throughout, like the frame (utf_frame.h).
#ifndef PUBLIC_COMMONAPI_LINUX_SIMD_PAIR_H
#define PUBLIC_COMMONAPI_LINUX_SIMD_PAIR_H

#include <cstddef>
#include <cstdint>

#include "utf_frame.h"

namespace simd {
namespace {

template <class V>
struct register_pair {
    using chunk = typename V::reg;
    struct reg {
        chunk low;   // bytes 0-15
        chunk high;  // bytes 16-31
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
        return {V::load(bytes), V::load(bytes + 16)};
    }
    static PCA_ALWAYS_INLINE void store(void* target, reg value) {
        auto* bytes = static_cast<uint8_t*>(target);
        V::store(bytes, value.low);
        V::store(bytes + 16, value.high);
    }
    static PCA_ALWAYS_INLINE reg zero() { return {V::zero(), V::zero()}; }
    static PCA_ALWAYS_INLINE reg splat8(uint8_t value) {
        const chunk lane = V::splat8(value);
        return {lane, lane};
    }
    static PCA_ALWAYS_INLINE reg splat16(uint16_t value) {
        const chunk lane = V::splat16(value);
        return {lane, lane};
    }

    static PCA_ALWAYS_INLINE reg and_(reg a, reg b) { return each(a, b, V::and_); }
    static PCA_ALWAYS_INLINE reg or_(reg a, reg b) { return each(a, b, V::or_); }
    static PCA_ALWAYS_INLINE reg and_not(reg a, reg b) { return each(a, b, V::and_not); }
    static PCA_ALWAYS_INLINE reg eq8(reg a, reg b) { return each(a, b, V::eq8); }
    static PCA_ALWAYS_INLINE reg gt_signed8(reg a, reg b) { return each(a, b, V::gt_signed8); }
    static PCA_ALWAYS_INLINE reg gt_signed16(reg a, reg b) { return each(a, b, V::gt_signed16); }
    static PCA_ALWAYS_INLINE reg add8(reg a, reg b) { return each(a, b, V::add8); }
    static PCA_ALWAYS_INLINE reg add16(reg a, reg b) { return each(a, b, V::add16); }
    static PCA_ALWAYS_INLINE reg in_range8(reg bytes, uint8_t low, uint8_t high) {
        return {V::in_range8(bytes.low, low, high), V::in_range8(bytes.high, low, high)};
    }

    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_left16(reg value) {
        return {V::template shift_left16<kCount>(value.low),
                V::template shift_left16<kCount>(value.high)};
    }
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_right16(reg value) {
        return {V::template shift_right16<kCount>(value.low),
                V::template shift_right16<kCount>(value.high)};
    }
    // Across both chunks: byte k of the result is byte k + kCount of value.
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_down_bytes(reg value) {
        return {V::template shift_down_pair<kCount>(value.low, value.high),
                V::template shift_down_bytes<kCount>(value.high)};
    }

    static PCA_ALWAYS_INLINE uint64_t movemask8(reg value) {
        return V::movemask8_pair(value.low, value.high);
    }
    static PCA_ALWAYS_INLINE bool all_ascii(reg value) {
        return V::all_ascii(V::or_(value.low, value.high));
    }

    static PCA_ALWAYS_INLINE reg unpack_low16(reg a, reg b) { return each(a, b, V::unpack_low16); }
    static PCA_ALWAYS_INLINE reg unpack_high16(reg a, reg b) {
        return each(a, b, V::unpack_high16);
    }

    // As on the avx2 level: half kHalf of the bytes as sixteen 16-bit lanes.
    template <int kHalf>
    static PCA_ALWAYS_INLINE reg widen8_16(reg bytes) {
        const chunk half = kHalf == 0 ? bytes.low : bytes.high;
        return {V::template widen8_16<0>(half), V::template widen8_16<1>(half)};
    }
    template <int kQuarter>
    static PCA_ALWAYS_INLINE reg widen8_32(reg bytes) {
        const chunk half = kQuarter / 2 == 0 ? bytes.low : bytes.high;
        constexpr int kFirst = 2 * (kQuarter % 2);
        return {V::template widen8_32<kFirst>(half), V::template widen8_32<kFirst + 1>(half)};
    }
    template <int kHalf>
    static PCA_ALWAYS_INLINE reg widen16_32(reg units) {
        const chunk half = kHalf == 0 ? units.low : units.high;
        return {V::template widen16_32<0>(half), V::template widen16_32<1>(half)};
    }

    static PCA_ALWAYS_INLINE reg shuffle8(reg table, reg index) {
        return each(table, index, V::shuffle8);
    }
    static PCA_ALWAYS_INLINE reg load_chunks(const uint8_t* const (&entries)[kChunks]) {
        return {V::load(entries[0]), V::load(entries[1])};
    }
    template <int kChunk>
    static PCA_ALWAYS_INLINE void store_chunk(void* target, reg value) {
        V::store(target, kChunk == 0 ? value.low : value.high);
    }
    static PCA_ALWAYS_INLINE reg select(reg mask, reg a, reg b) {
        return {V::select(mask.low, a.low, b.low), V::select(mask.high, a.high, b.high)};
    }

    // --- for the kernels from UTF-16 and UTF-32 (utf16_kernels.h, utf32_kernels.h), as on the avx2
    // level ---

    static PCA_ALWAYS_INLINE reg xor_(reg a, reg b) { return each(a, b, V::xor_); }
    static PCA_ALWAYS_INLINE reg eq16(reg a, reg b) { return each(a, b, V::eq16); }
    static PCA_ALWAYS_INLINE reg eq32(reg a, reg b) { return each(a, b, V::eq32); }
    static PCA_ALWAYS_INLINE reg gt_signed32(reg a, reg b) { return each(a, b, V::gt_signed32); }
    static PCA_ALWAYS_INLINE reg add32(reg a, reg b) { return each(a, b, V::add32); }
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_left32(reg value) {
        return {V::template shift_left32<kCount>(value.low),
                V::template shift_left32<kCount>(value.high)};
    }
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_right32(reg value) {
        return {V::template shift_right32<kCount>(value.low),
                V::template shift_right32<kCount>(value.high)};
    }
    // Across both chunks: byte k of the result is byte k - kCount of value.
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_up_bytes(reg value) {
        return {V::template shift_up_bytes<kCount>(value.low),
                V::template shift_down_pair<16 - kCount>(value.low, value.high)};
    }
    template <uint16_t kValue>
    static PCA_ALWAYS_INLINE reg constant16() {
        return {V::template constant16<kValue>(), V::template constant16<kValue>()};
    }
    template <uint32_t kValue>
    static PCA_ALWAYS_INLINE reg constant32() {
        return {V::template constant32<kValue>(), V::template constant32<kValue>()};
    }
    // One test for both chunks: the bits kept lie within the masks' union.
    static PCA_ALWAYS_INLINE bool none_of(reg value, reg mask) {
        return V::none_of(V::or_(V::and_(value.low, mask.low), V::and_(value.high, mask.high)),
                          V::or_(mask.low, mask.high));
    }
    static PCA_ALWAYS_INLINE void store_low_half(void* target, reg value) {
        V::store(target, value.low);
    }
    // One pack for the bits of both chunks.
    static PCA_ALWAYS_INLINE unsigned lane_bits16(reg mask) {
        return static_cast<unsigned>(V::movemask8(V::pack_s16_to_s8(mask.low, mask.high)));
    }
    static PCA_ALWAYS_INLINE unsigned lane_bits32(reg mask) {
        return V::lane_bits32(mask.low) | V::lane_bits32(mask.high) << 4;
    }
    static PCA_ALWAYS_INLINE reg pack_s16_to_s8(reg a, reg b) {
        return each(a, b, V::pack_s16_to_s8);
    }
    static PCA_ALWAYS_INLINE reg narrow32(reg a, reg b) {
        return {V::narrow32(a.low, a.high), V::narrow32(b.low, b.high)};
    }
    static PCA_ALWAYS_INLINE reg narrow16(reg a, reg b) {
        return {V::narrow16(a.low, a.high), V::narrow16(b.low, b.high)};
    }
    static PCA_ALWAYS_INLINE void split_chunks(reg value, typename V::reg* chunks) {
        chunks[0] = value.low;
        chunks[1] = value.high;
    }
    static PCA_ALWAYS_INLINE void interleaved_chunks(reg low, reg high, typename V::reg* chunks) {
        V::interleaved_chunks(low.low, high.low, chunks);
        V::interleaved_chunks(low.high, high.high, chunks + 2);
    }
    template <int kOrder>
    static PCA_ALWAYS_INLINE reg shuffle32_in_chunks(reg value) {
        return {V::template shuffle32_in_chunks<kOrder>(value.low),
                V::template shuffle32_in_chunks<kOrder>(value.high)};
    }

    // --- for the kernel from UTF-32 to UTF-16 (utf32_kernels.h) ---

    static PCA_ALWAYS_INLINE reg splat32(uint32_t value) {
        const chunk lane = V::splat32(value);
        return {lane, lane};
    }
    static PCA_ALWAYS_INLINE reg min_u16(reg a, reg b) { return each(a, b, V::min_u16); }
    static PCA_ALWAYS_INLINE reg subs_u16(reg a, reg b) { return each(a, b, V::subs_u16); }
};

}  // namespace
}  // namespace simd

#endif  // PUBLIC_COMMONAPI_LINUX_SIMD_PAIR_H
