// The block scans of the sniffer, one set per instruction set, each compiled in its
// own unit (charset_scan_<isa>.cpp) with that set's instructions and called only
// where the CPU has them; charset_scan.cpp chooses among them. Internal: part of the
// internal static library, never exported.
#ifndef PUBLIC_COMMONAPI_LINUX_CHARSET_SCAN_KERNELS_H
#define PUBLIC_COMMONAPI_LINUX_CHARSET_SCAN_KERNELS_H

namespace charset_scan {

// The bytes of one block: a text of at least this many bytes is scanned block by block.
constexpr int kScanBlock = 64;

// A text shorter than a block (file names, log lines) is tried as one block padded
// with NULs first. A NUL continues no sequence and is no trail, so a sequence or pair
// cut short by the end of the text fails there as it does in the byte scan: a padded
// block that passes means a text that passes, and only a text whose block does not
// pass is left to the byte scan. A two-byte opening (0xC0 to 0xDF) anywhere fails the
// UTF-8 scan outright: the scan either stops before it, or meets it as an opening,
// or where a continuation byte has to stand.
enum ShortVerdict { kShortFails = 0, kShortPasses = 1, kShortUnknown = 2 };

// A run of blocks over the first `length` bytes (at least one block), from a character
// boundary: returns the boundary that the byte scan may go on from (0 when the first
// block is unusual).
using BlockScan = int (*)(const unsigned char* bytes, int length);
// A text of 1 to 63 bytes as one padded block.
using Utf8ShortScan = ShortVerdict (*)(const unsigned char* bytes, int length);
using GbkShortScan = bool (*)(const unsigned char* bytes, int length);

#if defined(__x86_64__)
int sse2_utf8_blocks(const unsigned char* bytes, int length);
int sse2_gbk_blocks(const unsigned char* bytes, int length);
ShortVerdict sse2_utf8_short(const unsigned char* bytes, int length);
bool sse2_gbk_short(const unsigned char* bytes, int length);

int avx2_utf8_blocks(const unsigned char* bytes, int length);
int avx2_gbk_blocks(const unsigned char* bytes, int length);

int avx512_utf8_blocks(const unsigned char* bytes, int length);
ShortVerdict avx512_utf8_short(const unsigned char* bytes, int length);
bool avx512_gbk_short(const unsigned char* bytes, int length);
#elif defined(__aarch64__)
int neon_utf8_blocks(const unsigned char* bytes, int length);
int neon_gbk_blocks(const unsigned char* bytes, int length);
ShortVerdict neon_utf8_short(const unsigned char* bytes, int length);
bool neon_gbk_short(const unsigned char* bytes, int length);
#endif

}  // namespace charset_scan

#endif  // PUBLIC_COMMONAPI_LINUX_CHARSET_SCAN_KERNELS_H
