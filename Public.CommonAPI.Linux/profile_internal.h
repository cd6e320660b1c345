// Reading the bytes of a profile file and the number readers' view of a value,
// for the profile readers and for the commonapi tool's linter, so that the linter
// loads exactly the files the readers load and reads numbers as they do. Header
// only and not installed; everything has internal linkage.
#ifndef PUBLIC_COMMONAPI_LINUX_PROFILE_INTERNAL_H
#define PUBLIC_COMMONAPI_LINUX_PROFILE_INTERNAL_H

#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "coding_conv.h"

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
    kCannotRead,  // a read failed: error holds errno
};

// A file's bytes with a NUL after the last one, so that they can be scanned as
// one C string (the parser itself stops at the first NUL too), or why there are
// none.
struct FileBytes {
    std::unique_ptr<char[]> data;  // size bytes and a NUL when read
    std::size_t size = 0;
    Failure failure = Failure::kNone;
    int error = 0;
    mode_t mode = 0;
};

inline FileBytes failed(Failure failure, int error, mode_t mode = 0) {
    FileBytes bytes;
    bytes.failure = failure;
    bytes.error = error;
    bytes.mode = mode;
    return bytes;
}

// A file rewritten in place (truncated, then written) while it is read shows it in
// its size or modification time; a read that saw neither change holds one version.
inline bool same_version(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

// Room for at least `wanted` bytes and a NUL, keeping the first `kept` bytes.
inline bool make_room(FileBytes& bytes, std::size_t& capacity, std::size_t wanted,
                      std::size_t kept) {
    if (wanted < capacity) {
        return true;
    }
    if (wanted >= SIZE_MAX / 2) {
        return false;
    }
    const std::size_t grown = wanted < 2 * capacity ? 2 * capacity : wanted + 1;
    std::unique_ptr<char[]> data(new (std::nothrow) char[grown]);
    if (!data) {
        return false;
    }
    if (kept > 0) {
        std::memcpy(data.get(), bytes.data.get(), kept);
    }
    bytes.data = std::move(data);
    capacity = grown;
    return true;
}

// Reads the file from its first byte to its end, however long it is by then (the
// size taken before is only a first guess at the room needed).
inline Failure read_to_end(int fd, std::size_t guess, FileBytes& bytes, std::size_t& capacity,
                           int& error) {
    std::size_t done = 0;
    for (;;) {
        // One byte of room beyond the guess, so that reaching the end needs no growth.
        if (!make_room(bytes, capacity, (done < guess ? guess : done) + 1, done)) {
            return Failure::kTooLarge;
        }
        const ssize_t got =
            ::pread(fd, bytes.data.get() + done, capacity - 1 - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            return Failure::kCannotRead;
        }
        if (got == 0) {
            bytes.size = done;
            bytes.data[done] = '\0';
            return Failure::kNone;
        }
        done += static_cast<std::size_t>(got);
    }
}

// A file whose size or time changes during every read is read this often, and
// its last read is used.
constexpr int kReadAttempts = 4;

// The whole content of the regular file at path. The open never blocks (a FIFO
// would hang fopen until a writer came), and only regular files qualify, so a
// directory fails alike on every filesystem. A read during which the file
// changed is done again, so the bytes are those the file held at one moment.
inline FileBytes read_regular_file(const std::string& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat before {};
    if (file.get() < 0 || ::fstat(file.get(), &before) != 0) {
        return failed(Failure::kCannotOpen, errno);
    }
    if (!S_ISREG(before.st_mode)) {
        return failed(Failure::kNotRegular, 0, before.st_mode);
    }
    FileBytes bytes;
    std::size_t capacity = 0;
    for (int attempt = 1;; ++attempt) {
        if (before.st_size < 0 || static_cast<std::uintmax_t>(before.st_size) >= SIZE_MAX / 2) {
            return failed(Failure::kTooLarge, 0);
        }
        int error = 0;
        const auto guess = static_cast<std::size_t>(before.st_size);
        const Failure failure = read_to_end(file.get(), guess, bytes, capacity, error);
        if (failure != Failure::kNone) {
            return failed(failure, error);
        }
        struct stat after {};
        if (::fstat(file.get(), &after) != 0) {
            return failed(Failure::kCannotRead, errno);
        }
        const bool whole = same_version(before, after) &&
                           static_cast<std::uintmax_t>(after.st_size) == bytes.size;
        if (whole || attempt == kReadAttempts) {
            return bytes;
        }
        before = after;
    }
}

// The file that the profile readers load for the name a caller gave, the name
// under which it was opened, and the UTF-8 form of a GBK name, looked for first.
struct ProfileFile {
    FileBytes bytes;
    std::string opened_as;
    std::optional<std::string> utf8_form;
};

// No file of that name: the name as given is tried next.
inline bool missing(const FileBytes& bytes) {
    return bytes.failure == Failure::kCannotOpen &&
           (bytes.error == ENOENT || bytes.error == ENOTDIR);
}

// A name in GBK is looked for under its UTF-8 form, then, when no file has that
// name, as given; any other name only as given, byte for byte.
// \throws boost::locale::conv::invalid_charset_error when a GBK name meets no
// GBK converter.
inline ProfileFile read_profile(const char* name) {
    std::optional<std::string> utf8 = coding_conv_ns::gbk_file_name_to_utf8(name);
    if (utf8) {
        FileBytes converted = read_regular_file(*utf8);
        if (!missing(converted)) {
            return {std::move(converted), *utf8, utf8};
        }
    }
    return {read_regular_file(name), name, std::move(utf8)};
}

// The C locale for the number readers, made for one call and freed with it:
// profiles are data, not text in the host program's language, so "350.5" is a
// number whatever locale the program set. (glibc hands out its built-in C locale
// for this without allocating.)
class CLocale {
  public:
    CLocale() : locale_(::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {
        if (locale_ == static_cast<locale_t>(nullptr)) {
            throw std::bad_alloc();
        }
    }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;
    ~CLocale() { ::freelocale(locale_); }
    locale_t get() const { return locale_; }

  private:
    locale_t locale_;
};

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
    const long number = ::strtol_l(digits, &end, base, CLocale().get());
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
    const double number = ::strtod_l(cleaned.data(), &end, CLocale().get());
    if (*end != '\0') {
        return std::nullopt;
    }
    return number;
}

}  // namespace
}  // namespace profile_internal

#endif  // PUBLIC_COMMONAPI_LINUX_PROFILE_INTERNAL_H
