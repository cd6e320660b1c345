// The vector vocabulary of the neon level: AArch64 Advanced SIMD, 16-byte
// registers, with the names and conventions of the x86 vocabularies
// (simd_sse2.h states them), so that the kernels written over those compile
// against this one too.
//
// Advanced SIMD has no instruction that gathers one bit per byte. movemask8
// builds that mask from the bytes' top bits weighted 1, 2, 4 ... 128 within each
// half and summed by pairwise additions; the pair and the block of four
// registers share the additions, so that a mask of 32 or 64 bytes costs hardly
// more than one of 16. Where only "any byte" matters (all_ascii, none_of) a
// horizontal maximum answers without a mask, and the bit of each 16-bit or
// 32-bit lane of a mask (lane_bits16, lane_bits32) is its lane's weight summed
// by one addition across the register.
//
// shuffle8 is the table lookup TBL: an index of 16 or more gives zero, where x86
// looks at the top bit alone. The kernels' indices are 0-15 or 0x80, which both
// read alike.
// Internal linkage throughout, like the frame (utf_frame.h).
#ifndef PUBLIC_COMMONAPI_LINUX_SIMD_NEON_H
#define PUBLIC_COMMONAPI_LINUX_SIMD_NEON_H

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "simd_pair.h"
#include "utf_frame.h"

namespace simd {
namespace {

// The bytes' top bits, weighted by their place within each 8-byte half.
PCA_ALWAYS_INLINE uint8x16_t weighted_top_bits(uint8x16_t value) {
    constexpr uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    return vandq_u8(vcltzq_s8(vreinterpretq_s8_u8(value)), vld1q_u8(kWeights));
}

struct neon {
    using reg = uint8x16_t;
    static constexpr std::size_t kBytes = 16;
    static constexpr std::size_t kChunks = 1;
    static constexpr std::size_t kLeastSource = kBytes;

    static PCA_ALWAYS_INLINE reg load(const void* source) {
        return vld1q_u8(static_cast<const uint8_t*>(source));
    }
    static PCA_ALWAYS_INLINE void store(void* target, reg value) {
        vst1q_u8(static_cast<uint8_t*>(target), value);
    }
    static PCA_ALWAYS_INLINE void store_low_half(void* target, reg value) {
        vst1_u8(static_cast<uint8_t*>(target), vget_low_u8(value));
    }
    static PCA_ALWAYS_INLINE reg zero() { return vdupq_n_u8(0); }
    static PCA_ALWAYS_INLINE reg splat8(uint8_t value) { return vdupq_n_u8(value); }
    static PCA_ALWAYS_INLINE reg splat16(uint16_t value) {
        return vreinterpretq_u8_u16(vdupq_n_u16(value));
    }
    static PCA_ALWAYS_INLINE reg splat32(uint32_t value) {
        return vreinterpretq_u8_u32(vdupq_n_u32(value));
    }

    static PCA_ALWAYS_INLINE reg and_(reg a, reg b) { return vandq_u8(a, b); }
    static PCA_ALWAYS_INLINE reg or_(reg a, reg b) { return vorrq_u8(a, b); }
    static PCA_ALWAYS_INLINE reg xor_(reg a, reg b) { return veorq_u8(a, b); }
    // a & ~b
    static PCA_ALWAYS_INLINE reg and_not(reg a, reg b) { return vbicq_u8(a, b); }

    static PCA_ALWAYS_INLINE reg eq8(reg a, reg b) { return vceqq_u8(a, b); }
    static PCA_ALWAYS_INLINE reg eq16(reg a, reg b) { return as8(vceqq_u16(as16(a), as16(b))); }
    static PCA_ALWAYS_INLINE reg eq32(reg a, reg b) { return as8(vceqq_u32(as32(a), as32(b))); }
    static PCA_ALWAYS_INLINE reg gt_signed8(reg a, reg b) {
        return vcgtq_s8(vreinterpretq_s8_u8(a), vreinterpretq_s8_u8(b));
    }
    static PCA_ALWAYS_INLINE reg gt_signed16(reg a, reg b) {
        return as8(vcgtq_s16(vreinterpretq_s16_u8(a), vreinterpretq_s16_u8(b)));
    }
    static PCA_ALWAYS_INLINE reg gt_signed32(reg a, reg b) {
        return as8(vcgtq_s32(vreinterpretq_s32_u8(a), vreinterpretq_s32_u8(b)));
    }
    static PCA_ALWAYS_INLINE reg add8(reg a, reg b) { return vaddq_u8(a, b); }
    static PCA_ALWAYS_INLINE reg sub8(reg a, reg b) { return vsubq_u8(a, b); }
    static PCA_ALWAYS_INLINE reg add16(reg a, reg b) { return as8(vaddq_u16(as16(a), as16(b))); }
    static PCA_ALWAYS_INLINE reg sub16(reg a, reg b) { return as8(vsubq_u16(as16(a), as16(b))); }
    static PCA_ALWAYS_INLINE reg add32(reg a, reg b) { return as8(vaddq_u32(as32(a), as32(b))); }
    static PCA_ALWAYS_INLINE reg sub32(reg a, reg b) { return as8(vsubq_u32(as32(a), as32(b))); }
    static PCA_ALWAYS_INLINE reg min_u8(reg a, reg b) { return vminq_u8(a, b); }
    static PCA_ALWAYS_INLINE reg subs_u8(reg a, reg b) { return vqsubq_u8(a, b); }
    static PCA_ALWAYS_INLINE reg subs_u16(reg a, reg b) {
        return as8(vqsubq_u16(as16(a), as16(b)));
    }
    static PCA_ALWAYS_INLINE reg min_u16(reg a, reg b) { return as8(vminq_u16(as16(a), as16(b))); }
    static PCA_ALWAYS_INLINE reg max_u16(reg a, reg b) { return as8(vmaxq_u16(as16(a), as16(b))); }
    static PCA_ALWAYS_INLINE reg min_u32(reg a, reg b) { return as8(vminq_u32(as32(a), as32(b))); }
    static PCA_ALWAYS_INLINE reg max_u32(reg a, reg b) { return as8(vmaxq_u32(as32(a), as32(b))); }

    // Bytes in [low, high], as bytes of all ones.
    static PCA_ALWAYS_INLINE reg in_range8(reg bytes, uint8_t low, uint8_t high) {
        return vcleq_u8(vsubq_u8(bytes, splat8(low)), splat8(static_cast<uint8_t>(high - low)));
    }

    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_left16(reg value) {
        return as8(vshlq_n_u16(as16(value), kCount));
    }
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_right16(reg value) {
        return as8(vshrq_n_u16(as16(value), kCount));
    }
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_left32(reg value) {
        return as8(vshlq_n_u32(as32(value), kCount));
    }
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_right32(reg value) {
        return as8(vshrq_n_u32(as32(value), kCount));
    }
    // Byte k of the result is byte k + kCount of value, zeros at the top.
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_down_bytes(reg value) {
        static_assert(kCount > 0 && kCount < 16);
        return vextq_u8(value, zero(), kCount);
    }
    // Byte k of the result is byte k - kCount of value, zeros at the bottom.
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_up_bytes(reg value) {
        static_assert(kCount > 0 && kCount < 16);
        return vextq_u8(zero(), value, 16 - kCount);
    }

    // Bytes kCount to kCount + 15 of the 32 bytes of low and then high.
    template <int kCount>
    static PCA_ALWAYS_INLINE reg shift_down_pair(reg low, reg high) {
        static_assert(kCount > 0 && kCount < 16);
        return vextq_u8(low, high, kCount);
    }
    // One bit per byte of low, then of high, from one tree of additions.
    static PCA_ALWAYS_INLINE uint64_t movemask8_pair(reg low, reg high) {
        uint8x16_t sums = vpaddq_u8(weighted_top_bits(low), weighted_top_bits(high));
        sums = vpaddq_u8(sums, sums);
        sums = vpaddq_u8(sums, sums);
        return vgetq_lane_u32(vreinterpretq_u32_u8(sums), 0);
    }
    // One bit per byte: its top bit.
    static PCA_ALWAYS_INLINE uint64_t movemask8(reg value) {
        uint8x16_t sums = weighted_top_bits(value);
        sums = vpaddq_u8(sums, sums);
        sums = vpaddq_u8(sums, sums);
        sums = vpaddq_u8(sums, sums);
        return vgetq_lane_u16(vreinterpretq_u16_u8(sums), 0);
    }
    // True when no byte has its top bit set.
    static PCA_ALWAYS_INLINE bool all_ascii(reg value) { return vmaxvq_u8(value) < 0x80; }
    // True when value & mask is zero.
    static PCA_ALWAYS_INLINE bool none_of(reg value, reg mask) {
        return vmaxvq_u8(vandq_u8(value, mask)) == 0;
    }

    static PCA_ALWAYS_INLINE reg unpack_low8(reg a, reg b) { return vzip1q_u8(a, b); }
    static PCA_ALWAYS_INLINE reg unpack_high8(reg a, reg b) { return vzip2q_u8(a, b); }
    static PCA_ALWAYS_INLINE reg unpack_low16(reg a, reg b) {
        return as8(vzip1q_u16(as16(a), as16(b)));
    }
    static PCA_ALWAYS_INLINE reg unpack_high16(reg a, reg b) {
        return as8(vzip2q_u16(as16(a), as16(b)));
    }
    // The 16-bit lanes of a, then those of b, as bytes with unsigned saturation of
    // the signed lanes.
    static PCA_ALWAYS_INLINE reg pack_u16_to_u8(reg a, reg b) {
        return vcombine_u8(vqmovun_s16(vreinterpretq_s16_u8(a)),
                           vqmovun_s16(vreinterpretq_s16_u8(b)));
    }
    static PCA_ALWAYS_INLINE reg pack_s32_to_s16(reg a, reg b) {
        return as8(vreinterpretq_u16_s16(vcombine_s16(vqmovn_s32(vreinterpretq_s32_u8(a)),
                                                      vqmovn_s32(vreinterpretq_s32_u8(b)))));
    }
    static PCA_ALWAYS_INLINE reg pack_u32_to_u16(reg a, reg b) {
        return as8(vcombine_u16(vqmovun_s32(vreinterpretq_s32_u8(a)),
                                vqmovun_s32(vreinterpretq_s32_u8(b))));
    }

    template <int kHalf>
    static PCA_ALWAYS_INLINE reg widen8_16(reg bytes) {
        return as8(kHalf == 0 ? vmovl_u8(vget_low_u8(bytes)) : vmovl_high_u8(bytes));
    }
    template <int kQuarter>
    static PCA_ALWAYS_INLINE reg widen8_32(reg bytes) {
        return widen16_32<kQuarter % 2>(widen8_16<kQuarter / 2>(bytes));
    }
    template <int kHalf>
    static PCA_ALWAYS_INLINE reg widen16_32(reg units) {
        return as8(kHalf == 0 ? vmovl_u16(vget_low_u16(as16(units))) : vmovl_high_u16(as16(units)));
    }

    static PCA_ALWAYS_INLINE reg shuffle8(reg table, reg index) { return vqtbl1q_u8(table, index); }
    static PCA_ALWAYS_INLINE reg load_chunks(const uint8_t* const (&entries)[kChunks]) {
        return load(entries[0]);
    }
    template <int kChunk>
    static PCA_ALWAYS_INLINE void store_chunk(void* target, reg value) {
        static_assert(kChunk == 0);
        store(target, value);
    }

    // Lanes of mask all ones take b, the others a.
    static PCA_ALWAYS_INLINE reg select(reg mask, reg a, reg b) { return vbslq_u8(mask, b, a); }

    // --- for the kernels from UTF-16 and UTF-32 (utf16_kernels.h, utf32_kernels.h) ---

    // kValue in every 16-bit (32-bit) lane. With 32 registers the compiler keeps
    // the kernels' constants in registers, where the x86 levels load them.
    template <uint16_t kValue>
    static PCA_ALWAYS_INLINE reg constant16() {
        return splat16(kValue);
    }
    template <uint32_t kValue>
    static PCA_ALWAYS_INLINE reg constant32() {
        return splat32(kValue);
    }

    // One bit per 16-bit (32-bit) lane of a mask, bit k for lane k.
    static PCA_ALWAYS_INLINE unsigned lane_bits16(reg mask) {
        constexpr uint16_t kBits[8] = {1, 2, 4, 8, 16, 32, 64, 128};
        return vaddvq_u16(vandq_u16(as16(mask), vld1q_u16(kBits)));
    }
    static PCA_ALWAYS_INLINE unsigned lane_bits32(reg mask) {
        constexpr uint32_t kBits[4] = {1, 2, 4, 8};
        return vaddvq_u32(vandq_u32(as32(mask), vld1q_u32(kBits)));
    }
    // The 16-bit lanes of a, then those of b, as bytes with signed saturation.
    static PCA_ALWAYS_INLINE reg pack_s16_to_s8(reg a, reg b) {
        return vreinterpretq_u8_s8(
            vcombine_s8(vqmovn_s16(vreinterpretq_s16_u8(a)), vqmovn_s16(vreinterpretq_s16_u8(b))));
    }
    // The lanes of a, then those of b, at half the width with unsigned saturation.
    static PCA_ALWAYS_INLINE reg narrow32(reg a, reg b) { return pack_u32_to_u16(a, b); }
    static PCA_ALWAYS_INLINE reg narrow16(reg a, reg b) { return pack_u16_to_u8(a, b); }
    // The register as its 16-byte chunks: itself.
    static PCA_ALWAYS_INLINE void split_chunks(reg value, reg* chunks) { chunks[0] = value; }
    // Lane k of chunk k / 4: 16-bit lane k of low, then that of high.
    static PCA_ALWAYS_INLINE void interleaved_chunks(reg low, reg high, reg* chunks) {
        chunks[0] = unpack_low16(low, high);
        chunks[1] = unpack_high16(low, high);
    }
    // 32-bit lane k of the result is lane (kOrder >> 2k) & 3.
    template <int kOrder>
    static PCA_ALWAYS_INLINE reg shuffle32_in_chunks(reg value) {
        const uint32x4_t lanes = as32(value);
        return as8(__builtin_shufflevector(lanes, lanes, kOrder & 3, (kOrder >> 2) & 3,
                                           (kOrder >> 4) & 3, (kOrder >> 6) & 3));
    }

    static PCA_ALWAYS_INLINE uint16x8_t as16(reg value) { return vreinterpretq_u16_u8(value); }
    static PCA_ALWAYS_INLINE uint32x4_t as32(reg value) { return vreinterpretq_u32_u8(value); }
    static PCA_ALWAYS_INLINE reg as8(uint16x8_t value) { return vreinterpretq_u8_u16(value); }
    static PCA_ALWAYS_INLINE reg as8(uint32x4_t value) { return vreinterpretq_u8_u32(value); }
};

// The neon level's registers in pairs: its 32-byte blocks from UTF-8, whose
// masks take the additions of one register (movemask8_pair).
using neon_pair = register_pair<neon>;

// Four neon registers as one 64-byte register, for the sniffer's blocks of 64
// bytes (charset_blocks.h): each mask of a block is gathered from all four
// registers by one tree of pairwise additions.
struct neon_quad {
    struct reg {
        uint8x16_t part[4];  // bytes 16k to 16k + 15 in part[k]
    };
    static constexpr std::size_t kBytes = 64;
    static constexpr std::size_t kChunks = 4;

    template <typename Op>
    static PCA_ALWAYS_INLINE reg each(reg a, reg b, Op op) {
        return {{op(a.part[0], b.part[0]), op(a.part[1], b.part[1]), op(a.part[2], b.part[2]),
                 op(a.part[3], b.part[3])}};
    }

    static PCA_ALWAYS_INLINE reg load(const void* source) {
        const auto* bytes = static_cast<const uint8_t*>(source);
        return {{neon::load(bytes), neon::load(bytes + 16), neon::load(bytes + 32),
                 neon::load(bytes + 48)}};
    }
    static PCA_ALWAYS_INLINE reg splat8(uint8_t value) {
        const uint8x16_t lane = neon::splat8(value);
        return {{lane, lane, lane, lane}};
    }
    static PCA_ALWAYS_INLINE reg and_(reg a, reg b) { return each(a, b, neon::and_); }
    static PCA_ALWAYS_INLINE reg or_(reg a, reg b) { return each(a, b, neon::or_); }
    static PCA_ALWAYS_INLINE reg and_not(reg a, reg b) { return each(a, b, neon::and_not); }
    static PCA_ALWAYS_INLINE reg eq8(reg a, reg b) { return each(a, b, neon::eq8); }
    static PCA_ALWAYS_INLINE reg gt_signed8(reg a, reg b) { return each(a, b, neon::gt_signed8); }

    static PCA_ALWAYS_INLINE uint64_t movemask8(reg value) {
        const uint8x16_t low =
            vpaddq_u8(weighted_top_bits(value.part[0]), weighted_top_bits(value.part[1]));
        const uint8x16_t high =
            vpaddq_u8(weighted_top_bits(value.part[2]), weighted_top_bits(value.part[3]));
        uint8x16_t sums = vpaddq_u8(low, high);
        sums = vpaddq_u8(sums, sums);
        return vgetq_lane_u64(vreinterpretq_u64_u8(sums), 0);
    }
    static PCA_ALWAYS_INLINE bool all_ascii(reg value) {
        return neon::all_ascii(vorrq_u8(vorrq_u8(value.part[0], value.part[1]),
                                        vorrq_u8(value.part[2], value.part[3])));
    }
};

}  // namespace
}  // namespace simd

#endif  // PUBLIC_COMMONAPI_LINUX_SIMD_NEON_H
