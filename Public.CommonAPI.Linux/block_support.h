// What the kernels of the sse2, sse4, avx2 and neon levels share: the
// architecture's 16-byte vocabularies, 16-byte loads and stores of the baseline,
// the count of whole 16-unit blocks, and the exact copy of a staged result.
// Internal linkage throughout, like the frame.
#ifndef PUBLIC_COMMONAPI_LINUX_BLOCK_SUPPORT_H
#define PUBLIC_COMMONAPI_LINUX_BLOCK_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utf_frame.h"
#if defined(__aarch64__)
#include "simd_neon.h"
#else
#include "simd_sse4.h"
#endif

namespace block_support {
namespace {

// `baseline` runs on every CPU of the architecture (x86-64's SSE2, AArch64's
// Advanced SIMD); `with_shuffles` adds byte shuffles (SSSE3, which every x86-64
// level from sse4 up has, and TBL).
#if defined(__aarch64__)
using baseline = simd::neon;
using with_shuffles = simd::neon;
#else
using baseline = simd::sse2;
using with_shuffles = simd::sse4;
#endif

using utf_frame::units_left;

constexpr std::size_t kBlock = 16;

// The number of whole blocks that both the source and the room hold, counted once
// so that the block loops test one count instead of two distances.
template <typename Source, typename Target>
PCA_ALWAYS_INLINE std::size_t whole_blocks(const Source* source, const Source* source_end,
                                           const Target* target, const Target* target_end) {
    return std::min(units_left(source, source_end), units_left(target, target_end)) / kBlock;
}

PCA_ALWAYS_INLINE baseline::reg load(const void* source) { return baseline::load(source); }
PCA_ALWAYS_INLINE void store(void* target, baseline::reg units) { baseline::store(target, units); }

// True when every unit of units, masked with high_bits, is zero.
PCA_ALWAYS_INLINE bool all_clear(baseline::reg units, baseline::reg high_bits) {
    return baseline::none_of(units, high_bits);
}

// Copies `bytes` bytes (at most 64) from a staging buffer with stores of fixed
// sizes, the last of which ends exactly at the end: a call of memcpy would cost
// as much as converting the block.
PCA_ALWAYS_INLINE void copy_staged(void* target, const void* staged, std::size_t bytes) {
    auto* to = static_cast<uint8_t*>(target);
    const auto* from = static_cast<const uint8_t*>(staged);
    uint64_t word = 0;
    uint32_t half = 0;
    uint16_t quarter = 0;
    if (bytes >= 32) {
        store(to, load(from));
        store(to + 16, load(from + 16));
        store(to + bytes - 32, load(from + bytes - 32));
        store(to + bytes - 16, load(from + bytes - 16));
    } else if (bytes >= 16) {
        store(to, load(from));
        store(to + bytes - 16, load(from + bytes - 16));
    } else if (bytes >= 8) {
        std::memcpy(&word, from, 8);
        std::memcpy(to, &word, 8);
        std::memcpy(&word, from + bytes - 8, 8);
        std::memcpy(to + bytes - 8, &word, 8);
    } else if (bytes >= 4) {
        std::memcpy(&half, from, 4);
        std::memcpy(to, &half, 4);
        std::memcpy(&half, from + bytes - 4, 4);
        std::memcpy(to + bytes - 4, &half, 4);
    } else if (bytes >= 2) {
        std::memcpy(&quarter, from, 2);
        std::memcpy(to, &quarter, 2);
        std::memcpy(&quarter, from + bytes - 2, 2);
        std::memcpy(to + bytes - 2, &quarter, 2);
    } else if (bytes == 1) {
        *to = *from;
    }
}

}  // namespace
}  // namespace block_support

#endif  // PUBLIC_COMMONAPI_LINUX_BLOCK_SUPPORT_H
