// Reading the bytes of a profile file and the number readers' view of a value,
// for the profile readers and for the commonapi tool's linter, so that the linter
// loads exactly the files the readers load and reads numbers as they do. Header
// only and not installed; everything has internal linkage.
#ifndef PUBLIC_COMMONAPI_LINUX_PROFILE_INTERNAL_H
#define PUBLIC_COMMONAPI_LINUX_PROFILE_INTERNAL_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace profile_internal {
namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// Why a file was not read.
enum class Failure {
    kNone,
    kCannotOpen,  // open or fstat failed: error holds errno
    kNotRegular,  // mode holds the file's type
    kTooLarge,    // no copy of it can be allocated
    kCannotRead,  // a read failed (error holds errno) or the file shrank (error 0)
};

// A file's bytes with a NUL after the last one, so that they can be scanned as
// one C string (the parser itself stops at the first NUL too), or why there are
// none.
struct FileBytes {
    std::unique_ptr<char[]> data;  // null for an empty file
    std::size_t size = 0;
    Failure failure = Failure::kNone;
    int error = 0;
    mode_t mode = 0;
};

// Reads exactly size bytes; errno 0 when the file shrank since it was sized.
inline bool read_fully(int fd, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0) {
            errno = 0;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

inline FileBytes failed(Failure failure, int error, mode_t mode = 0) {
    FileBytes bytes;
    bytes.failure = failure;
    bytes.error = error;
    bytes.mode = mode;
    return bytes;
}

// The whole content of the regular file at path. The open never blocks (a FIFO
// would hang fopen until a writer came), and only regular files qualify, so a
// directory fails alike on every filesystem.
inline FileBytes read_regular_file(const std::string& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
        return failed(Failure::kCannotOpen, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return failed(Failure::kNotRegular, 0, status.st_mode);
    }
    if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) >= SIZE_MAX) {
        return failed(Failure::kTooLarge, 0);
    }
    FileBytes bytes;
    bytes.size = static_cast<std::size_t>(status.st_size);
    if (bytes.size == 0) {
        return bytes;  // an empty file loads as an empty document
    }
    bytes.data.reset(new (std::nothrow) char[bytes.size + 1]);
    if (!bytes.data) {
        return failed(Failure::kTooLarge, 0);
    }
    if (!read_fully(file.get(), bytes.data.get(), bytes.size)) {
        return failed(Failure::kCannotRead, errno);
    }
    bytes.data[bytes.size] = '\0';
    return bytes;
}

// The number readers refuse a value of this many bytes or more, blanks included.
constexpr std::size_t kIntegerLimit = 128;
constexpr std::size_t kDoubleLimit = 64;

// Copies value into cleaned without its spaces and tabs, up to its first ";" or
// "#". False, leaving cleaned unused, when value holds Limit bytes or more.
template <std::size_t Limit>
bool clean_number(std::string_view value, std::array<char, Limit>& cleaned) {
    if (value.size() >= Limit) {
        return false;
    }
    std::size_t out = 0;
    for (const char c : value.substr(0, value.find_first_of(";#"))) {
        if (c != ' ' && c != '\t') {
            cleaned[out++] = c;
        }
    }
    cleaned[out] = '\0';
    return true;
}

// The low 32 bits of value, read as a two's-complement int.
inline int low_32_bits(long value) {
    const auto bits = static_cast<std::uint32_t>(value);
    if (bits <= static_cast<std::uint32_t>(INT_MAX)) {
        return static_cast<int>(bits);
    }
    return static_cast<int>(bits - 0x80000000u) + INT_MIN;
}

// What GetPrivateProfileInt reads in value: decimal, or hexadecimal after
// "0x"/"0X", cut to its low 32 bits; nothing when the value is too long, "0x"
// stands alone, or strtol stops before the end. An empty cleaned text is 0.
inline std::optional<int> integer_reading(std::string_view value) {
    std::array<char, kIntegerLimit> cleaned;
    if (!clean_number(value, cleaned)) {
        return std::nullopt;
    }
    const char* digits = cleaned.data();
    int base = 10;
    if (cleaned[0] == '0' && (cleaned[1] == 'x' || cleaned[1] == 'X')) {
        digits += 2;
        base = 16;
        if (*digits == '\0') {
            return std::nullopt;
        }
    }
    char* end = nullptr;
    const long number = std::strtol(digits, &end, base);
    if (*end != '\0') {
        return std::nullopt;
    }
    return low_32_bits(number);
}

// What ReadCfg_Double reads in value; nothing when the value is too long or
// strtod stops before the end.
inline std::optional<double> double_reading(std::string_view value) {
    std::array<char, kDoubleLimit> cleaned;
    if (!clean_number(value, cleaned)) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double number = std::strtod(cleaned.data(), &end);
    if (*end != '\0') {
        return std::nullopt;
    }
    return number;
}

}  // namespace
}  // namespace profile_internal

#endif  // PUBLIC_COMMONAPI_LINUX_PROFILE_INTERNAL_H
