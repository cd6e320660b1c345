// The profile readers' file load and lookup, compiled once for the shared library,
// the commonapi tool and the tests.
#include <fcntl.h>
#include <locale.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "coding_conv.h"
#include "profile_internal.h"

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

FileBytes failed(Failure failure, int error, mode_t mode = 0) {
    FileBytes bytes;
    bytes.failure = failure;
    bytes.error = error;
    bytes.mode = mode;
    return bytes;
}

// A file rewritten in place (truncated, then written) while it is read shows it in
// its size or modification time; a read that saw neither change holds one version.
bool same_version(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

// Room for at least `wanted` bytes and a NUL, keeping the first `kept` bytes.
bool make_room(FileBytes& bytes, std::size_t& capacity, std::size_t wanted, std::size_t kept) {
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
Failure read_to_end(int fd, std::size_t guess, FileBytes& bytes, std::size_t& capacity,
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

std::size_t size_of(const struct stat& status) { return static_cast<std::size_t>(status.st_size); }

// Whether the file's size agrees with a reading of `read` bytes. Files of procfs
// and sysfs say 0 whatever they hold: for them the size tells nothing.
bool sized_as_read(const struct stat& status, std::size_t read) {
    return size_of(status) == read || status.st_size == 0;
}

// One reading of the whole file into bytes, and the file's state right after it.
Failure read_version(int fd, const struct stat& before, FileBytes& bytes, std::size_t& capacity,
                     struct stat& after, int& error) {
    if (before.st_size < 0 || static_cast<std::uintmax_t>(before.st_size) >= SIZE_MAX / 2) {
        return Failure::kTooLarge;
    }
    const Failure failure = read_to_end(fd, size_of(before), bytes, capacity, error);
    if (failure != Failure::kNone) {
        return failure;
    }
    if (::fstat(fd, &after) != 0) {
        error = errno;
        return Failure::kCannotRead;
    }
    return Failure::kNone;
}

// File times come from a coarse clock: two rewrites within one of its ticks leave
// the same time behind, and a reading torn between two versions of which the later
// has the earlier's size would pass for whole. Such a file (modified less than two
// ticks ago, or in the future) is read twice and taken only when both readings
// agree; any other file has not been written since its time was set.
bool changed_within_a_tick(const struct stat& status) {
    struct timespec now {}, tick {};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0 ||
        ::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) {
        return true;
    }
    constexpr long long kNanosecondsPerSecond = 1'000'000'000LL;
    const long long age = (static_cast<long long>(now.tv_sec) - status.st_mtim.tv_sec) *
                              kNanosecondsPerSecond +
                          (now.tv_nsec - status.st_mtim.tv_nsec);
    const long long window = 2 * (static_cast<long long>(tick.tv_sec) * kNanosecondsPerSecond +
                                  tick.tv_nsec);
    return age <= window;
}

// A file whose size or time changes during every read is read this often before
// it counts as one that cannot be read.
constexpr int kReadAttempts = 8;

// Before the next read of a file that changed while it was read: at once the
// first time, then after giving the writer the processor, then after a short
// sleep, so that a writer that rewrites the file in a loop gets to finish one
// version (a few milliseconds at the most, and only while the file changes).
void wait_before_reading_again(int attempt) {
    if (attempt == 1) {
        return;
    }
    if (attempt < 4) {
        ::sched_yield();
        return;
    }
    const struct timespec pause {0, 200'000L * (attempt - 3)};
    ::nanosleep(&pause, nullptr);
}

// No file of that name: the name as given is tried next.
bool missing(const FileBytes& bytes) {
    return bytes.failure == Failure::kCannotOpen &&
           (bytes.error == ENOENT || bytes.error == ENOTDIR);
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
int low_32_bits(long long value) {
    const auto bits = static_cast<std::uint32_t>(value);
    if (bits <= static_cast<std::uint32_t>(INT_MAX)) {
        return static_cast<int>(bits);
    }
    return static_cast<int>(bits - 0x80000000u) + INT_MIN;
}

// True when only blanks stand between the start of its line and `at`.
bool starts_line(const char* begin, const char* at) {
    while (at > begin && (at[-1] == ' ' || at[-1] == '\t')) {
        --at;
    }
    return at == begin || at[-1] == '\n' || at[-1] == '\r';
}

// SimpleIni takes a line that opens with "[" but has no "]" for the start of a
// section whose name runs on into the following lines, so the entries after it
// land in a made-up section. Turning such a "[" into ";" makes the line the
// comment that the file's authors expect it to be. Lines end at LF, CR or CRLF.
// The scan jumps from "[" to "[" (memchr) rather than walking every line: the
// profile is parsed right after, and this pass must cost next to nothing.
void comment_out_unclosed_sections(char* text, std::size_t size) {
    char* begin = text;
    char* const end = text + size;
    if (std::string_view(text, size).substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        begin += kByteOrderMark.size();  // the parser skips it before the first line
    }
    char* open = begin;
    while ((open = static_cast<char*>(
                std::memchr(open, '[', static_cast<std::size_t>(end - open)))) != nullptr) {
        if (!starts_line(begin, open)) {
            ++open;
            continue;
        }
        // text[size] is NUL, so the search ends within the buffer.
        char* const close = open + 1 + std::strcspn(open + 1, "]\r\n");
        if (*close != ']') {
            *open = ';';
        }
        open = close;  // no later "[" of this line starts it
    }
}

// A stored value as the number readers see it, scanned no further than they
// look: a view of Limit bytes is refused as too long.
template <std::size_t Limit>
std::string_view number_text(const char* value) {
    return {value, ::strnlen(value, Limit)};
}

}  // namespace

// The whole content of the regular file at path. The open never blocks (a FIFO
// would hang fopen until a writer came), and only regular files qualify, so a
// directory fails alike on every filesystem. A read during which the file
// changed is done again, so the bytes are those the file held at one moment.
FileBytes read_regular_file(const std::string& path) {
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
        struct stat after {};
        int error = 0;
        Failure failure = read_version(file.get(), before, bytes, capacity, after, error);
        if (failure != Failure::kNone) {
            return failed(failure, error);
        }
        bool whole = same_version(before, after) && sized_as_read(after, bytes.size);
        if (whole && changed_within_a_tick(after)) {
            FileBytes again;
            std::size_t again_capacity = 0;
            struct stat later {};
            failure = read_version(file.get(), after, again, again_capacity, later, error);
            if (failure != Failure::kNone) {
                return failed(failure, error);
            }
            whole = same_version(after, later) && again.size == bytes.size &&
                    std::memcmp(again.data.get(), bytes.data.get(), bytes.size) == 0;
        }
        if (whole) {
            return bytes;
        }
        if (attempt == kReadAttempts) {
            // Every reading may mix two versions: none is used, as none is surely
            // one that the file held.
            return failed(Failure::kCannotRead, EAGAIN);
        }
        wait_before_reading_again(attempt);
        if (::fstat(file.get(), &before) != 0) {
            return failed(Failure::kCannotRead, errno);
        }
    }
}

ProfileFile read_profile(const char* name) {
    std::optional<std::string> utf8 = coding_conv_ns::gbk_file_name_to_utf8(name);
    if (utf8) {
        FileBytes converted = read_regular_file(*utf8);
        if (!missing(converted)) {
            return {std::move(converted), *utf8, utf8};
        }
    }
    return {read_regular_file(name), name, std::move(utf8)};
}

LoadedProfile::LoadedProfile(const char* file_name)
    : parser_(/*is_utf8=*/false, /*multi_key=*/false, /*multi_line=*/false) {
    parser_.SetSpaces(true);
    parser_.SetQuotes(false);
    parser_.SetAllowKeyOnly(false);
    loaded_ = file_name != nullptr && load(file_name);
}

LoadedProfile::~LoadedProfile() = default;

const char* LoadedProfile::value(const char* section, const char* key, const char* fallback) const {
    if (!loaded_ || section == nullptr || key == nullptr) {
        return fallback;
    }
    return parser_.GetValue(section, key, fallback);
}

// A file that cannot be read in full, or is no regular file, is not loaded.
bool LoadedProfile::load(const char* file_name) {
    const FileBytes bytes = read_profile(file_name).bytes;
    if (bytes.failure != Failure::kNone) {
        return false;
    }
    if (bytes.size == 0) {
        return true;
    }
    comment_out_unclosed_sections(bytes.data.get(), bytes.size);
    return parser_.LoadData(bytes.data.get(), bytes.size) == SI_OK;
}

std::optional<int> integer_reading(std::string_view value) {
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
    // Read to 64 bits on every architecture (a long has 32 on some) before the
    // cut, so that a value beyond the int range wraps the same everywhere.
    char* end = nullptr;
    const long long number = ::strtoll_l(digits, &end, base, CLocale().get());
    if (*end != '\0') {
        return std::nullopt;
    }
    return low_32_bits(number);
}

std::optional<double> double_reading(std::string_view value) {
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

std::optional<int> integer_setting(const char* stored) {
    if (stored == nullptr || *stored == '\0') {
        return std::nullopt;
    }
    return integer_reading(number_text<kIntegerLimit>(stored));
}

std::optional<double> double_setting(const char* stored) {
    if (stored == nullptr || *stored == '\0') {
        return std::nullopt;
    }
    return double_reading(number_text<kDoubleLimit>(stored));
}

}  // namespace profile_internal
