// The sniffer's block scans with AArch64 Advanced SIMD. The UTF-8 blocks keep
// their rules in 16-byte registers and gather no masks; a GBK block is one
// 64-byte register of the neon_quad vocabulary, so that each of its masks is
// gathered from its four 16-byte registers at once; a short text takes 16-byte
// registers, which cover it without reading past its end.
#include "charset_blocks.h"
#include "simd_neon.h"

namespace charset_scan {

int neon_utf8_blocks(const unsigned char* bytes, int length) {
    return utf8_blocks<simd::neon>(bytes, length);
}

int neon_gbk_blocks(const unsigned char* bytes, int length) {
    return gbk_blocks<simd::neon_quad>(bytes, length);
}

ShortVerdict neon_utf8_short(const unsigned char* bytes, int length) {
    return utf8_short<simd::neon>(bytes, length);
}

bool neon_gbk_short(const unsigned char* bytes, int length) {
    return gbk_short<simd::neon>(bytes, length);
}

}  // namespace charset_scan
