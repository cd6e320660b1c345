// The profile readers' file load and lookup, compiled once for the shared library,
// the commonapi tool and the tests.
#include "profile_load.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <locale.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "gbk_pieces.h"

namespace profile_internal {
namespace {

using Clock = std::chrono::steady_clock;

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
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

// A regular file opened for reading, and its state at the open; or why not.
struct OpenedFile {
    FileDescriptor file{-1};
    struct stat status {};
    Failure failure = Failure::kNone;
    int error = 0;
};

// The open never blocks (a FIFO would hang fopen until a writer came), and only
// regular files qualify, so a directory fails alike on every filesystem.
OpenedFile open_regular_file(const std::string& path) {
    OpenedFile opened{FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))};
    if (opened.file.get() < 0 || ::fstat(opened.file.get(), &opened.status) != 0) {
        opened.failure = Failure::kCannotOpen;
        opened.error = errno;
    } else if (!S_ISREG(opened.status.st_mode)) {
        opened.failure = Failure::kNotRegular;
    }
    return opened;
}

// A file rewritten in place (truncated, then written) while it is read shows it in
// its size or modification time; a read that saw neither change holds one version.
bool same_version(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

std::size_t size_of(const struct stat& status) { return static_cast<std::size_t>(status.st_size); }

bool too_large(const struct stat& status) {
    return status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) >= SIZE_MAX / 2;
}

// Whether the file lies on a file system whose sizes do not tell a file's length:
// procfs, cgroupfs, debugfs and tracefs say 0, sysfs and securityfs 4096 (a page),
// whatever a file holds. Anywhere else a size that disagrees with a reading tells
// of a writer, a truncating one included (a reading begun before the truncation
// and ended after it holds the start of one version and the end of the file).
bool size_tells_nothing(int fd) {
    struct statfs file_system {};
    if (::fstatfs(fd, &file_system) != 0) {
        return false;
    }
    switch (file_system.f_type) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
            return true;
        default:
            return false;
    }
}

// Reads the file from offset `from` into data[0, room) until its end or until the
// room is full; got tells how much came.
Failure read_span(int fd, std::size_t from, char* data, std::size_t room, std::size_t& got,
                  int& error) {
    got = 0;
    while (got < room) {
        const ssize_t count = ::pread(fd, data + got, room - got, static_cast<off_t>(from + got));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            error = errno;
            return Failure::kCannotRead;
        }
        if (count == 0) {
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    return Failure::kNone;
}

// Whether the file ends at offset `end`: nothing can be read there.
Failure ends_at(int fd, std::size_t end, bool& ends, int& error) {
    char probe = 0;
    std::size_t got = 0;
    const Failure failure = read_span(fd, end, &probe, 1, got, error);
    ends = got == 0;
    return failure;
}

// Whether reading the file again from `from` gives data[0, size) and then its
// end. Compared piece by piece, so the second reading needs no copy of the file.
Failure reads_again_alike(int fd, std::size_t from, const char* data, std::size_t size, bool& alike,
                          int& error) {
    std::array<char, 16384> piece;
    for (std::size_t done = 0; done < size;) {
        const std::size_t wanted = std::min(piece.size(), size - done);
        std::size_t got = 0;
        const Failure failure = read_span(fd, from + done, piece.data(), wanted, got, error);
        if (failure != Failure::kNone) {
            return failure;
        }
        if (got != wanted || std::memcmp(piece.data(), data + done, got) != 0) {
            alike = false;
            return Failure::kNone;
        }
        done += got;
    }
    return ends_at(fd, from + size, alike, error);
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
        std::size_t got = 0;
        const Failure failure =
            read_span(fd, done, bytes.data.get() + done, capacity - 1 - done, got, error);
        if (failure != Failure::kNone) {
            return failure;
        }
        done += got;
        if (done < capacity - 1) {
            bytes.size = done;
            bytes.data[done] = '\0';
            return Failure::kNone;
        }
    }
}

constexpr long long kNanosecondsPerSecond = 1'000'000'000LL;

long long nanoseconds(const struct timespec& time) {
    return static_cast<long long>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

// File times come from a coarse clock: two rewrites within one of its steps leave
// the same time behind, and a reading torn between two versions of which the later
// has the earlier's size would pass for whole. A time without a sub-second part
// comes from a file system that keeps whole seconds (ext3, ext4 with small inodes,
// some NFS) or two of them (FAT); any other time steps with the kernel's coarse
// clock. Such a file, modified less than one step and two ticks ago (or in the
// future), is read twice and taken only when both readings agree; any other file
// has not been written since its time was set.
bool written_lately(int fd, const struct stat& status) {
    struct timespec now {
    }, tick{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0 ||
        ::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) {
        return true;
    }
    long long window = 2 * nanoseconds(tick);
    if (status.st_mtim.tv_nsec == 0) {
        struct statfs file_system {};
        const bool fat =
            ::fstatfs(fd, &file_system) == 0 && file_system.f_type == MSDOS_SUPER_MAGIC;
        window += (fat ? 2 : 1) * kNanosecondsPerSecond;
    }
    return nanoseconds(now) - nanoseconds(status.st_mtim) <= window;
}

// Whether data[0, size), read from offset `from` to the file's end after the file
// stood as `before`, holds one version of it. A reading of a file written lately
// counts only when the next reading gives the same bytes, and so does one whose
// length the size does not confirm, where sizes tell nothing (a procfs file, which
// says 0, is taken at once when it is not young, as it has no other state).
Failure judge_reading(int fd, const struct stat& before, const char* data, std::size_t from,
                      std::size_t size, bool& whole, int& error) {
    struct stat after {};
    if (::fstat(fd, &after) != 0) {
        error = errno;
        return Failure::kCannotRead;
    }
    whole = same_version(before, after);
    if (!whole) {
        return Failure::kNone;
    }
    const bool sized = size_of(after) == from + size;
    const bool sizeless = !sized && size_tells_nothing(fd);
    if (!sized && !sizeless) {
        whole = false;
        return Failure::kNone;
    }
    if ((sized || (sizeless && after.st_size == 0)) && !written_lately(fd, after)) {
        return Failure::kNone;
    }
    const Failure failure = reads_again_alike(fd, from, data, size, whole, error);
    if (failure != Failure::kNone || !whole) {
        return failure;
    }
    struct stat later {};
    if (::fstat(fd, &later) != 0) {
        error = errno;
        return Failure::kCannotRead;
    }
    whole = same_version(after, later);
    return Failure::kNone;
}

// Before the next reading of a file that changed while it was read: at once the
// first time, then after giving the writer the processor, then after sleeps that
// double from a quarter of a millisecond to 1 ms, none past the deadline, so that
// a writer that rewrites the file in a loop gets to finish one version.
void wait_before_reading_again(int retry, Clock::time_point deadline) {
    if (retry == 0) {
        return;
    }
    if (retry == 1) {
        ::sched_yield();
        return;
    }
    constexpr int kLongestPauseStep = 2;  // 0.25 ms << 2 = 1 ms
    const Clock::duration pause = std::min<Clock::duration>(
        std::chrono::microseconds(250LL << std::min(retry - 2, kLongestPauseStep)),
        deadline - Clock::now());
    if (pause > Clock::duration::zero()) {
        std::this_thread::sleep_for(pause);
    }
}

// Runs attempt(state before, whole) until one reading is whole, a reading fails,
// or the re-reading time is over (EAGAIN): every reading may then mix two
// versions, and none is used, as none is surely one that the file held.
template <class Attempt>
Failure read_until_whole(int fd, struct stat before, Attempt attempt, int& error) {
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(kRereadMilliseconds);
    for (int retry = 0;; ++retry) {
        bool whole = false;
        const Failure failure = attempt(before, whole);
        if (failure != Failure::kNone || whole) {
            return failure;
        }
        if (Clock::now() >= deadline) {
            error = EAGAIN;
            return Failure::kCannotRead;
        }
        wait_before_reading_again(retry, deadline);
        if (::fstat(fd, &before) != 0) {
            error = errno;
            return Failure::kCannotRead;
        }
    }
}

// The whole content of an opened regular file, read into a buffer of the call.
FileBytes read_opened_file(const OpenedFile& opened) {
    const int fd = opened.file.get();
    FileBytes bytes;
    std::size_t capacity = 0;
    int error = 0;
    const Failure failure = read_until_whole(
        fd, opened.status,
        [&](const struct stat& before, bool& whole) {
            if (too_large(before)) {
                return Failure::kTooLarge;
            }
            const Failure read = read_to_end(fd, size_of(before), bytes, capacity, error);
            if (read != Failure::kNone) {
                return read;
            }
            return judge_reading(fd, before, bytes.data.get(), 0, bytes.size, whole, error);
        },
        error);
    if (failure != Failure::kNone) {
        return failed(failure, error);
    }
    return bytes;
}

// No file of that name: the name as given is tried next.
bool missing(const OpenedFile& opened) {
    return opened.failure == Failure::kCannotOpen &&
           (opened.error == ENOENT || opened.error == ENOTDIR);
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
// profile is parsed right after, and this pass must cost next to nothing. text
// follows the byte order mark, if any, and text[size] is NUL.
void comment_out_unclosed_sections(char* text, std::size_t size) {
    char* const begin = text;
    char* const end = text + size;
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

// The length of the byte order mark that bytes begin with: the parser skips it
// before the first line.
std::size_t mark_length(const char* bytes, std::size_t size) {
    return std::string_view(bytes, size).substr(0, kByteOrderMark.size()) == kByteOrderMark
               ? kByteOrderMark.size()
               : 0;
}

// The file that the readers load for name, opened.
struct OpenedProfile {
    OpenedFile file;
    std::string opened_as;
    std::optional<std::string> utf8_form;
};

OpenedProfile open_profile(const char* name) {
    std::optional<std::string> utf8 = gbk_pieces::gbk_file_name_to_utf8(name);
    if (utf8) {
        OpenedFile converted = open_regular_file(*utf8);
        if (!missing(converted)) {
            return {std::move(converted), *utf8, std::move(utf8)};
        }
    }
    return {open_regular_file(name), name, std::move(utf8)};
}

// One reading of a file straight into the parser's buffer, as the converter of
// the load makes it: the file's bytes from `from` (after its byte order mark) on.
// The file's state is taken right before the reading, after the parser has made
// its buffer ready, so that a reading spans as little of a writer's time as it
// can; the buffer has some room beyond the size taken before, so that a file that
// grows meanwhile (an appender) still fits. The parser made the buffer all NUL,
// and stops at the first NUL, the one after the bytes read.
struct InPlaceReading {
    int fd;
    std::size_t from;
    bool whole = false;
    Failure failure = Failure::kNone;
    int error = 0;
};

bool fill_in_place(InPlaceReading& reading, char* output, std::size_t room) {
    struct stat before {};
    if (::fstat(reading.fd, &before) != 0) {
        reading.failure = Failure::kCannotRead;
        reading.error = errno;
        return false;
    }
    std::size_t got = 0;
    reading.failure = read_span(reading.fd, reading.from, output, room, got, reading.error);
    if (reading.failure != Failure::kNone || got == room) {
        return false;  // a file longer than the room is read again at its new size
    }
    if (reading.from != 0) {
        char mark[kByteOrderMark.size()];
        std::size_t marked = 0;
        reading.failure = read_span(reading.fd, 0, mark, sizeof mark, marked, reading.error);
        if (reading.failure != Failure::kNone || mark_length(mark, marked) != sizeof mark) {
            return false;
        }
    }
    reading.failure =
        judge_reading(reading.fd, before, output, reading.from, got, reading.whole, reading.error);
    if (reading.failure != Failure::kNone || !reading.whole) {
        return false;
    }
    comment_out_unclosed_sections(output, got);
    return true;
}

// The room for a reading in place beyond the size taken before it.
std::size_t room_to_grow(std::size_t size) { return (std::size_t{64} << 10) + size / 64; }

}  // namespace

FileBytes read_regular_file(const std::string& path) {
    const OpenedFile opened = open_regular_file(path);
    if (opened.failure != Failure::kNone) {
        return failed(opened.failure, opened.error, opened.status.st_mode);
    }
    return read_opened_file(opened);
}

ProfileFile read_profile(const char* name) {
    const OpenedProfile profile = open_profile(name);
    const OpenedFile& opened = profile.file;
    FileBytes bytes = opened.failure != Failure::kNone
                          ? failed(opened.failure, opened.error, opened.status.st_mode)
                          : read_opened_file(opened);
    return {std::move(bytes), profile.opened_as, profile.utf8_form};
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
    const OpenedProfile profile = open_profile(file_name);
    const OpenedFile& opened = profile.file;
    if (opened.failure != Failure::kNone) {
        return false;
    }
    if (!too_large(opened.status) && size_of(opened.status) >= kParsedInPlaceFrom) {
        return parse_in_place(opened.file.get(), opened.status);
    }
    FileBytes bytes = read_opened_file(opened);
    return bytes.failure == Failure::kNone && parse(bytes.data.get(), bytes.size);
}

// Parses bytes[0, size), followed by a NUL, mending them first.
bool LoadedProfile::parse(char* bytes, std::size_t size) {
    const std::size_t mark = mark_length(bytes, size);
    if (mark != 0) {
        parser_.SetUnicode();
    }
    char* const text = bytes + mark;
    comment_out_unclosed_sections(text, size - mark);
    ParseSource source;
    source.context = text;
    source.fill = [](void* context, char* output, std::size_t length) {
        std::memcpy(output, context, length);
        return true;
    };
    return parser_.LoadData(reinterpret_cast<const char*>(&source), size - mark) == SI_OK;
}

// Reads the file into the buffer that the parser allocates for it, and parses it
// there; a reading that did not hold one version is dropped with the buffer.
bool LoadedProfile::parse_in_place(int fd, const struct stat& status) {
    int error = 0;
    const Failure failure = read_until_whole(
        fd, status,
        [&](const struct stat& before, bool& whole) {
            parser_.Reset();
            char head[kByteOrderMark.size()];
            std::size_t got = 0;
            const Failure read = read_span(fd, 0, head, sizeof head, got, error);
            if (read != Failure::kNone) {
                return read;
            }
            const std::size_t mark = std::min(mark_length(head, got), size_of(before));
            if (mark != 0) {
                parser_.SetUnicode();
            }
            InPlaceReading reading{fd, mark};
            ParseSource source;
            source.context = &reading;
            source.fill = [](void* context, char* output, std::size_t size) {
                return fill_in_place(*static_cast<InPlaceReading*>(context), output, size);
            };
            if (too_large(before)) {
                return Failure::kTooLarge;
            }
            const std::size_t room = size_of(before) - mark + room_to_grow(size_of(before));
            const SI_Error result = parser_.LoadData(reinterpret_cast<const char*>(&source), room);
            if (reading.failure != Failure::kNone) {
                error = reading.error;
                return reading.failure;
            }
            whole = result == SI_OK;
            return result == SI_NOMEM ? Failure::kTooLarge : Failure::kNone;
        },
        error);
    return failure == Failure::kNone;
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
