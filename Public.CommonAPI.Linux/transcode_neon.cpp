// The neon level: AArch64 Advanced SIMD, 16-byte registers, with the block
// kernels of the x86-64 sse4 level over the neon vocabulary (surrogate pairs
// included): from UTF-8 (utf8_blocks.h) 32 bytes at a time with register pairs
// and then 16; towards UTF-8 (utf16_kernels.h, utf32_kernels.h) blocks of 16
// units as register pairs, then single registers. Between UTF-16 and UTF-32
// single registers alone: there the pairs convert ASCII and Chinese text in
// fewer instructions but text with surrogate pairs and short strings in more.

#include "simd_neon.h"
#include "transcode_level.h"
#include "utf16_kernels.h"
#include "utf32_kernels.h"
#include "utf8_blocks.h"

namespace {

using simd::neon;
using simd::neon_pair;
using utf_frame::units_left;

template <typename Target>
PCA_ALWAYS_INLINE bool from_utf8(const uint8_t*& source, const uint8_t* source_end, Target*& target,
                                 Target* target_end) {
    if (units_left(source, source_end) >= neon_pair::kLeastSource &&
        !utf8_kernels::convert_whole_blocks<neon_pair>(source, source_end, target, target_end)) {
        return false;
    }
    // Fewer than 16 bytes left go to the frame, one character at a time.
    return utf8_kernels::convert_whole_blocks<neon>(source, source_end, target, target_end) &&
           source == source_end;
}

// The fast path of each direction.
struct blocks {
    static bool run(const uint8_t*& s, const uint8_t* s_end, uint16_t*& t, uint16_t* t_end) {
        return from_utf8(s, s_end, t, t_end);
    }
    static bool run(const uint8_t*& s, const uint8_t* s_end, uint32_t*& t, uint32_t* t_end) {
        return from_utf8(s, s_end, t, t_end);
    }
    static bool run(const uint16_t*& s, const uint16_t* s_end, uint8_t*& t, uint8_t* t_end) {
        return utf16_kernels::wide_to_utf8<neon>(s, s_end, t, t_end);
    }
    static bool run(const uint16_t*& s, const uint16_t* s_end, uint32_t*& t, uint32_t* t_end) {
        return utf16_kernels::wide_to_utf32<neon>(s, s_end, t, t_end);
    }
    static bool run(const uint32_t*& s, const uint32_t* s_end, uint16_t*& t, uint16_t* t_end) {
        return utf32_kernels::wide_to_utf16<neon>(s, s_end, t, t_end);
    }
    static bool run(const uint32_t*& s, const uint32_t* s_end, uint8_t*& t, uint8_t* t_end) {
        return utf32_kernels::wide_to_utf8<neon_pair, neon>(s, s_end, t, t_end);
    }
};

}  // namespace

namespace transcode_paths {

const converters& neon_converters() {
    static constexpr converters table = transcode_level::table_of<blocks>();
    return table;
}

}  // namespace transcode_paths
