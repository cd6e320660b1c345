// Charset sniffing of 8-bit text (UTF-8 or GBK) and conversion between the two.
//
// Everything here has internal linkage: each unit that includes it gets its own copy
// and nothing of it is exported. Each function is a thin call into the sniffer
// (charset_scan.h) and the conversions (gbk_pieces.h), compiled once into the
// internal static library; they are `inline` inside an unnamed namespace so that a
// unit using only some of them compiles without unused-function warnings.
#ifndef PUBLIC_COMMONAPI_LINUX_CODING_CONV_H
#define PUBLIC_COMMONAPI_LINUX_CODING_CONV_H

#include <string>

#include "charset_scan.h"
#include "gbk_pieces.h"

namespace coding_conv_ns {
namespace {

enum CodingType {
    CODING_GBK = charset_scan::kCodingGbk,
    CODING_UTF8 = charset_scan::kCodingUtf8,
    CODING_OTHER = charset_scan::kCodingOther,
};

// Number of leading one-bits of byte, counted from the most significant bit.
inline int preNUm(unsigned char byte) { return charset_scan::leading_ones(byte); }

// The UTF-8 scan over the first `length` bytes: sequences need three or more leading
// one-bits, and only the presence of their continuation bytes is checked.
inline bool isUtf8(const char* text, int length) { return charset_scan::is_utf8(text, length); }

// The GBK scan: single bytes below 0x80 and lead + trail pairs, taken from the first
// byte on.
inline bool isGBK(const char* text, int length) { return charset_scan::is_gbk(text, length); }

// Sniffs the first `length` bytes of text; a length of 0 or less reads nothing.
inline int GetCoding(const char* text, int length) { return charset_scan::coding_of(text, length); }

// The GBK form of text when it is UTF-8, else text unchanged.
inline std::string utf8_to_gbk_str(const char* text) { return gbk_pieces::utf8_to_gbk_str(text); }

// The UTF-8 form of text when it is not UTF-8, else text unchanged.
inline std::string gbk_to_utf8_str(const char* text) { return gbk_pieces::gbk_to_utf8_str(text); }

// A file name made ready for opening: UTF-8 unchanged, anything else from GBK.
inline std::string check_str_to_default(const char* text) {
    return gbk_pieces::check_str_to_default(text);
}

}  // namespace
}  // namespace coding_conv_ns

#endif  // PUBLIC_COMMONAPI_LINUX_CODING_CONV_H
