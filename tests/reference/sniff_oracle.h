// The charset sniffer's rules one byte at a time, for the tests, the fuzz targets
// and the benchmarks to hold the sniffer's block scans against. UTF-8 as the
// sniffer takes it: ASCII bytes, and sequences of three or more bytes (as many as
// the opening byte's leading one-bits) whose other bytes are continuation bytes.
// GBK: ASCII bytes, and a lead from 0x81 to 0xFE with a trail from 0x40 to 0xFE
// other than 0x7F. Written from those rules alone; nothing here calls the library.
#ifndef PCA_TESTS_SNIFF_ORACLE_H
#define PCA_TESTS_SNIFF_ORACLE_H

#include <cstddef>

namespace sniff_reference {

// The numbers of the sniffer's answers, as its coding enumeration pins them.
constexpr int kGbk = 0;
constexpr int kUtf8 = 1;
constexpr int kOther = 2;

inline int leading_ones(unsigned char byte) {
    int count = 0;
    while (count < 8 && (byte & (0x80u >> count)) != 0) ++count;
    return count;
}

inline bool utf8_scan(const unsigned char* bytes, std::size_t length) {
    std::size_t pos = 0;
    while (pos < length) {
        if (bytes[pos] < 0x80) {
            ++pos;
            continue;
        }
        const auto n = static_cast<std::size_t>(leading_ones(bytes[pos]));
        if (n < 3 || n > length - pos) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((bytes[pos + k] & 0xC0) != 0x80) return false;
        }
        pos += n;
    }
    return true;
}

inline bool gbk_scan(const unsigned char* bytes, std::size_t length) {
    std::size_t pos = 0;
    while (pos < length) {
        const unsigned char lead = bytes[pos];
        if (lead < 0x80) {
            ++pos;
            continue;
        }
        // Above 0x7F, only 0x80 and 0xFF open no pair.
        if (lead == 0x80 || lead == 0xFF || pos + 1 >= length) return false;
        const unsigned char trail = bytes[pos + 1];
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
        pos += 2;
    }
    return true;
}

// UTF-8 first (no bytes at all are UTF-8), then GBK, else neither.
inline int coding(const unsigned char* bytes, std::size_t length) {
    if (utf8_scan(bytes, length)) return kUtf8;
    return gbk_scan(bytes, length) ? kGbk : kOther;
}

}  // namespace sniff_reference

#endif  // PCA_TESTS_SNIFF_ORACLE_H
