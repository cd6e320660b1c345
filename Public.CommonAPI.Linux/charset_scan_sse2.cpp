// The sniffer's block scans with the x86-64 baseline, SSE2: a block is four 16-byte
// registers.
#include "charset_blocks.h"
#include "simd_sse2.h"

namespace charset_scan {

int sse2_utf8_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, utf8_classes<simd::sse2>, skip_ascii<simd::sse2>,
                      utf8_next_two_blocks, utf8_next_block, utf8_resume);
}

int sse2_gbk_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, gbk_classes<simd::sse2>, skip_ascii<simd::sse2>,
                      gbk_next_two_blocks, gbk_next_block, gbk_resume);
}

ShortVerdict sse2_utf8_short(const unsigned char* bytes, int length) {
    return utf8_whole_block(
        short_classes<simd::sse2, Utf8Classes>(bytes, length, utf8_part<simd::sse2>));
}

bool sse2_gbk_short(const unsigned char* bytes, int length) {
    return gbk_whole_block(
        short_classes<simd::sse2, GbkClasses>(bytes, length, gbk_part<simd::sse2>));
}

}  // namespace charset_scan
