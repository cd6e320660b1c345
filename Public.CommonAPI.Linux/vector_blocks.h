// The fast paths of a level whose kernels are all written over a vector
// vocabulary (simd_<level>.h): the sse4 and avx2 levels, one instantiation each.
//
// Internal linkage, like the kernels it instantiates.
#ifndef PUBLIC_COMMONAPI_LINUX_VECTOR_BLOCKS_H
#define PUBLIC_COMMONAPI_LINUX_VECTOR_BLOCKS_H

#include <cstdint>

#include "utf16_kernels.h"
#include "utf32_kernels.h"
#include "utf8_kernels.h"

namespace vector_blocks {
namespace {

// Wide is the level's block vocabulary and Narrow its 16-byte one: from UTF-8,
// Utf8Wide holds the blocks of the level's width and Narrow the blocks that follow
// them; Utf32Wide holds the blocks of the other directions that read or write
// UTF-32, followed by those of Narrow where they are wider (from UTF-16, by those
// of Wide: the avx2 level's blocks alone are faster there).
template <class Utf8Wide, class Narrow, class Wide, class Utf32Wide = Wide>
struct blocks {
    static bool run(const uint8_t*& s, const uint8_t* s_end, uint16_t*& t, uint16_t* t_end) {
        return utf8_kernels::convert_blocks<Utf8Wide, Narrow>(s, s_end, t, t_end);
    }
    static bool run(const uint8_t*& s, const uint8_t* s_end, uint32_t*& t, uint32_t* t_end) {
        return utf8_kernels::convert_blocks<Utf8Wide, Narrow>(s, s_end, t, t_end);
    }
    static bool run(const uint16_t*& s, const uint16_t* s_end, uint8_t*& t, uint8_t* t_end) {
        return utf16_kernels::wide_to_utf8<Wide>(s, s_end, t, t_end);
    }
    static bool run(const uint16_t*& s, const uint16_t* s_end, uint32_t*& t, uint32_t* t_end) {
        return utf16_kernels::wide_to_utf32<Utf32Wide, Wide>(s, s_end, t, t_end);
    }
    static bool run(const uint32_t*& s, const uint32_t* s_end, uint16_t*& t, uint16_t* t_end) {
        return utf32_kernels::wide_to_utf16<Utf32Wide, Narrow>(s, s_end, t, t_end);
    }
    static bool run(const uint32_t*& s, const uint32_t* s_end, uint8_t*& t, uint8_t* t_end) {
        return utf32_kernels::wide_to_utf8<Utf32Wide, Narrow>(s, s_end, t, t_end);
    }
};

}  // namespace
}  // namespace vector_blocks

#endif  // PUBLIC_COMMONAPI_LINUX_VECTOR_BLOCKS_H
