// The sse2 level: the 16-byte blocks of the x86-64 baseline.

#include "transcode_level.h"
#include "utf16_kernels.h"
#include "utf32_kernels.h"
#include "utf8_kernels.h"

namespace {

// The fast path of each direction.
struct blocks {
    static bool run(const uint8_t*& s, const uint8_t* s_end, uint16_t*& t, uint16_t* t_end) {
        return utf8_kernels::convert_plain(s, s_end, t, t_end);
    }
    static bool run(const uint8_t*& s, const uint8_t* s_end, uint32_t*& t, uint32_t* t_end) {
        return utf8_kernels::convert_plain(s, s_end, t, t_end);
    }
    // Stops with both cursors before the first surrogate or unit that does not fit, and returns
    // true only at the source's end: 0x20AC needs three bytes, so with two left it stays unread
    // and the result is false.
    static bool run(const uint16_t*& s, const uint16_t* s_end, uint8_t*& t, uint8_t* t_end) {
        return utf16_kernels::convert_plain(s, s_end, t, t_end);
    }
    // Between UTF-16 and UTF-32 nothing is converted here: false with the cursors unmoved leaves
    // the whole source to the frame, one character at a time.
    static bool run(const uint16_t*&, const uint16_t*, uint32_t*&, uint32_t*) { return false; }
    static bool run(const uint32_t*&, const uint32_t*, uint16_t*&, uint16_t*) { return false; }
    static bool run(const uint32_t*& s, const uint32_t* s_end, uint8_t*& t, uint8_t* t_end) {
        return utf32_kernels::convert_plain(s, s_end, t, t_end);
    }
};

}  // namespace

namespace transcode_paths {

const converters& sse2_converters() {
    static constexpr converters table = transcode_level::table_of<blocks>();
    return table;
}

}  // namespace transcode_paths
