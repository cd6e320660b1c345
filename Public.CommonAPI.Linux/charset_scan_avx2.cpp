// The sniffer's block scans with AVX2: a block is two 32-byte parts.
#include "charset_scan_avx2.h"

namespace charset_scan {

int avx2_utf8_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, avx2_utf8_classes, avx2_skip_ascii, utf8_next_two_blocks,
                      utf8_next_block, utf8_resume);
}

int avx2_gbk_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, avx2_gbk_classes, avx2_skip_ascii, gbk_next_two_blocks,
                      gbk_next_block, gbk_resume);
}

}  // namespace charset_scan
