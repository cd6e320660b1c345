// Helpers shared by the fuzz targets: checks that stop the run, exact-size
// copies, guarded buffers and a plain UTF-8 well-formedness check written from
// the code-point rules.
#ifndef PCA_FUZZ_FUZZ_SUPPORT_H
#define PCA_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "guarded_buffer.h"

namespace fuzz_support {

// Stops the run with a message; libFuzzer saves the input that led here.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

// A heap copy of exactly `length` units, so that AddressSanitizer reports any
// read past the end.
template <typename Unit>
std::unique_ptr<Unit[]> exact_copy(const Unit* units, std::size_t length) {
    std::unique_ptr<Unit[]> copy(new Unit[length == 0 ? 1 : length]);
    if (length != 0) std::memcpy(copy.get(), units, length * sizeof(Unit));
    return copy;
}

// A NUL-terminated heap copy of text, of exactly its size plus the NUL.
inline std::unique_ptr<char[]> exact_c_string(const std::string& text) {
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

// A target buffer of `size` units between poisoned guard units
// (tests/reference/guarded_buffer.h) whose guards are checked again when it is
// released.
template <typename Unit>
class GuardedBuffer : public test_support::GuardedBuffer<Unit> {
  public:
    using test_support::GuardedBuffer<Unit>::GuardedBuffer;
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() { check(this->guards_intact(), "a guard of the buffer changed"); }
};

// Length of the well-formed UTF-8 sequence at [bytes, end), or 0 when there is
// none there. Worked out from the code point (continuation bytes present, shortest
// form, no surrogate, nothing above U+10FFFF), not from a table of byte ranges.
inline std::size_t well_formed_utf8_length(const std::uint8_t* bytes, const std::uint8_t* end) {
    if (bytes >= end) return 0;
    const std::uint8_t lead = bytes[0];
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t smallest = 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1Fu, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, smallest = 0x10000;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - bytes) < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((bytes[k] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (bytes[k] & 0x3Fu);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

inline bool is_well_formed_utf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* end = bytes + text.size();
    while (bytes < end) {
        const std::size_t length = well_formed_utf8_length(bytes, end);
        if (length == 0) return false;
        bytes += length;
    }
    return true;
}

}  // namespace fuzz_support

#endif  // PCA_FUZZ_FUZZ_SUPPORT_H
