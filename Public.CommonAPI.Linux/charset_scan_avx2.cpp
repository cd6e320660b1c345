// The sniffer's block scans with AVX2: a block is two 32-byte registers. A short
// text takes at most four 16-byte registers, so it keeps the sse2 scans.
#include "charset_blocks.h"
#include "simd_avx2.h"

namespace charset_scan {

int avx2_utf8_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, utf8_classes<simd::avx2>, skip_ascii<simd::avx2>,
                      utf8_next_two_blocks, utf8_next_block, utf8_resume);
}

int avx2_gbk_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, gbk_classes<simd::avx2>, skip_ascii<simd::avx2>,
                      gbk_next_two_blocks, gbk_next_block, gbk_resume);
}

}  // namespace charset_scan
