// Bytes in tests: a readable dump for failure messages, and heap copies that end
// exactly where the bytes end, so that a read past them is caught under
// AddressSanitizer.
#ifndef PCA_TESTS_BYTES_H
#define PCA_TESTS_BYTES_H

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// "E4 B8 AD" for the three bytes.
inline std::string hex(const std::string& bytes) {
    std::string out;
    char byte_text[4];
    for (const unsigned char byte : bytes) {
        std::snprintf(byte_text, sizeof byte_text, "%02X ", byte);
        out += byte_text;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// Exactly the bytes, without a NUL.
inline std::vector<char> exact_copy(const std::string& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The bytes and one NUL, for calls that take a C string.
inline std::vector<char> exact_c_string(const std::string& bytes) {
    std::vector<char> text(bytes.size() + 1, '\0');
    std::copy(bytes.begin(), bytes.end(), text.begin());
    return text;
}

// A block of offset + units.size() units that holds the units at its end, from
// data() + offset on: a misaligned copy that still ends where the units end.
template <typename Units>
std::vector<typename Units::value_type> copy_at_offset(const Units& units, std::size_t offset) {
    std::vector<typename Units::value_type> block(offset + units.size());
    std::copy(units.begin(), units.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
    return block;
}

#endif  // PCA_TESTS_BYTES_H
