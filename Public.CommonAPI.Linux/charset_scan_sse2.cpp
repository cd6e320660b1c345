// The sniffer's block scans with the x86-64 baseline, SSE2: a block is four 16-byte
// registers.
#include "charset_blocks.h"
#include "simd_sse2.h"

namespace charset_scan {

int sse2_utf8_blocks(const unsigned char* bytes, int length) {
    return utf8_blocks<simd::sse2>(bytes, length);
}

int sse2_gbk_blocks(const unsigned char* bytes, int length) {
    return gbk_blocks<simd::sse2>(bytes, length);
}

ShortVerdict sse2_utf8_short(const unsigned char* bytes, int length) {
    return utf8_short<simd::sse2>(bytes, length);
}

bool sse2_gbk_short(const unsigned char* bytes, int length) {
    return gbk_short<simd::sse2>(bytes, length);
}

}  // namespace charset_scan
