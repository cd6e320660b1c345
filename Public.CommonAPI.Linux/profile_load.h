// The profile readers' file load and lookup: reading the bytes of a profile file,
// parsing them in the readers' dialect, and the number readers' view of a value.
// Compiled once into an internal static library that the shared library, the
// commonapi tool and the tests link, so that the tool's linter and `ini get` load
// exactly the files the readers load and read values as they do. Not installed,
// and nothing of it is exported from the shared library.
#ifndef PUBLIC_COMMONAPI_LINUX_PROFILE_LOAD_H
#define PUBLIC_COMMONAPI_LINUX_PROFILE_LOAD_H

#include <SimpleIni.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace profile_internal {

// The readers skip a UTF-8 byte order mark before the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Why a file was not read.
enum class Failure {
    kNone,
    kCannotOpen,  // open or fstat failed: error holds errno
    kNotRegular,  // mode holds the file's type
    kTooLarge,    // no copy of it can be allocated
    kCannotRead,  // a read failed: error holds errno (EAGAIN: it changed during
                  // every reading of the re-reading time)
};

// A file that changes while it is read is read again, at growing intervals, for
// about this long in all; a call then waits no longer than this plus one reading.
constexpr long kRereadMilliseconds = 100;

// Files from this size on are read straight into the parser's own buffer, so a
// call holds their bytes once; smaller ones (whose size may not tell their length:
// procfs, sysfs) are read into a buffer of the call first.
constexpr std::size_t kParsedInPlaceFrom = std::size_t{1} << 20;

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

// The whole content of the regular file at path, as it stood at one moment. The
// open never blocks, and only regular files qualify.
// \throws std::bad_alloc only from the result's own small allocations.
FileBytes read_regular_file(const std::string& path);

// The file that the profile readers load for the name a caller gave, the name
// under which it was opened, and the UTF-8 form of a GBK name, looked for first.
struct ProfileFile {
    FileBytes bytes;
    std::string opened_as;
    std::optional<std::string> utf8_form;
};

// A name in GBK is looked for under its UTF-8 form, then, when no file has that
// name, as given; any other name only as given, byte for byte.
// \throws boost::locale::conv::invalid_charset_error when a GBK name meets no
// GBK converter.
ProfileFile read_profile(const char* name);

// What the parser is handed in place of a file's bytes: the converter of the load
// fills the parser's own buffer from it (SimpleIni copies what LoadData is given
// into a buffer of its own, and offers no way to hand it one), so that a file's
// bytes are held once. It begins with bytes that are no byte order mark, since
// LoadData looks at the first three.
struct ParseSource {
    char no_mark[4] = {};
    // Fills output[0, size) and says whether it did; size is what LoadData was told.
    bool (*fill)(void* context, char* output, std::size_t size) = nullptr;
    void* context = nullptr;
};

// SimpleIni's converter for 8-bit text (no charset conversion), taking the bytes
// from a ParseSource. The parser is loaded only through LoadedProfile, and none
// of its other converting members (the numeric getters and setters) is called.
class SourceConverter : public SI_ConvertA<char> {
  public:
    explicit SourceConverter(bool store_is_utf8) : SI_ConvertA<char>(store_is_utf8) {}
    bool ConvertFromStore(const char* input, std::size_t, char* output, std::size_t size) {
        const auto* source = reinterpret_cast<const ParseSource*>(input);
        return source->fill(source->context, output, size);
    }
};

// Names compared with the bytes A to Z folded, values passed through unchanged.
using Parser = CSimpleIniTempl<char, SI_GenericNoCase<char>, SourceConverter>;

// One parsed profile, owned by the call that reads it.
class LoadedProfile {
  public:
    // Loads file_name (UTF-8 or GBK); loaded() tells whether that succeeded. A
    // null name is a file that cannot be loaded; so is a file that cannot be read
    // in full, is no regular file, or changes during every reading for
    // kRereadMilliseconds. Memory: the file's bytes once, and the parsed entries.
    // \throws boost::locale::conv::invalid_charset_error, std::bad_alloc
    explicit LoadedProfile(const char* file_name);
    ~LoadedProfile();
    LoadedProfile(const LoadedProfile&) = delete;
    LoadedProfile& operator=(const LoadedProfile&) = delete;

    bool loaded() const { return loaded_; }

    // The stored value, or fallback when the file did not load, a name is null,
    // or the section or the key is missing.
    const char* value(const char* section, const char* key, const char* fallback) const;

  private:
    bool load(const char* file_name);
    bool parse(char* bytes, std::size_t size);
    bool parse_in_place(int fd, const struct stat& status);

    Parser parser_;
    bool loaded_ = false;
};

// The number readers refuse a value of this many bytes or more, blanks included.
constexpr std::size_t kIntegerLimit = 128;
constexpr std::size_t kDoubleLimit = 64;

// What GetPrivateProfileInt reads in value: decimal, or hexadecimal after
// "0x"/"0X", cut to its low 32 bits; nothing when the value is too long, "0x"
// stands alone, or the 64-bit strtoll stops before the end. An empty cleaned text
// is 0.
std::optional<int> integer_reading(std::string_view value);

// What ReadCfg_Double reads in value; nothing when the value is too long or
// strtod stops before the end.
std::optional<double> double_reading(std::string_view value);

// The number readers' answer for a stored value (null when none was found):
// nothing, so that the caller's default stands, for a missing or empty value or
// one that does not read as a number. The value is scanned no further than the
// readers look.
std::optional<int> integer_setting(const char* stored);
std::optional<double> double_setting(const char* stored);

}  // namespace profile_internal

#endif  // PUBLIC_COMMONAPI_LINUX_PROFILE_LOAD_H
