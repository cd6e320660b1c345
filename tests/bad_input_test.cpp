// Bad input leaves nothing behind and nothing outside the caller's buffers: files
// that cannot be read or are huge give the readers' documented results without
// losing memory or descriptors, and no buffer-taking function touches a byte
// outside the size it is given. (The AddressSanitizer run adds its leak check and
// reports any access to the poisoned guard bytes at once.)
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ConvertUTF.h"
#include "guarded_buffer.h"
#include "public_common.h"
#include "temp_folder.h"

namespace {

using namespace std::string_literals;

using test_support::GuardedBuffer;
using CharBuffer = GuardedBuffer<char>;
constexpr char kFill = static_cast<char>(CharBuffer::kFillByte);

int open_descriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

// A file this process may open but not read. chmod 000 keeps out anyone but
// root; as root, a write-only kernel setting does, since procfs applies its mode
// bits to root as well.
std::optional<std::string> unreadable_file(const TempFolder& dir) {
    const std::string own = dir.write("unreadable.ini", "[s]\nk=1\n");
    chmod(own.c_str(), 0);
    for (const std::string& candidate :
         {own, "/proc/sys/vm/compact_memory"s, "/proc/sys/vm/drop_caches"s}) {
        struct stat status {};
        if (stat(candidate.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        const int fd = open(candidate.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
            continue;
        }
        if (errno == EACCES) return candidate;
    }
    return std::nullopt;
}

// What a reader gives for a file that is not loaded: the defaults, and 0 from
// GetPrivateProfileString although it copied its default.
void expect_not_loaded(const std::string& file) {
    SCOPED_TRACE(file);
    CharBuffer buffer(16);
    EXPECT_EQ(GetPrivateProfileString("s", "k", "abc", buffer.data(), 16, file.c_str()), 0);
    EXPECT_EQ(std::string(buffer.data()), "abc");
    EXPECT_TRUE(buffer.guards_intact());
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 7, file.c_str()), 7);
    EXPECT_EQ(ReadCfg_String(file, "s", "k", "dflt"), "dflt");
    EXPECT_EQ(ReadCfg_Int(file, "s", "k", -7), -7);
    EXPECT_TRUE(ReadCfg_Bool(file, "s", "k", 1));
    EXPECT_EQ(ReadCfg_Double(file, "s", "k", 9.5), 9.5);
}

TEST(BadInputProfile, UnreadableFileIsNotLoaded) {
    const TempFolder dir;
    const std::optional<std::string> file = unreadable_file(dir);
    if (!file) {
        GTEST_SKIP() << "no file here that this process can see but not read (running as root "
                        "without a write-only /proc/sys setting)";
    }
    expect_not_loaded(*file);
}

// 50 MB: a value of 25 MiB, then 25 MiB of comment lines, then a small section.
TEST(BadInputProfile, FileOf50MegabytesLoadsWhole) {
    const TempFolder dir;
    constexpr std::size_t kValueSize = 25u << 20;
    std::string document = "[big]\nhuge=" + std::string(kValueSize, 'x') + "\n";
    const std::string comment = ";" + std::string(1022, 'c') + "\n";
    while (document.size() < (50u << 20)) document += comment;
    document += "[end]\nport = 8080\n";
    const std::string file = dir.write("big.ini", document);
    document.clear();
    document.shrink_to_fit();

    CharBuffer buffer(64);
    EXPECT_EQ(GetPrivateProfileString("big", "huge", "", buffer.data(), 64, file.c_str()),
              static_cast<int>(kValueSize));
    EXPECT_EQ(std::string(buffer.data()), std::string(63, 'x'));
    EXPECT_TRUE(buffer.guards_intact());
    EXPECT_EQ(GetPrivateProfileInt("end", "port", 0, file.c_str()), 8080);
    EXPECT_EQ(GetPrivateProfileInt("big", "huge", 7, file.c_str()), 7) << "128 bytes or more";
    EXPECT_EQ(ReadCfg_String(file, "big", "huge", ""), std::string(1023, 'x'));
}

// Every way a load can fail or succeed oddly, many times: not one descriptor
// stays open (the leak checker of the sanitizer run sees to the memory).
TEST(BadInputProfile, NoDescriptorStaysOpen) {
    const TempFolder dir;
    std::vector<std::string> files = {
        dir.str(),  // a directory
        dir.str() + "/missing.ini",
        dir.write("empty.ini", ""),
        dir.write("nul.ini", "[s]\nk=1\0j=2\n"s),
        dir.write("bom.ini", "\xEF\xBB\xBF"),
        dir.write("good.ini", "[s]\nk=1\n"),
        "/proc/self/status",
    };
    if (const std::optional<std::string> unreadable = unreadable_file(dir)) {
        files.push_back(*unreadable);
    }
    const std::string fifo = dir.str() + "/fifo.ini";
    if (mkfifo(fifo.c_str(), 0600) == 0) files.push_back(fifo);

    const int before = open_descriptors();
    for (int round = 0; round < 20; ++round) {
        for (const std::string& file : files) {
            char buffer[8];
            GetPrivateProfileString("s", "k", "d", buffer, sizeof buffer, file.c_str());
            GetPrivateProfileInt("s", "k", 0, file.c_str());
            ReadCfg_Double(file, "s", "k", 0.0);
        }
    }
    EXPECT_EQ(open_descriptors(), before);
}

// ---------------------------------------------------------------------------
// Not one byte outside the size given, on any path, at any size.

TEST(BadInputBuffers, ProfileStringStaysWithinSize) {
    const TempFolder dir;
    const std::string file = dir.write("p.ini", "[s]\nk=abcdefghij\nempty=\n");
    const std::string missing = dir.str() + "/missing.ini";
    struct Path {
        const char* section;
        const char* key;
        const char* default_value;
        const std::string* file;
        std::string text;  // what a large buffer receives; "-": the buffer stays untouched
    };
    // clang-format off
    const Path paths[] = {
        {"s",     "k",     "dflt",  &file,    "abcdefghij"},
        {"s",     "empty", "dflt",  &file,    ""},
        {"s",     "nope",  "dflt",  &file,    "dflt"},
        {nullptr, "k",     "dflt",  &file,    "dflt"},
        {"s",     nullptr, "dflt",  &file,    "dflt"},
        {"s",     "k",     "dflt",  &missing, "dflt"},
        {"s",     "nope",  nullptr, &file,    "-"},
        {"s",     "k",     nullptr, &missing, "-"},
    };
    // clang-format on
    for (const Path& path : paths) {
        for (int size = -2; size <= 16; ++size) {
            SCOPED_TRACE(std::string(path.section ? path.section : "(null)") + " " +
                         (path.key ? path.key : "(null)") + " in " + *path.file + ", size " +
                         std::to_string(size));
            CharBuffer buffer(size);
            GetPrivateProfileString(path.section, path.key, path.default_value, buffer.data(), size,
                                    path.file->c_str());
            EXPECT_TRUE(buffer.guards_intact());
            const std::string room = buffer.room();
            if (size < 1 || path.text == "-") {
                EXPECT_EQ(room, std::string(room.size(), kFill));
                continue;
            }
            const std::size_t kept = std::min(path.text.size(), static_cast<std::size_t>(size - 1));
            EXPECT_EQ(room.substr(0, kept + 1), path.text.substr(0, kept) + '\0');
            EXPECT_EQ(room.substr(kept + 1),
                      std::string(room.size() - kept - 1, CharBuffer::kFillByte));
        }
    }
}

TEST(BadInputBuffers, CharBufStaysWithinSize) {
    for (const std::string& text : {""s, "abc"s, "a\0b"s, std::string(40, 'z')}) {
        for (int size = -2; size <= 20; ++size) {
            SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes, size " +
                         std::to_string(size));
            CharBuffer buffer(size);
            Str_To_CharBuf_2(text, buffer.data(), size);
            EXPECT_TRUE(buffer.guards_intact());
            const std::string room = buffer.room();
            const std::size_t copied = std::min(text.size(), room.size());
            EXPECT_EQ(room, text.substr(0, copied) + std::string(room.size() - copied, '\0'));
        }
    }
}

template <typename From, typename To>
using Converter = UtfConvStatus (*)(const From**, const From*, To**, To*, UtfConvMode);

// Every room from none to more than enough, both modes: the target cursor ends
// inside the room, and neither the guards nor the room after the cursor change.
template <typename From, typename To>
void expect_within_room(const char* name, Converter<From, To> convert,
                        const std::vector<From>& source) {
    for (const UtfConvMode mode : {utfStrict, utfLenient}) {
        for (int room = 0; room <= static_cast<int>(4 * source.size()); ++room) {
            SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode) + " room " +
                         std::to_string(room));
            const std::vector<From> exact(source);  // a heap copy of exactly its size
            GuardedBuffer<To> target(room);
            const From* source_cursor = exact.data();
            To* target_cursor = target.data();
            convert(&source_cursor, exact.data() + exact.size(), &target_cursor, target.end(),
                    mode);
            ASSERT_GE(target_cursor, target.data());
            ASSERT_LE(target_cursor, target.end());
            EXPECT_TRUE(target.guards_intact());
            EXPECT_TRUE(
                target.untouched_from(static_cast<std::size_t>(target_cursor - target.data())));
        }
    }
}

TEST(BadInputBuffers, TranscodersStayWithinTheirRoom) {
    // clang-format off
    const std::vector<std::uint32_t> utf32 = {
        0x41, 0xE9, 0x4E2D, 0x1F600, 0x10FFFF, 0x110000, 0x42, 0xDC00, 0x43, 0xD800};
    const std::vector<std::uint16_t> utf16 = {
        0x41, 0xE9, 0x4E2D, 0xD83D, 0xDE00, 0xDC00, 0x42, 0xD800, 0x43, 0xD800};
    // clang-format on
    const std::string text =
        "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xED\xA0\x80"
        "B\xE4\xB8";
    const std::vector<std::uint8_t> utf8(text.begin(), text.end());
    expect_within_room("32to16", ConvertUTF32toUTF16, utf32);
    expect_within_room("32to8", ConvertUTF32toUTF8, utf32);
    expect_within_room("16to32", ConvertUTF16toUTF32, utf16);
    expect_within_room("16to8", ConvertUTF16toUTF8, utf16);
    expect_within_room("8to16", ConvertUTF8toUTF16, utf8);
    expect_within_room("8to32", ConvertUTF8toUTF32, utf8);
}

}  // namespace
