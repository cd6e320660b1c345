// The charset sniffer behind coding_conv.h: the UTF-8 and GBK scans of 8-bit text,
// block by block where the CPU's instructions allow, and the sniff that picks the
// charset. Compiled once into the internal static library, never exported; the
// instruction-set level is cpu_level's one choice for the process.
#ifndef PUBLIC_COMMONAPI_LINUX_CHARSET_SCAN_H
#define PUBLIC_COMMONAPI_LINUX_CHARSET_SCAN_H

#include <cstddef>

#include "cpu_level.h"

namespace charset_scan {

// The sniff's answers, as coding_conv.h names them.
enum Coding : int { kCodingGbk = 0, kCodingUtf8 = 1, kCodingOther = 2 };

// Number of leading one-bits of byte, counted from the most significant bit.
int leading_ones(unsigned char byte);

// The UTF-8 scan over the first `length` bytes: single bytes below 0x80 and
// sequences of three or more bytes whose continuation bytes are all present.
bool is_utf8(const char* text, int length);

// The GBK scan: single bytes below 0x80 and lead + trail pairs, from the first byte on.
bool is_gbk(const char* text, int length);

// kCodingUtf8 when the UTF-8 scan passes (a length of 0 or less reads nothing), else
// kCodingGbk when the GBK scan does, else kCodingOther.
int coding_of(const char* text, int length);

// The same at a given level, which must be supported (cpu_level::level_supported),
// so that tests and benchmarks can run every level the CPU has.
bool is_utf8_at(cpu_level::level level, const char* text, int length);
bool is_gbk_at(cpu_level::level level, const char* text, int length);
int coding_at(cpu_level::level level, const char* text, int length);

// The level whose block scans the sniffer runs at `level`: a level it has no code of
// its own for takes the next lower one's, and scalar means the byte scan alone.
cpu_level::level scan_level(cpu_level::level level);

// Sniffing takes a signed 32-bit count; a longer text is sniffed by its first
// INT_MAX bytes (the scans only ever see what they are told to).
int sniff_length(std::size_t length);

}  // namespace charset_scan

#endif  // PUBLIC_COMMONAPI_LINUX_CHARSET_SCAN_H
