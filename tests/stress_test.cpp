// Sixteen threads at once call every exported function many times, each with
// inputs of its own, all of them reading one profile file and creating one
// directory tree. Every result must equal what the same inputs gave in a single
// thread before; clock readings, which never repeat, must lie between readings of
// the standard library's clock taken just before and just after the call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ConvertUTF.h"
#include "public_common.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// The thread number t runs from 0 to 15, and the inputs lean on that range: 'a' + t stays a letter
// (up to p), t * 13 in bit_calls stays within a byte (at most 195), and the characters runs builds
// from 0xC0 + t + i stay two bytes long in UTF-8.
constexpr int kThreads = 16;
// Each thread makes this many passes after the single-threaded one, so a debug line is expected 1
// + kRounds = 26 times per thread number.
constexpr int kRounds = 25;

// One line per call: what was called and what came back.
using Results = std::vector<std::string>;

// Two digits per byte, the high half first, so 0x4A gives "4A". Results kept this way stay on one
// printable line even when the bytes are NULs, line ends or broken text.
std::string hex(const void* data, std::size_t bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

std::string hex(const std::string& text) { return hex(text.data(), text.size()); }

// Every piece is followed by a comma, so that empty pieces can be counted: no pieces give "[]",
// one empty piece "[,]", and "a" with an empty piece "[61,,]".
std::string joined(const std::vector<std::string>& pieces) {
    std::string out = "[";
    for (const std::string& piece : pieces) out += hex(piece) + ",";
    return out + "]";
}

// ---------------------------------------------------------------------------
// What every thread shares: a profile file, named in GBK, and a folder in which
// they all create directories.

constexpr char kProfileUtf8Name[] = "\xE9\x85\x8D\xE7\xBD\xAE.ini";  // 配置.ini
// The file is created under the UTF-8 name alone. A call given this spelling finds it only if the
// name is converted on the way to the file system; otherwise it gets the defaults, which the check
// for port 8003 at the end of the test would notice.
constexpr char kProfileGbkName[] = "\xC5\xE4\xD6\xC3.ini";           // the same in GBK

std::string thread_section(int thread) { return "thread " + std::to_string(thread); }

// Builds one common section and one section per thread, whose values differ by thread, so that a
// value read from another thread's section shows as a mismatch. Thread 3 has port 8003 and a
// "long" value of 1100 letters d. Some values carry a trailing "; ..." part or a 0x prefix to give
// the readers more to parse.
std::string profile_text() {
    std::string text = "; read by every thread at once\n[common]\ngreeting = hello\ncount = 0x10\n";
    for (int t = 0; t < kThreads; ++t) {
        text += "[" + thread_section(t) + "]\n";
        text += "name = train " + std::to_string(t) + "\n";
        text += "port = " + std::to_string(8000 + t) + " ; web\n";
        text += "flag = " + std::to_string(t % 2) + "\n";
        text += "speed = " + std::to_string(t) + ".25 ; km\n";
        text += "long = " + std::string(1100, static_cast<char>('a' + t)) + "\n";
    }
    return text;
}

// Owns a new temporary folder holding the profile, the directory tree and the captured output, and
// removes it all on destruction. It has to outlive the threads and the reading of the captured
// output. After construction it is only read, so the threads share it without a lock.
class SharedFiles {
  public:
    SharedFiles() {
        // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
        // folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "stress_test.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        // The stream is a temporary, closed at the end of this statement, so the whole text has
        // been handed to the file before any caller can read it.
        std::ofstream(root_ / kProfileUtf8Name, std::ios::binary) << profile_text();
    }
    SharedFiles(const SharedFiles&) = delete;
    SharedFiles& operator=(const SharedFiles&) = delete;
    ~SharedFiles() {
        // The overload taking an error code reports a failed removal there instead of throwing,
        // which in a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string gbk_profile() const { return (root_ / kProfileGbkName).string(); }
    std::string utf8_profile() const { return (root_ / kProfileUtf8Name).string(); }
    std::string missing_profile() const { return (root_ / "missing.ini").string(); }
    std::string tree() const { return (root_ / "tree").string(); }
    fs::path captured_stdout() const { return root_ / "stdout.txt"; }

  private:
    fs::path root_;
};

// ---------------------------------------------------------------------------
// Buffers with guard bytes after the room the callee is told about.

constexpr std::size_t kGuard = 8;
constexpr char kGuardByte = '#';

// The buffer must hold at least room bytes, followed by the guard. With room 0 the check starts at
// the first byte, so it then proves that nothing at all was written.
std::string guard_state(const std::vector<char>& buffer, std::size_t room) {
    const bool intact = std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(room),
                                    buffer.end(), [](char c) { return c == kGuardByte; });
    return intact ? "guard intact" : "GUARD OVERWRITTEN";
}

// ---------------------------------------------------------------------------
// The calls, family by family. Each appends its results to `out`.

void charset_calls(int t, Results& out) {
    const std::string n = std::to_string(t);
    // Plain ASCII, GBK, UTF-8 of two to four bytes a character, and a stray 0xFF. Each text goes
    // through both converters, so each also gets input in the wrong encoding; the result only has
    // to repeat. The literal with 0xFF is split before the B because B is a hex digit and would
    // otherwise be read as part of the escape.
    const std::vector<std::string> texts = {
        "abc" + n,
        "\xD6\xD0\xCE\xC4" + n,
        "\xE4\xB8\xAD\xE6\x96\x87" + n,
        "A\xFF"
        "B" +
            n,
        "\xC3\xA9" + n,
        "\xE2\x98\x83" + n + "\xF0\x9F\x98\x80",
    };
    for (const std::string& text : texts) {
        out.push_back("GBK2UTF8 " + hex(text) + " " + hex(GBK2UTF8(text.c_str())));
        out.push_back("UTF8_2_GBK " + hex(text) + " " + hex(UTF8_2_GBK(text.c_str())));
    }
}

template <typename From, typename To>
using Converter = UtfConvStatus (*)(const From**, const From*, To**, To*, UtfConvMode);

// Converts source into `room` units of target (guard units after them) and
// describes the status, how far both cursors moved and what was written.
template <typename From, typename To>
std::string convert(const char* name, Converter<From, To> converter,
                    const std::vector<From>& source, std::size_t room, UtfConvMode mode,
                    std::vector<To>* written = nullptr) {
    // The cast cuts the pattern to the unit's width: 0x5A for bytes, 0x5A5A for 16-bit units. The
    // room itself is filled with it too, but only the units past the room are checked.
    const To guard = static_cast<To>(0x5A5A5A5A);
    std::vector<To> target(room + kGuard, guard);
    const From* source_cursor = source.data();
    To* target_cursor = target.data();
    const UtfConvStatus status = converter(&source_cursor, source.data() + source.size(),
                                           &target_cursor, target.data() + room, mode);
    const auto consumed = source_cursor - source.data();
    const auto produced = target_cursor - target.data();
    const bool guard_intact = std::all_of(target.begin() + static_cast<std::ptrdiff_t>(room),
                                          target.end(), [guard](To unit) { return unit == guard; });
    // Only the units up to the moved cursor are handed on. When the converter stops early, the
    // caller gets the part produced so far, and the later conversions work on that shorter text.
    if (written != nullptr) written->assign(target.data(), target_cursor);
    return std::string(name) + " mode " + std::to_string(mode) + " room " + std::to_string(room) +
           ": status " + std::to_string(status) + " read " + std::to_string(consumed) + " wrote " +
           std::to_string(produced) + " " +
           hex(target.data(), static_cast<std::size_t>(produced) * sizeof(To)) +
           (guard_intact ? "" : " GUARD OVERWRITTEN");
}

// Runs of ASCII, of two-byte and of Chinese characters, which the converters
// take on paths of their own.
std::vector<std::uint32_t> runs(int t) {
    // One hundred values: 40 printable ASCII characters, whose start shifts with t and wraps
    // within 0x20 to 0x7E, then 20 from 0x4E00 up, 20 that take two bytes in UTF-8, and 20 ASCII
    // letters. The changes of kind make a converter leave one run and enter the next.
    std::vector<std::uint32_t> values;
    for (int i = 0; i < 40; ++i) values.push_back(static_cast<std::uint32_t>(0x20 + (t + i) % 95));
    for (int i = 0; i < 20; ++i) values.push_back(static_cast<std::uint32_t>(0x4E00 + t * 50 + i));
    for (int i = 0; i < 20; ++i) values.push_back(static_cast<std::uint32_t>(0xC0 + t + i));
    for (int i = 0; i < 20; ++i) values.push_back(static_cast<std::uint32_t>(0x41 + i));
    return values;
}

// Forty values, about half of them drawn from a palette of values at the edges of the encoding
// lengths, the surrogate ranges and the Unicode range, the others random below 0x110000. With
// legal_only set, surrogates and values above 0x10FFFF are dropped and drawn again; without it
// they are dropped only while fewer than eight values are held.
std::vector<std::uint32_t> code_points(int t, bool legal_only) {
    static const std::uint32_t kPalette[] = {0x41,    0x7F,     0x80,     0x7FF,     0x800,  0xFFFF,
                                             0x10000, 0x10FFFF, 0x4E2D,   0x1F600,   0xD800, 0xDBFF,
                                             0xDC00,  0xDFFF,   0x110000, 0xFFFFFFFF};
    // The seed depends on t alone, so each pass of a thread draws the same values as the
    // single-threaded pass did. A random seed would make the results impossible to compare.
    std::mt19937 random(static_cast<unsigned>(1000 + t));
    std::vector<std::uint32_t> values;
    while (values.size() < 40) {
        const std::uint32_t value =
            random() % 2 != 0 ? kPalette[random() % std::size(kPalette)] : random() % 0x110000;
        const bool legal = value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        // Legal values first, so that a strict conversion stops part of the way in.
        if (legal || (!legal_only && values.size() >= 8)) values.push_back(value);
    }
    return values;
}

// Kind 0 is legal values only, kind 1 may hold illegal ones, and kind 2 is the runs. The two calls
// that fill utf16 and utf8 must come before the conversions that read them. Most conversions run
// twice: once with room for the longest possible output, such as two UTF-16 units or four UTF-8
// bytes per value, and once with less room, so that the target can run out midway.
[[maybe_unused]] void transcoder_calls(int t, Results& out) {
    for (const UtfConvMode mode : {utfStrict, utfLenient}) {
        for (const int kind : {0, 1, 2}) {
            const std::vector<std::uint32_t> utf32 =
                kind == 2 ? runs(t) : code_points(t, kind == 0);
            std::vector<std::uint16_t> utf16;
            std::vector<std::uint8_t> utf8;
            std::vector<std::uint32_t> back32;
            out.push_back(
                convert("32to16", ConvertUTF32toUTF16, utf32, 2 * utf32.size(), mode, &utf16));
            out.push_back(convert("32to16", ConvertUTF32toUTF16, utf32, utf32.size() / 2, mode));
            out.push_back(
                convert("32to8", ConvertUTF32toUTF8, utf32, 4 * utf32.size(), mode, &utf8));
            out.push_back(convert("32to8", ConvertUTF32toUTF8, utf32, utf32.size(), mode));
            out.push_back(convert("16to32", ConvertUTF16toUTF32, utf16, utf16.size(), mode));
            out.push_back(convert("16to32", ConvertUTF16toUTF32, utf16, utf16.size() / 3, mode));
            out.push_back(convert("16to8", ConvertUTF16toUTF8, utf16, 3 * utf16.size(), mode));
            out.push_back(convert("16to8", ConvertUTF16toUTF8, utf16, utf16.size(), mode));
            out.push_back(convert("8to16", ConvertUTF8toUTF16, utf8, utf8.size(), mode));
            out.push_back(convert("8to16", ConvertUTF8toUTF16, utf8, utf8.size() / 4, mode));
            out.push_back(convert("8to32", ConvertUTF8toUTF32, utf8, utf8.size(), mode, &back32));
            out.push_back(convert("8to32", ConvertUTF8toUTF32, utf8, utf8.size() / 4, mode));
            std::string legal;
            // Asks at every byte, not only at the first byte of a character, so continuation bytes
            // are tried as opening bytes too. The last positions leave fewer bytes than a long
            // sequence needs.
            for (std::size_t i = 0; i < utf8.size(); ++i) {
                legal +=
                    isLegalUTF8Sequence(utf8.data() + i, utf8.data() + utf8.size()) ? '1' : '0';
            }
            out.push_back("isLegalUTF8Sequence " + legal);
        }
    }
}

void profile_calls(int t, const SharedFiles& files, Results& out) {
    const std::string section = thread_section(t);
    const std::string gbk_name = files.gbk_profile();
    const std::string missing = files.missing_profile();
    // The buffer is filled with '#' beforehand and searched for the NUL within size only. If no
    // NUL was written there, the whole room goes into the result, and the '#' bytes show which
    // part was left untouched.
    auto read = [&out](const char* name, const char* section_name, const char* key,
                       const char* default_value, int size, const std::string& file) {
        std::vector<char> buffer(static_cast<std::size_t>(size) + kGuard, kGuardByte);
        const int length = GetPrivateProfileString(section_name, key, default_value, buffer.data(),
                                                   size, file.c_str());
        const auto text_end = std::find(buffer.begin(), buffer.begin() + size, '\0');
        out.push_back(std::string("GetPrivateProfileString ") + name + " size " +
                      std::to_string(size) + ": " + std::to_string(length) + " " +
                      std::string(buffer.begin(), text_end) + " " +
                      guard_state(buffer, static_cast<std::size_t>(size)));
    };
    // For thread 3 the value is "train 3", seven characters and a NUL: size 1 has room for the NUL
    // alone, 5 is too short, and 64 holds it all.
    for (const int size : {1, 5, 64}) {
        read("name", section.c_str(), "name", "none", size, gbk_name);
    }
    // LONG here and Common below differ in case from the names in the file, so the results depend
    // on how case is treated. The size of 2000 leaves ample room for the 1100 letters.
    read("long", section.c_str(), "LONG", "none", 2000, gbk_name);
    read("missing key", section.c_str(), "missing", "fallback", 16, gbk_name);
    read("null default", section.c_str(), "missing", nullptr, 16, gbk_name);
    read("common", "Common", "greeting", "none", 16, gbk_name);
    read("missing file", section.c_str(), "name", "fallback", 16, missing);

    auto number = [&out](const char* name, int value) {
        out.push_back(std::string(name) + " " + std::to_string(value));
    };
    number("GetPrivateProfileInt port",
           GetPrivateProfileInt(section.c_str(), "port", -1, gbk_name.c_str()));
    number("GetPrivateProfileInt count",
           GetPrivateProfileInt("common", "count", -1, gbk_name.c_str()));
    number("GetPrivateProfileInt missing",
           GetPrivateProfileInt(section.c_str(), "nope", t, missing.c_str()));

    const std::string utf8_name = files.utf8_profile();
    // The ReadCfg functions are called with both spellings of the file name, the UTF-8 one for
    // strings and the integer, the GBK one for the flag and the double.
    out.push_back("ReadCfg_String " + ReadCfg_String(utf8_name, section, "long", "none"));
    out.push_back("ReadCfg_String missing " + ReadCfg_String(utf8_name, section, "x", "dflt"));
    number("ReadCfg_Int", ReadCfg_Int(utf8_name, section, "port", -1));
    number("ReadCfg_Bool", ReadCfg_Bool(gbk_name, section, "flag", 0));
    char speed[32];
    // Seventeen significant digits tell any two doubles apart, so even a difference in the last
    // bit shows in the text.
    std::snprintf(speed, sizeof speed, "%.17g", ReadCfg_Double(gbk_name, section, "speed", -1.0));
    out.push_back(std::string("ReadCfg_Double ") + speed);
}

// The local time as the standard library tells it, packed as the library packs it.
struct LocalReading {
    int date, second_of_day, hhmmss, hhmmssmmm, day_of_week;
    std::int64_t stamp_ms;  // yyyymmddhhmmssmmm
    double epoch_seconds;
};

LocalReading read_local_clock() {
    const auto now = std::chrono::system_clock::now();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(ns.count() / 1000000000);
    const int ms = static_cast<int>(ns.count() / 1000000 - std::int64_t{seconds} * 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    LocalReading r{};
    r.date = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    r.second_of_day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    r.hhmmss = local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec;
    r.hhmmssmmm = r.hhmmss * 1000 + ms;
    r.day_of_week = local.tm_wday;
    // The product needs 64 bits: a date of eight digits times 1000000000 is far beyond an int. The
    // time part, at most nine digits, fits one.
    r.stamp_ms = std::int64_t{r.date} * 1000000000 + r.hhmmssmmm;
    r.epoch_seconds = static_cast<double>(ns.count()) / 1e9;
    return r;
}

// Between the readings before and after; a time of day may wrap past midnight.
template <typename Value>
bool between(Value before, Value value, Value after) {
    // A before greater than after means the field wrapped between the readings. With second_of_day
    // going from 86399 to 0, both of these values pass and 500 fails. This holds for one wrap at
    // most, so the two readings must be less than one cycle apart.
    return before <= after ? before <= value && value <= after : value >= before || value <= after;
}

// Adds one to the day without looking at the month's length and lets timegm carry it over:
// 20241231 becomes day 32 of December and comes back as 20250101. Working in UTC keeps the local
// zone out of the sum.
int next_date(int date) {
    std::tm day{};
    day.tm_year = date / 10000 - 1900;
    day.tm_mon = date % 10000 / 100 - 1;
    day.tm_mday = date % 100 + 1;
    const std::time_t normalised = timegm(&day);
    std::tm next{};
    gmtime_r(&normalised, &next);
    return (next.tm_year + 1900) * 10000 + (next.tm_mon + 1) * 100 + next.tm_mday;
}

void clock_calls(Results& out) {
    // Calls the function between two clock readings and compares its value with the same field of
    // both. A value in range is left out of the line, because it changes from pass to pass and the
    // line must equal the one from the single-threaded pass. The word OUTSIDE is what the test
    // looks for in that first pass.
    auto bracket = [&out](const char* name, auto call, auto field) {
        const LocalReading before = read_local_clock();
        const auto value = call();
        const LocalReading after = read_local_clock();
        const bool ok =
            between(field(before), static_cast<decltype(field(before))>(value), field(after));
        out.push_back(std::string(name) +
                      (ok ? " within the clock"
                          : " OUTSIDE " + std::to_string(field(before)) + ".." +
                                std::to_string(field(after)) + ": " + std::to_string(value)));
    };
    bracket(
        "GetLocalTime",
        [] {
            // Packs the structure into the layout of stamp_ms, so that one comparison covers all
            // the fields from year to millisecond. The 64-bit factors keep the products from
            // overflowing an int.
            SYSTEMTIME now{};
            GetLocalTime(&now);
            return (std::int64_t{now.wYear} * 10000 + now.wMonth * 100 + now.wDay) * 1000000000 +
                   (now.wHour * 10000 + now.wMinute * 100 + now.wSecond) * std::int64_t{1000} +
                   now.wMilliseconds;
        },
        [](const LocalReading& r) { return r.stamp_ms; });
    bracket("Get_Number_Date_2", Get_Number_Date_2, [](const LocalReading& r) { return r.date; });
    bracket("GetSys_SecondTime_2", GetSys_SecondTime_2,
            [](const LocalReading& r) { return r.second_of_day; });
    bracket("GetNumTime_Second_2", GetNumTime_Second_2,
            [](const LocalReading& r) { return r.hhmmss; });
    bracket("GetNumTime_MillSec_2", GetNumTime_MillSec_2,
            [](const LocalReading& r) { return r.hhmmssmmm; });
    bracket("GetDay_Of_Week_2", GetDay_Of_Week_2,
            [](const LocalReading& r) { return r.day_of_week; });
    bracket("Get_Number_Date_Next_2", Get_Number_Date_Next_2,
            [](const LocalReading& r) { return next_date(r.date); });

    // Seconds and milliseconds since the epoch, within double rounding.
    for (const unsigned char flag : {0, 1, 2}) {
        // Flag 1 is compared in milliseconds, flags 0 and 2 in seconds. The allowance is one
        // microsecond in either unit: near today's count of seconds, neighbouring doubles are
        // about 0.24 microseconds apart, so exact bounds could fail through rounding alone.
        const double scale = flag == 1 ? 1000.0 : 1.0;
        const double before = read_local_clock().epoch_seconds * scale;
        const double value = GetNowTime(flag);
        const double after = read_local_clock().epoch_seconds * scale;
        const bool ok = value >= before - 1e-6 * scale && value <= after + 1e-6 * scale;
        out.push_back("GetNowTime " + std::to_string(flag) +
                      (ok ? " within the clock" : " OUTSIDE " + std::to_string(value)));
    }
}

void calendar_calls(int t, Results& out) {
    // Besides real dates, the numbers include days and months that do not exist (t = 1 gives
    // 20241131, t = 12 gives 20240031), negative ones and ones of nine digits. Nothing here says
    // what they should become, only that it must be the same in every pass.
    for (const int date : {20240209 + t, 20241231 - t * 100, -t, 123456789 + t}) {
        out.push_back("IntData_To_StrDate_2 " + IntData_To_StrDate_2(date));
    }
    const std::string n = std::to_string(t + 1);
    // Texts with stray hyphens, blanks and signs, with no day, and with nothing at all. The one
    // starting 214748 lies at the edge of an int when taken as year * 10000 + month * 100 + day: t
    // = 6 gives 2147483647, the largest 32-bit value, and t = 7 one more.
    for (const std::string& text : {"2024-" + n + "-09", "-2024--" + n + "-9x-", " " + n + "-+2-3",
                                    "2024-" + n, "214748-36-4" + n, std::string()}) {
        out.push_back("StrDate_To_IntDate_2 " + text + " " +
                      std::to_string(StrDate_To_IntDate_2(text)));
    }
}

void format_calls(int t, Results& out) {
    out.push_back("Str_Format " + Str_Format("%d|%s|%.3f|%c|%08x|%5.1e", t, "abc", t * 0.5, 'A' + t,
                                             t * 4096u, t * 1e10));
    const std::string long_text(5000, static_cast<char>('a' + t));
    out.push_back("Str_Format long " + std::to_string(Str_Format("%s", long_text.c_str()).size()));
    const std::string text = "text" + std::to_string(t);
    // The sizes run from negative through too short to long enough: "text3" needs six bytes with
    // its NUL. For sizes of 0 and below the room is 0, so any write lands on the guard. The whole
    // room is recorded, so bytes left alone show as 23, the code of '#'.
    for (int size = -1; size <= 8; ++size) {
        const std::size_t room = size > 0 ? static_cast<std::size_t>(size) : 0;
        std::vector<char> buffer(room + kGuard, kGuardByte);
        Str_To_CharBuf_2(text, buffer.data(), size);
        out.push_back("Str_To_CharBuf_2 size " + std::to_string(size) + " " +
                      hex(buffer.data(), room) + " " + guard_state(buffer, room));
    }
    const std::string s = "K" + std::to_string(t);
    out.push_back("Make2IntKey_2 " + Make2IntKey_2(t, -t * 1000));
    out.push_back("MakeCStr_IntKey_2 " + MakeCStr_IntKey_2(s, t));
    out.push_back("Make2StrKey_2 " + Make2StrKey_2(s, s + s));
    out.push_back("Make3IntKey_2 " + Make3IntKey_2(t, t * 10, t * 100000));
    out.push_back("Make2Int1CStrKey_2 " + Make2Int1CStrKey_2(t, 22, s));
    out.push_back("Make_Track_TrainNum_2 " + Make_Track_TrainNum_2(t, 1024 + t));
    out.push_back("Make2Int_CStr_IntKey_2 " + Make2Int_CStr_IntKey_2(1, t, s, -t));
    out.push_back("MakeCStr_Int_IntKey_2 " + MakeCStr_Int_IntKey_2(s, t, 100000 + t));
}

void string_calls(int t, Results& out) {
    const std::string n = std::to_string(t);
    // For thread 3 the first replacement leaves "a::b::c::3::::aaaa". The second shows whether
    // replaced text is searched again: one pass over "aaaa" gives "aa", repeated passes would end
    // at "a".
    std::string text = "a.b.c." + n + "..aaaa";
    String_ReplaceAll(text, ".", "::");
    String_ReplaceAll(text, "aa", "a");
    out.push_back("String_ReplaceAll " + text);
    for (const std::string& candidate :
         {n, "-" + n, n + ".5", std::string(), std::string("0123")}) {
        out.push_back("IsNumeric " + candidate + " " + std::to_string(IsNumeric(candidate)));
    }
    std::string spaced = "  a " + n + "  ";
    delete_space(spaced);
    out.push_back("delete_space " + spaced);
    std::string trimmed = "   " + n + " b ";
    // Both the returned copy and the argument are recorded, so a change to either shows.
    const std::string copy = Trim_string(trimmed);
    out.push_back("Trim_string " + copy + "|" + trimmed);
    out.push_back("str_split_2 " + joined(str_split_2("a/" + n + "//c/", "/")));
    out.push_back("str_split_2 -- " + joined(str_split_2("x--" + n + "----y", "--")));
    // The first text has a closing brace with no opening one of its own near its end. In the
    // second the markers share a letter: "ab" starts at 1 and "bc" at 2, before the start marker
    // has ended.
    out.push_back("str_find_2 " + joined(str_find_2("a{b}c{" + n + "}e{a}b}c", "{", "}")));
    out.push_back("str_find_2 overlap " + joined(str_find_2("xabcy" + n, "ab", "bc")));
}

void bit_calls(int t, Results& out) {
    // Positions 0 to 8 cover a count from 0 as well as one from 1, and so include one position
    // outside the byte whichever way it counts. The low call gets 255 for odd t, to try a value
    // that is neither 0 nor 1.
    for (int bit = 0; bit <= 8; ++bit) {
        unsigned char high = static_cast<unsigned char>(t * 13);
        unsigned char low = high;
        SetByteBitH(high, static_cast<unsigned char>(bit), static_cast<unsigned char>(bit % 2));
        SetByteBitL(low, static_cast<unsigned char>(bit),
                    static_cast<unsigned char>(255 * (t % 2)));
        out.push_back("SetByteBit " + std::to_string(bit) + " " + std::to_string(high) + " " +
                      std::to_string(low));
    }
    for (const int direction : {t % 4 - 1, 1, 2}) {
        out.push_back("GetReverse_Direct " + std::to_string(GetReverse_Direct(direction)));
    }
}

// The shared tree is new in every round, so that all threads create the same
// directories at about the same time.
void folder_calls(int t, int round, const SharedFiles& files, Results& out) {
    out.push_back("GetFolder_AppEXE_2 " + GetFolder_AppEXE_2());
    out.push_back("GetFolder_Module_2 " + GetFolder_Module_2());
    const std::string round_tree = files.tree() + "/round" + std::to_string(round);
    const std::string shared = round_tree + "/a/b/c";
    const std::string own = round_tree + "/own" + std::to_string(t) + "/x/y";
    // One path ends in a file name and the other in a slash. In both cases it is the folder before
    // the last slash that is looked for afterwards.
    const bool made_shared = CreateESDirectory(shared + "/run.log");
    const bool made_own = CreateESDirectory(own + "/");
    // The paths are left out of the line because they contain the round number, which would make
    // every round differ from round 0. Both the returned flags and the folders found on disk are
    // recorded.
    out.push_back("CreateESDirectory " + std::to_string(made_shared) + std::to_string(made_own) +
                  std::to_string(fs::is_directory(shared)) + std::to_string(fs::is_directory(own)));
    out.push_back("CreateESDirectory no slash " + std::to_string(CreateESDirectory("run.log")));
}

// One line per call, GBK text in it, so that the captured output shows whether
// lines stay whole and converted.
void debug_calls(int t) { OutDebugString("stress thread %02d says \xD6\xD0\xCE\xC4\n", t); }

std::string expected_debug_line(int t) {
    char line[64];
    std::snprintf(line, sizeof line, "stress thread %02d says \xE4\xB8\xAD\xE6\x96\x87", t);
    return line;
}

// One full pass for thread number t. The same t gives the same inputs each time; round only picks
// the folder tree. The order of the calls has to stay the same between passes, since the results
// are compared by position. The debug line is not among them: it goes to stdout and is counted at
// the end of the test.
Results run_pass(int t, int round, const SharedFiles& files) {
    Results out;
    charset_calls(t, out);
    transcoder_calls(t, out);
    profile_calls(t, files, out);
    clock_calls(out);
    calendar_calls(t, out);
    format_calls(t, out);
    string_calls(t, out);
    bit_calls(t, out);
    folder_calls(t, round, files, out);
    debug_calls(t);
    return out;
}

// Returns the first position where the two differ, or an empty string when they are equal. It goes
// on to the end of the longer list, so a missing or an extra line counts as a difference and is
// shown as "(nothing)".
std::string first_difference(const Results& expected, const Results& got) {
    for (std::size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
        const std::string want = i < expected.size() ? expected[i] : "(nothing)";
        const std::string have = i < got.size() ? got[i] : "(nothing)";
        if (want != have) return "expected: " + want + "\n     got: " + have;
    }
    return {};
}

// Points the standard output at a file while the threads write to it.
class StdoutToFile {
  public:
    explicit StdoutToFile(const fs::path& file) {
        // Text still in the buffer belongs to the old output; without the flush it would end up in
        // the file.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (saved_ < 0 || fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
            throw std::runtime_error("cannot redirect stdout to " + file.string());
        }
        close(fd);
    }
    StdoutToFile(const StdoutToFile&) = delete;
    StdoutToFile& operator=(const StdoutToFile&) = delete;
    ~StdoutToFile() { restore(); }

    // The flush comes first so that buffered lines still reach the file and not the restored
    // output. Setting saved_ to -1 makes a second call, such as the destructor's, do nothing.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }

  private:
    int saved_ = -1;
};

TEST(StressThreads, EveryFunctionFromSixteenThreadsAtOnce) {
    if (UnderEmulation()) GTEST_SKIP() << kThreadsUnderEmulation;
    // A zone without daylight saving keeps local readings in order.
    setenv("TZ", "Asia/Shanghai", 1);
    // localtime_r is not required to look at TZ itself, so the new zone is loaded here. Both steps
    // come before any thread starts, because changing the environment while other threads read it
    // is a data race.
    tzset();
    const SharedFiles files;

    std::vector<Results> expected(kThreads);
    // Sized in advance, one entry per thread: a thread writes only its own entry and only reads
    // expected, so no lock is needed. The failures are reported from the main thread after the
    // joins.
    std::vector<std::vector<std::string>> mismatches(kThreads);
    {
        // The inner scope ends the redirection before any failure is reported, so the test's
        // messages go to the real stdout and do not mix with the captured lines.
        StdoutToFile capture(files.captured_stdout());
        // Round 0 is the single-threaded one; the threads run rounds 1 to kRounds.
        for (int t = 0; t < kThreads; ++t) expected[t] = run_pass(t, 0, files);

        // Holds back each thread until all sixteen have started. Otherwise the first ones could be
        // well into their rounds before the last one exists, with less overlap between the calls.
        std::atomic<int> waiting{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop changes it while the thread runs. The other
            // variables are captured by reference and outlive the thread, which is joined in the
            // same scope.
            threads.emplace_back([&, t] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) std::this_thread::yield();
                for (int round = 1; round <= kRounds; ++round) {
                    const std::string difference =
                        first_difference(expected[t], run_pass(t, round, files));
                    // At most three differences are kept per thread, so that one broken function
                    // does not bury the report; the remaining rounds still run to keep up the
                    // load.
                    if (!difference.empty() && mismatches[t].size() < 3) {
                        mismatches[t].push_back("round " + std::to_string(round) + "\n" +
                                                difference);
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
    }

    for (int t = 0; t < kThreads; ++t) {
        for (const std::string& mismatch : mismatches[t]) {
            ADD_FAILURE() << "thread " << t << ", " << mismatch;
        }
        // The single pass must have found what the files hold, not failed alike
        // in every thread.
        for (const std::string& line : expected[t]) {
            EXPECT_EQ(line.find("OUTSIDE"), std::string::npos) << line;
            EXPECT_EQ(line.find("GUARD OVERWRITTEN"), std::string::npos) << line;
        }
    }
    // Had the profile not been found, every pass would agree on the default of -1 and no mismatch
    // would show. Section "thread 3" holds 8000 + 3, so this line proves that the file was really
    // read through its GBK name.
    const std::string port_line = "GetPrivateProfileInt port 8003";
    EXPECT_NE(std::find(expected[3].begin(), expected[3].end(), port_line), expected[3].end());

    // Every message arrived whole and converted, as often as it was written.
    std::map<std::string, int> lines;
    std::ifstream captured(files.captured_stdout(), std::ios::binary);
    // Counts equal lines, as the order in which threads write is not fixed. A torn or mixed line
    // becomes a key of its own, so comparing the whole maps catches it as well as a lost or
    // repeated line.
    for (std::string line; std::getline(captured, line);) ++lines[line];
    std::map<std::string, int> written;
    for (int t = 0; t < kThreads; ++t) written[expected_debug_line(t)] = 1 + kRounds;
    EXPECT_EQ(lines, written);
}

}  // namespace
