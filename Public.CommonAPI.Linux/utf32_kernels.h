// The kernels from UTF-32: to UTF-8.
//
// Internal linkage throughout, like the frame (utf_frame.h): each level's unit
// instantiates them with its own instructions.
#ifndef PUBLIC_COMMONAPI_LINUX_UTF32_KERNELS_H
#define PUBLIC_COMMONAPI_LINUX_UTF32_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "block_support.h"
#include "utf_frame.h"

namespace utf32_kernels {
namespace {

using namespace utf_frame;
using namespace block_support;

void copy_ascii_blocks(const uint32_t*& source, const uint32_t* source_end, uint8_t*& target,
                       uint8_t* target_end) {
    const __m128i non_ascii = _mm_set1_epi32(static_cast<int32_t>(0xFFFFFF80));
    for (std::size_t blocks = whole_blocks(source, source_end, target, target_end); blocks > 0;
         --blocks) {
        const __m128i units0 = load(source);
        const __m128i units1 = load(source + 4);
        const __m128i units2 = load(source + 8);
        const __m128i units3 = load(source + 12);
        const __m128i all =
            _mm_or_si128(_mm_or_si128(units0, units1), _mm_or_si128(units2, units3));
        if (!all_clear(all, non_ascii)) return;
        // Every value is below 0x80, so neither signed saturation changes it.
        store(target,
              _mm_packus_epi16(_mm_packs_epi32(units0, units1), _mm_packs_epi32(units2, units3)));
        source += kBlock;
        target += kBlock;
    }
}

// From UTF-32 to UTF-8: whole blocks of ASCII; the units after them go to the
// general code.
bool convert_plain(const uint32_t*& source, const uint32_t* source_end, uint8_t*& target,
                   uint8_t* target_end) {
    if (*source >= 0x80) return false;
    copy_ascii_blocks(source, source_end, target, target_end);
    return source == source_end;
}
}  // namespace
}  // namespace utf32_kernels

#endif  // PUBLIC_COMMONAPI_LINUX_UTF32_KERNELS_H
