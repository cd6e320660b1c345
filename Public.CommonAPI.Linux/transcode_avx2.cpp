// The avx2 level: 32-byte blocks (AVX2, BMI1, BMI2, LZCNT, POPCNT).

#include "simd_avx2.h"
#include "simd_sse4.h"
#include "transcode_level.h"
#include "vector_blocks.h"

namespace transcode_paths {

const converters& avx2_converters() {
    static constexpr converters table =
        transcode_level::table_of<vector_blocks::blocks<simd::avx2, simd::sse4, simd::avx2>>();
    return table;
}

}  // namespace transcode_paths
