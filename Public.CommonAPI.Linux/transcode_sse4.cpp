// The sse4 level: 16-byte blocks with SSSE3 shuffles, SSE4.1 and POPCNT; from
// UTF-8, and to and from UTF-32, 32-byte blocks as pairs of 16-byte registers.

#include "simd_sse4.h"
#include "transcode_level.h"
#include "vector_blocks.h"

namespace transcode_paths {

const converters& sse4_converters() {
    static constexpr converters table = transcode_level::table_of<
        vector_blocks::blocks<simd::sse4_pair, simd::sse4, simd::sse4, simd::sse4_pair>>();
    return table;
}

}  // namespace transcode_paths
