// What the kernels of the sse2, sse4 and avx2 levels share: 16-byte loads and
// stores of the baseline, the count of whole 16-unit blocks, and the exact copy
// of a staged result. Internal linkage throughout, like the frame.
#ifndef PUBLIC_COMMONAPI_LINUX_BLOCK_SUPPORT_H
#define PUBLIC_COMMONAPI_LINUX_BLOCK_SUPPORT_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utf_frame.h"

namespace block_support {
namespace {

using utf_frame::units_left;

constexpr std::size_t kBlock = 16;

// The number of whole blocks that both the source and the room hold, counted once
// so that the block loops test one count instead of two distances.
template <typename Source, typename Target>
PCA_ALWAYS_INLINE std::size_t whole_blocks(const Source* source, const Source* source_end,
                                           const Target* target, const Target* target_end) {
    return std::min(units_left(source, source_end), units_left(target, target_end)) / kBlock;
}

PCA_ALWAYS_INLINE __m128i load(const void* source) {
    return _mm_loadu_si128(static_cast<const __m128i*>(source));
}
PCA_ALWAYS_INLINE void store(void* target, __m128i units) {
    _mm_storeu_si128(static_cast<__m128i*>(target), units);
}

// True when every unit of units, masked with high_bits, is zero.
PCA_ALWAYS_INLINE bool all_clear(__m128i units, __m128i high_bits) {
    const __m128i masked = _mm_and_si128(units, high_bits);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(masked, _mm_setzero_si128())) == 0xFFFF;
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
