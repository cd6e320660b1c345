// The sniffer's block scans with AArch64 Advanced SIMD: a block is four 16-byte
// registers, and each of its masks is gathered from all four at once.
#include <cstdint>

#include "charset_blocks.h"
#include "simd_neon.h"

namespace charset_scan {

int neon_utf8_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, utf8_classes<simd::neon>, skip_ascii<simd::neon>,
                      utf8_next_two_blocks, utf8_next_block, utf8_resume);
}

int neon_gbk_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, gbk_classes<simd::neon>, skip_ascii<simd::neon>,
                      gbk_next_two_blocks, gbk_next_block, gbk_resume);
}

ShortVerdict neon_utf8_short(const unsigned char* bytes, int length) {
    return utf8_whole_block(
        short_classes<simd::neon, Utf8Classes>(bytes, length, utf8_part<simd::neon>));
}

bool neon_gbk_short(const unsigned char* bytes, int length) {
    return gbk_whole_block(
        short_classes<simd::neon, GbkClasses>(bytes, length, gbk_part<simd::neon>));
}

}  // namespace charset_scan
