// Plain encoders of a scalar value as UTF-8 and as UTF-16, for the tests, the
// fuzz targets and the benchmarks that build texts or expected units. Written
// from the bit layout of the two forms; nothing here calls the library.
#ifndef PCA_TESTS_UTF8_ENCODING_H
#define PCA_TESTS_UTF8_ENCODING_H

#include <cstdint>
#include <vector>

namespace unicode_reference {

// The one to four bytes of value, by the bit layout alone: a surrogate value
// gets its three bytes too, as the lenient converters write it.
inline std::vector<std::uint8_t> encode_utf8(std::uint32_t value) {
    const auto byte = [](std::uint32_t bits) { return static_cast<std::uint8_t>(bits); };
    if (value < 0x80) return {byte(value)};
    if (value < 0x800) return {byte(0xC0 | value >> 6), byte(0x80 | (value & 0x3F))};
    if (value < 0x10000) {
        return {byte(0xE0 | value >> 12), byte(0x80 | (value >> 6 & 0x3F)),
                byte(0x80 | (value & 0x3F))};
    }
    return {byte(0xF0 | value >> 18), byte(0x80 | (value >> 12 & 0x3F)),
            byte(0x80 | (value >> 6 & 0x3F)), byte(0x80 | (value & 0x3F))};
}

inline void append_utf8(std::vector<std::uint8_t>& text, std::uint32_t value) {
    const std::vector<std::uint8_t> bytes = encode_utf8(value);
    text.insert(text.end(), bytes.begin(), bytes.end());
}

// One unit below 0x10000, else a high and a low surrogate.
inline std::vector<std::uint16_t> encode_utf16(std::uint32_t value) {
    if (value < 0x10000) return {static_cast<std::uint16_t>(value)};
    const std::uint32_t offset = value - 0x10000;
    return {static_cast<std::uint16_t>(0xD800 | offset >> 10),
            static_cast<std::uint16_t>(0xDC00 | (offset & 0x3FF))};
}

}  // namespace unicode_reference

#endif  // PCA_TESTS_UTF8_ENCODING_H
