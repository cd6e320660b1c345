// The sniffer's block scans with AVX2: a block is two 32-byte registers. A short
// text takes at most four 16-byte registers, so it keeps the sse2 scans.
#include "charset_blocks.h"
#include "simd_avx2.h"

namespace charset_scan {

int avx2_utf8_blocks(const unsigned char* bytes, int length) {
    return utf8_blocks<simd::avx2>(bytes, length);
}

int avx2_gbk_blocks(const unsigned char* bytes, int length) {
    return gbk_blocks<simd::avx2>(bytes, length);
}

}  // namespace charset_scan
