// Charset sniffing of 8-bit text (UTF-8 or GBK) and conversion between the two.
//
// Header only, and everything here has internal linkage: each unit that includes
// it compiles its own copy and nothing of it is exported. The functions are
// `inline` inside an unnamed namespace so that a unit using only some of them
// compiles without unused-function warnings.
#ifndef PUBLIC_COMMONAPI_LINUX_CODING_CONV_H
#define PUBLIC_COMMONAPI_LINUX_CODING_CONV_H

#include <boost/locale/encoding.hpp>
#include <cstddef>
#include <cstring>
#include <string>

namespace coding_conv_ns {
namespace {

enum CodingType { CODING_GBK = 0, CODING_UTF8 = 1, CODING_OTHER = 2 };

// The other side of every conversion is UTF-8.
constexpr const char* kGbkCharset = "GBK";

// Number of leading one-bits of byte, counted from the most significant bit.
inline int preNUm(unsigned char byte) {
    int count = 0;
    while (count < 8 && (byte & (0x80u >> count)) != 0) {
        ++count;
    }
    return count;
}

// The UTF-8 scan. Deliberately loose: sequences need three or more leading
// one-bits (two-byte forms are refused, so GBK pairs such as C3 A9 stay GBK),
// and only the presence of continuation bytes is checked, never the value.
inline bool isUtf8(const char* text, int length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int pos = 0;
    while (pos < length) {
        const unsigned char lead = bytes[pos];
        if (lead < 0x80) {
            ++pos;
            continue;
        }
        const int n = preNUm(lead);
        if (n < 3) {
            return false;
        }
        // A sequence cut short by the end of the counted bytes fails before any
        // byte past them is read, whatever follows (for a C string, the NUL).
        if (n > length - pos) {
            return false;
        }
        for (int k = 1; k < n; ++k) {
            if ((bytes[pos + k] & 0xC0u) != 0x80u) {
                return false;
            }
        }
        pos += n;
    }
    return true;
}

// The GBK scan: single bytes below 0x80 and lead 0x81-0xFE + trail 0x40-0xFE
// (not 0x7F) pairs, taken from the first byte on.
inline bool isGBK(const char* text, int length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int pos = 0;
    while (pos < length) {
        const unsigned char lead = bytes[pos];
        if (lead < 0x80) {
            ++pos;
            continue;
        }
        if (lead == 0x80 || lead == 0xFF || pos + 1 >= length) {
            return false;
        }
        const unsigned char trail = bytes[pos + 1];
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) {
            return false;
        }
        pos += 2;
    }
    return true;
}

// Sniffs the first `length` bytes of text; a length of 0 or less reads nothing.
inline int GetCoding(const char* text, int length) {
    if (length <= 0) {
        return CODING_UTF8;
    }
    if (isUtf8(text, length)) {
        return CODING_UTF8;
    }
    if (isGBK(text, length)) {
        return CODING_GBK;
    }
    return CODING_OTHER;
}

// Sniffing takes a signed 32-bit count; a longer text is sniffed by its first
// INT_MAX bytes (the scans only ever see what they are told to).
inline int sniff_length(std::size_t length) {
    constexpr std::size_t kMax = 0x7FFFFFFF;
    return static_cast<int>(length < kMax ? length : kMax);
}

// GBK -> UTF-8 of [text, text + length), skipping what cannot be converted.
// The charset is a parameter only so that tests can provoke a converter that
// cannot be opened; every caller in the library passes kGbkCharset.
inline std::string convert_gbk_to_utf8(const char* text, std::size_t length,
                                       const char* charset = kGbkCharset) {
    return boost::locale::conv::to_utf<char>(text, text + length, charset,
                                             boost::locale::conv::skip);
}

inline std::string convert_utf8_to_gbk(const char* text, std::size_t length,
                                       const char* charset = kGbkCharset) {
    return boost::locale::conv::from_utf<char>(text, text + length, charset,
                                               boost::locale::conv::skip);
}

// The GBK form of text when it is UTF-8, else text unchanged.
inline std::string utf8_to_gbk_str(const char* text) {
    const std::size_t length = std::strlen(text);
    if (GetCoding(text, sniff_length(length)) == CODING_UTF8) {
        return convert_utf8_to_gbk(text, length);
    }
    return std::string(text, length);
}

// The UTF-8 form of text when it is not UTF-8, else text unchanged.
inline std::string gbk_to_utf8_str(const char* text) {
    const std::size_t length = std::strlen(text);
    if (GetCoding(text, sniff_length(length)) == CODING_UTF8) {
        return std::string(text, length);
    }
    return convert_gbk_to_utf8(text, length);
}

// A file name made ready for opening: UTF-8 unchanged, anything else from GBK.
inline std::string check_str_to_default(const char* text) {
    const std::size_t length = std::strlen(text);
    if (GetCoding(text, sniff_length(length)) == CODING_UTF8) {
        return std::string(text, length);
    }
    return gbk_to_utf8_str(text);
}

}  // namespace
}  // namespace coding_conv_ns

#endif  // PUBLIC_COMMONAPI_LINUX_CODING_CONV_H
