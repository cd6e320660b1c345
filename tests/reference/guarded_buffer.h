// A buffer of `size` units between guard units, for the tests and the fuzz
// targets of calls that write into a caller's buffer. Under AddressSanitizer the
// guards are poisoned, so any read or write of them stops the run where it
// happens; without it they are compared by guards_intact().
#ifndef PCA_TESTS_GUARDED_BUFFER_H
#define PCA_TESTS_GUARDED_BUFFER_H

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace test_support {

template <typename Unit>
class GuardedBuffer {
  public:
    static constexpr std::size_t kGuard = 16;
    static constexpr unsigned char kGuardByte = 0xA5;
    static constexpr unsigned char kFillByte = 0x5A;

    // A size below one is a buffer of no units, for calls given such a size.
    explicit GuardedBuffer(std::ptrdiff_t size)
        : room_(size > 0 ? static_cast<std::size_t>(size) : 0), storage_(room_ + 2 * kGuard) {
        std::memset(storage_.data(), kGuardByte, storage_.size() * sizeof(Unit));
        std::memset(data(), kFillByte, room_ * sizeof(Unit));
        poison();
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() { unpoison(); }

    Unit* data() { return storage_.data() + kGuard; }
    Unit* end() { return data() + room_; }
    std::size_t size() const { return room_; }

    bool guards_intact() {
        unpoison();
        const bool intact = all_bytes(storage_.data(), kGuard, kGuardByte) &&
                            all_bytes(data() + room_, kGuard, kGuardByte);
        poison();
        return intact;
    }
    // True when the room from unit `from` on still holds the fill pattern.
    bool untouched_from(std::size_t from) const {
        return all_bytes(storage_.data() + kGuard + from, room_ - from, kFillByte);
    }
    // The room's bytes, as far as the callee may have written them.
    std::string room() const {
        const auto* bytes = reinterpret_cast<const char*>(storage_.data() + kGuard);
        return std::string(bytes, bytes + room_ * sizeof(Unit));
    }

  private:
    static bool all_bytes(const Unit* units, std::size_t count, unsigned char byte) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(units);
        return std::all_of(bytes, bytes + count * sizeof(Unit),
                           [byte](unsigned char b) { return b == byte; });
    }
    void poison() {
        ASAN_POISON_MEMORY_REGION(storage_.data(), kGuard * sizeof(Unit));
        ASAN_POISON_MEMORY_REGION(data() + room_, kGuard * sizeof(Unit));
    }
    void unpoison() {
        ASAN_UNPOISON_MEMORY_REGION(storage_.data(), storage_.size() * sizeof(Unit));
    }

    std::size_t room_;
    std::vector<Unit> storage_;
};

}  // namespace test_support

#endif  // PCA_TESTS_GUARDED_BUFFER_H
