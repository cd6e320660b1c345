// Helpers shared by the fuzz targets: checks that stop the run, exact-size
// copies and guarded buffers. The oracles they share live in tests/reference/.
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

}  // namespace fuzz_support

#endif  // PCA_FUZZ_FUZZ_SUPPORT_H
