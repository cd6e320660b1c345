// The avx2 level: 32-byte blocks (AVX2, BMI1, BMI2, POPCNT).

#include "simd_avx2.h"
#include "simd_sse4.h"
#include "transcode_paths.h"
#include "utf16_kernels.h"
#include "utf32_kernels.h"
#include "utf8_kernels.h"

namespace {

// The fast path of each direction.
struct blocks {
    static bool run(const uint8_t*& s, const uint8_t* s_end, uint16_t*& t, uint16_t* t_end) {
        return utf8_kernels::convert_blocks<simd::avx2, simd::sse4>(s, s_end, t, t_end);
    }
    static bool run(const uint8_t*& s, const uint8_t* s_end, uint32_t*& t, uint32_t* t_end) {
        return utf8_kernels::convert_blocks<simd::avx2, simd::sse4>(s, s_end, t, t_end);
    }
    static bool run(const uint16_t*& s, const uint16_t* s_end, uint8_t*& t, uint8_t* t_end) {
        return utf16_kernels::wide_to_utf8<simd::avx2>(s, s_end, t, t_end);
    }
    static bool run(const uint16_t*& s, const uint16_t* s_end, uint32_t*& t, uint32_t* t_end) {
        return utf16_kernels::wide_to_utf32<simd::avx2>(s, s_end, t, t_end);
    }
    static bool run(const uint32_t*& s, const uint32_t* s_end, uint16_t*& t, uint16_t* t_end) {
        return utf32_kernels::wide_to_utf16<simd::avx2>(s, s_end, t, t_end);
    }
    static bool run(const uint32_t*& s, const uint32_t* s_end, uint8_t*& t, uint8_t* t_end) {
        return utf32_kernels::wide_to_utf8<simd::avx2>(s, s_end, t, t_end);
    }
};

}  // namespace

namespace transcode_paths {

const converters& avx2_converters() {
    using level = utf_frame::frame_converters<blocks>;
    static constexpr converters table = {level::utf32_to_utf16, level::utf16_to_utf32,
                                         level::utf16_to_utf8,  level::utf8_to_utf16,
                                         level::utf32_to_utf8,  level::utf8_to_utf32};
    return table;
}

}  // namespace transcode_paths
