// What well-formed UTF-8 and UTF-16 are, for the tests and the fuzz targets to
// hold the transcoders and the charset conversions against: the surrogate ranges,
// the lengths opening bytes announce, and the Unicode table of well-formed UTF-8
// byte sequences. Written from those rules alone; nothing here calls the library.
#ifndef PCA_TESTS_WELL_FORMED_H
#define PCA_TESTS_WELL_FORMED_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace unicode_reference {

inline bool is_surrogate(std::uint32_t value) { return value >= 0xD800 && value <= 0xDFFF; }
inline bool is_high_surrogate(std::uint32_t value) { return value >= 0xD800 && value <= 0xDBFF; }
inline bool is_low_surrogate(std::uint32_t value) { return value >= 0xDC00 && value <= 0xDFFF; }

// How many bytes an opening byte announces, by the old six-byte scheme: a
// converter that stops for want of bytes stops where fewer than these remain.
inline std::size_t announced_length(std::uint8_t lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    return 6;
}

struct ByteRange {
    std::uint8_t low, high;
};

struct WellFormedRow {
    std::size_t length;
    ByteRange bytes[4];
};

// The well-formed UTF-8 byte sequences, one row of byte ranges per kind.
// clang-format off
inline constexpr WellFormedRow kWellFormedUtf8[] = {
    {1, {{0x00, 0x7F}}},
    {2, {{0xC2, 0xDF}, {0x80, 0xBF}}},
    {3, {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}}},
    {3, {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
};
// clang-format on

// The length of the well-formed sequence that starts the `available` bytes, or 0
// when none starts there (none does in no bytes).
inline std::size_t well_formed_length(const std::uint8_t* bytes, std::size_t available) {
    for (const WellFormedRow& row : kWellFormedUtf8) {
        if (available < row.length) continue;
        bool matches = true;
        for (std::size_t k = 0; k < row.length && matches; ++k) {
            matches = bytes[k] >= row.bytes[k].low && bytes[k] <= row.bytes[k].high;
        }
        if (matches) return row.length;
    }
    return 0;
}

// The scalar value of a well-formed sequence of `length` bytes.
inline std::uint32_t decode_well_formed(const std::uint8_t* bytes, std::size_t length) {
    constexpr std::uint8_t kPayload[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::uint32_t value = bytes[0] & kPayload[length];
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (bytes[k] & 0x3Fu);
    return value;
}

// True when the whole text is a run of well-formed sequences.
inline bool is_well_formed_utf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t left = text.size();
    while (left > 0) {
        const std::size_t length = well_formed_length(bytes, left);
        if (length == 0) return false;
        bytes += length;
        left -= length;
    }
    return true;
}

}  // namespace unicode_reference

#endif  // PCA_TESTS_WELL_FORMED_H
