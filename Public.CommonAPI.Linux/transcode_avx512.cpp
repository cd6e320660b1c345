// The avx512 level: AVX-512 F, BW, VL, VBMI and VBMI2 blocks where the level has
// its own (from UTF-8, and UTF-16 to UTF-8), the avx2 level's converters elsewhere.

#include "avx512_blocks.h"
#include "transcode_level.h"

namespace {

// The fast path of each direction.
struct blocks {
    static bool run(const uint8_t*& s, const uint8_t* s_end, uint16_t*& t, uint16_t* t_end) {
        return avx512_blocks::convert_blocks(s, s_end, t, t_end);
    }
    static bool run(const uint8_t*& s, const uint8_t* s_end, uint32_t*& t, uint32_t* t_end) {
        return avx512_blocks::convert_blocks(s, s_end, t, t_end);
    }
    static bool run(const uint16_t*& s, const uint16_t* s_end, uint8_t*& t, uint8_t* t_end) {
        return avx512_blocks::convert_blocks(s, s_end, t, t_end);
    }
    // The directions that read UTF-32 or write it take the avx2 level's converters.
    template <typename Source, typename Target>
    static bool run(const Source*&, const Source*, Target*&, Target*) {
        return false;
    }
};

}  // namespace

namespace transcode_paths {

const converters& avx512_converters() {
    using level = utf_frame::frame_converters<blocks>;
    static const converters table = {avx2_converters().utf32_to_utf16,
                                     avx2_converters().utf16_to_utf32,
                                     level::utf16_to_utf8,
                                     level::utf8_to_utf16,
                                     avx2_converters().utf32_to_utf8,
                                     level::utf8_to_utf32};
    return table;
}

}  // namespace transcode_paths
