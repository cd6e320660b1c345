// The sniffer's block scans with AArch64 Advanced SIMD. A block is one 64-byte
// register of the neon_quad vocabulary, so that each of its masks is gathered
// from its four 16-byte registers at once; a short text takes 16-byte registers,
// which cover it without reading past its end.
#include "charset_blocks.h"
#include "simd_neon.h"

namespace charset_scan {

int neon_utf8_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, utf8_classes<simd::neon_quad>, skip_ascii<simd::neon_quad>,
                      utf8_next_two_blocks, utf8_next_block, utf8_resume);
}

int neon_gbk_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, gbk_classes<simd::neon_quad>, skip_ascii<simd::neon_quad>,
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
