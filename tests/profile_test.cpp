// Profile readers and typed accessors, exercised on real files in a temporary
// folder of each test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/locale/encoding.hpp>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ini_dialect.h"
#include "ini_documents.h"
#include "public_common.h"
#include "run_program.h"
#include "temp_folder.h"

using namespace std::string_literals;

namespace {

// An array of char, so an addition needs a std::string on its other side, as in kBom + "..."s.
constexpr char kBom[] = "\xEF\xBB\xBF";
// Stands in places that must not be written. A write of this same byte would go unnoticed, so the
// values and defaults used with guards must not contain '~'.
constexpr char kGuard = '\x7E';
constexpr std::size_t kGuardBytes = 8;

class ProfileTest : public ::testing::Test {
  protected:
    std::string write(const std::string& name, const std::string& bytes) const {
        return folder_.write(name, bytes);
    }

    // Names a file in the test's own folder that no test creates.
    std::string missing() const { return dir_ + "/missing.ini"; }

    // Must stay declared before dir_, which takes its value from it.
    TempFolder folder_;
    const std::string dir_ = folder_.str();
};

// What GetPrivateProfileString wrote and returned, seen through a buffer of
// `size` bytes followed by guard bytes.
struct Read {
    std::vector<char> buffer;
    int result;
    int size;

    // Reads up to the first NUL, so it needs a call that wrote one. A buffer that nobody wrote
    // holds guard bytes to its end and no NUL; tests that expect that ask untouched() instead.
    std::string text() const { return std::string(buffer.data()); }
    // Checks just the bytes behind the size that the reader was told. For a size of 0 or below
    // that is the whole buffer.
    bool guards_intact() const {
        const std::size_t from = static_cast<std::size_t>(size > 0 ? size : 0);
        for (std::size_t i = from; i < buffer.size(); ++i) {
            if (buffer[i] != kGuard) {
                return false;
            }
        }
        return true;
    }
    // Covers the usable part as well as the guards, so it also notices a lone NUL written at the
    // start.
    bool untouched() const {
        for (char byte : buffer) {
            if (byte != kGuard) {
                return false;
            }
        }
        return true;
    }
};

Read read_string(const char* section, const char* key, const char* default_value,
                 const std::string& file, int size = 256) {
    Read read;
    read.size = size;
    // For size 16 the vector has 24 bytes and the reader is told 16, so a write past its limit
    // lands in the guards and not in foreign memory. A negative size counts as 0 here, but is
    // passed on to the reader unchanged.
    read.buffer.assign(static_cast<std::size_t>(size > 0 ? size : 0) + kGuardBytes, kGuard);
    read.result = GetPrivateProfileString(section, key, default_value, read.buffer.data(), size,
                                          file.c_str());
    return read;
}

// ---------------------------------------------------------------------------
// GetPrivateProfileString: results and the cut rule
// ---------------------------------------------------------------------------

TEST_F(ProfileTest, FoundValueAndDefaultsReturnTheirLengthsAndNotLoadedReturnsZero) {
    // The result tells the cases apart where the text does not: "abc" comes back with 3 when the
    // file loaded without the key, and with 0 when the file did not load.
    const std::string file = write("p.ini", "[s]\nk=abcdef\nempty=\n");

    Read found = read_string("s", "k", "abc", file, 16);
    EXPECT_EQ(found.text(), "abcdef");
    EXPECT_EQ(found.result, 6);

    Read missing_key = read_string("s", "nokey", "abc", file, 16);
    EXPECT_EQ(missing_key.text(), "abc");
    EXPECT_EQ(missing_key.result, 3);

    Read missing_section = read_string("nosection", "k", "abc", file, 16);
    EXPECT_EQ(missing_section.text(), "abc");
    EXPECT_EQ(missing_section.result, 3);

    Read not_loaded = read_string("s", "k", "abc", missing(), 16);
    EXPECT_EQ(not_loaded.text(), "abc");
    EXPECT_EQ(not_loaded.result, 0);

    // An empty stored value is a value: no default.
    Read empty = read_string("s", "empty", "abc", file, 16);
    EXPECT_EQ(empty.text(), "");
    EXPECT_EQ(empty.result, 0);
    // The number reader takes the same empty value differently: there is nothing to convert, so it
    // answers with its default.
    EXPECT_EQ(GetPrivateProfileInt("s", "empty", 7, file.c_str()), 7);
}

TEST_F(ProfileTest, NullNamesGiveTheDefaultAndANullDefaultLeavesTheBufferUntouched) {
    // The entry above the first section is there on purpose. A reader that took a null section for
    // the empty name would find "top" and not the default.
    const std::string file = write("p.ini", "k=top\n[s]\nk=abcdef\n");

    for (const auto& [section, key] :
         {std::pair<const char*, const char*>{nullptr, "k"}, {"s", nullptr}, {nullptr, nullptr}}) {
        Read read = read_string(section, key, "abc", file, 16);
        EXPECT_EQ(read.text(), "abc");
        EXPECT_EQ(read.result, 3);
        EXPECT_EQ(GetPrivateProfileInt(section, key, 7, file.c_str()), 7);
    }

    // Without a default there is nothing to copy, and the reader does not even write a terminating
    // NUL. A caller that passes null must fill the buffer beforehand.
    Read no_default = read_string("s", "nokey", nullptr, file, 16);
    EXPECT_TRUE(no_default.untouched());
    EXPECT_EQ(no_default.result, 0);

    Read no_default_not_loaded = read_string("s", "k", nullptr, missing(), 16);
    EXPECT_TRUE(no_default_not_loaded.untouched());
    EXPECT_EQ(no_default_not_loaded.result, 0);

    Read null_key_no_default = read_string("s", nullptr, nullptr, file, 16);
    EXPECT_TRUE(null_key_no_default.untouched());
    EXPECT_EQ(null_key_no_default.result, 0);
}

TEST_F(ProfileTest, CutRuleAtSizesAroundTheLength) {
    const std::string file = write("p.ini", "[s]\nk=abcdef\n");
    struct Case {
        const char* label;
        const char* key;
        std::string file;
        std::string text;  // what stands in the buffer when nothing is cut
        int result;
    };
    // The result is the length of the uncut text, whatever the size. For "abcdef", size 5 leaves
    // "abcd" and size 6 leaves "abcde", both with result 6; size 7 is the first that holds it
    // whole. A file that did not load gives 0 at every size.
    const Case cases[] = {
        {"found value", "k", file, "abcdef", 6},
        {"default for a missing key", "nokey", file, "xyz12", 5},
        {"default for a file not loaded", "k", missing(), "xyz12", 0},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.text.size());
        // Size 1 has room for the NUL alone, so the text is empty while the result stays the same.
        for (int size : {1, n - 1, n, n + 1}) {
            SCOPED_TRACE(std::string(c.label) + ", size " + std::to_string(size));
            Read read = read_string("s", c.key, "xyz12", c.file, size);
            EXPECT_EQ(read.result, c.result);
            EXPECT_EQ(read.text(), c.text.substr(0, static_cast<std::size_t>(size - 1)));
            EXPECT_TRUE(read.guards_intact());
        }
    }
}

TEST_F(ProfileTest, SizeBelowOneWritesNothingAndReturnsZero) {
    const std::string file = write("p.ini", "[s]\nk=abcdef\n");
    // The smallest int is included because size - 1 would overflow there, and a conversion to an
    // unsigned type would turn it into a huge size.
    for (int size : {0, -1, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(size);
        std::vector<char> buffer(kGuardBytes, kGuard);
        EXPECT_EQ(GetPrivateProfileString("s", "k", "abc", buffer.data(), size, file.c_str()), 0);
        EXPECT_EQ(GetPrivateProfileString("s", "k", "abc", buffer.data(), size, missing().c_str()),
                  0);
        EXPECT_EQ(buffer, std::vector<char>(kGuardBytes, kGuard));
    }
}

TEST_F(ProfileTest, EveryCallSeesTheFileAsItIsNow) {
    const std::string file = write("p.ini", "[s]\nk=1\n");
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, file.c_str()), 1);
    // The new content has the same length and may be written within the same tick of the clock, so
    // size and time need not show the change. A reader that kept the earlier parse would still
    // answer 1.
    write("p.ini", "[s]\nk=2\n");
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, file.c_str()), 2);
    std::filesystem::remove(file);
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, file.c_str()), 0);
}

// ---------------------------------------------------------------------------
// Numbers: each value stands alone in a profile of its own
// ---------------------------------------------------------------------------

TEST_F(ProfileTest, IntegerValues) {
    struct Row {
        std::string value;
        int expected;
    };
    // Blanks and tabs are dropped, so "1 000" is 1000. A value too large for 64 bits stops at the
    // largest or smallest such number, and the low 32 bits are returned: 4294967297 is 2^32 + 1
    // and gives 1, and the largest 64-bit number gives -1. The length is checked before the blanks
    // are dropped, so "1", 126 blanks and "2" are refused at 128 bytes.
    const Row rows[] = {
        {"42", 42},
        {"-42", -42},
        {"+42", 42},
        {"010", 10},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0x", 7},
        {"0x-10", -16},
        {"-0x10", 7},
        {"0x0x10", 16},
        {"1 000", 1000},
        {"1\t0 0\t0", 1000},
        {"12 ; max", 12},
        {"12#max", 12},
        {";max", 0},
        {"#max", 0},
        {"12abc", 7},
        {"1.5", 7},
        {"abc", 7},
        {"0xFFFFFFFF", -1},
        {"4294967297", 1},
        {"99999999999999999999", -1},
        {"-99999999999999999999", 0},  // the low 32 bits of the smallest 64-bit number
        {"2147483648", std::numeric_limits<int>::min()},
        {"1" + std::string(130, ' ') + "2", 7},
        {"1" + std::string(126, ' ') + "2", 7},   // 128 bytes: refused
        {"1" + std::string(125, ' ') + "2", 12},  // 127 bytes: converted
        {std::string(127, '0'), 0},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("value \"" + row.value + "\"");
        const std::string file =
            write("int" + std::to_string(index++) + ".ini", "[s]\nk=" + row.value + "\n");
        // The default 7 is no converted result of the table, so an expected 7 means that the text
        // was refused. An empty rest is different: ";max" is cut to nothing and gives 0, not the
        // default.
        EXPECT_EQ(GetPrivateProfileInt("s", "k", 7, file.c_str()), row.expected);
        EXPECT_EQ(ReadCfg_Int(file, "s", "k", 7), row.expected);
    }
}

TEST_F(ProfileTest, TruthValues) {
    struct Row {
        std::optional<std::string> value;  // nullopt: the key is missing
        int default_value;
        bool expected;
    };
    // clang-format off
    const Row rows[] = {
        {"1", 0, true},
        {"0", 1, false},
        {"2", 1, false},
        {"-1", 1, false},
        {"0x1", 0, true},
        {"1 ; on", 0, true},
        {"4294967297", 0, true},
        {"true", 1, true},
        {"true", 0, false},
        {"yes", 1, true},
        {std::nullopt, 1, true},
        {std::nullopt, 2, false},
        {std::nullopt, 0, false},
        {"", 1, true},
    };
    // clang-format on
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("value \"" + row.value.value_or("<missing>") + "\", default " +
                     std::to_string(row.default_value));
        // A row without a value still writes the section with another key, so the default comes
        // from a missing key and not from a missing section.
        const std::string body = row.value ? "k=" + *row.value + "\n" : "other=1\n";
        const std::string file = write("bool" + std::to_string(index++) + ".ini", "[s]\n" + body);
        EXPECT_EQ(ReadCfg_Bool(file, "s", "k", row.default_value), row.expected);
    }
}

TEST_F(ProfileTest, FloatingPointValues) {
    // A null locale name asks for the current setting without changing it. The table needs the C
    // locale itself, since one expected value is computed with strtod.
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        std::string value;
        double expected;
    };
    // As with integers, blanks count towards the length: "1", 62 blanks and "2" make 64 bytes and
    // are refused, one blank less is read as 12. A value cut to nothing by its comment gives 0,
    // while an empty one gives the default. Too large a number becomes infinity.
    const Row rows[] = {
        {"3.25", 3.25},
        {"-2", -2.0},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"0x10", 16.0},
        {"0x1p-1", 0.5},
        {"2.5 ; km", 2.5},
        {"2.5#km", 2.5},
        {"1 000.5", 1000.5},
        {"inf", inf},
        {"-Infinity", -inf},
        {"1e999", inf},
        {"1,5", 9.5},
        {"abc", 9.5},
        {"3.25x", 9.5},
        {";note", 0.0},
        {"", 9.5},
        {"0." + std::string(61, '5'),  // 63 bytes: converted
         std::strtod(("0." + std::string(61, '5')).c_str(), nullptr)},
        {"0." + std::string(61, '5') + "1", 9.5},  // 64 bytes: refused
        {"1" + std::string(62, ' ') + "2", 9.5},   // 64 bytes, blanks included
        {"1" + std::string(61, ' ') + "2", 12.0},  // 63 bytes
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("value \"" + row.value + "\"");
        const std::string file =
            write("double" + std::to_string(index++) + ".ini", "[s]\nk=" + row.value + "\n");
        // The comparison is exact, without a tolerance: the reader must return the same double
        // that the expected value holds.
        EXPECT_EQ(ReadCfg_Double(file, "s", "k", 9.5), row.expected);
    }

    // NaN equals nothing, not even itself, so it cannot stand in the table above.
    const std::string nan_file = write("nan.ini", "[s]\nk=NaN\n");
    EXPECT_TRUE(std::isnan(ReadCfg_Double(nan_file, "s", "k", 9.5)));
    EXPECT_EQ(ReadCfg_Double(nan_file, "s", "missing", 9.5), 9.5);
    EXPECT_EQ(ReadCfg_Double(missing(), "s", "k", 9.5), 9.5);
}

// Switches the process to a locale whose decimal point is a comma, and back to C:
// an installed one, or else one made by localedef into a folder that LOCPATH names.
class CommaDecimalLocale {
  public:
    // Leaves the process in the new locale when active() is true. If neither way works, active()
    // is false and the test is skipped.
    CommaDecimalLocale() {
        if (use()) {
            return;
        }
        const std::string made = folder_.str() + "/" + kName;
        // The command goes through a shell, so the path stands in single quotes, and both output
        // streams are discarded.
        const std::string command = "localedef -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1";
        // localedef reports warnings by its exit status too; whether it made a
        // usable locale is what use() tells.
        [[maybe_unused]] const int status = std::system(command.c_str());
        ::setenv("LOCPATH", folder_.str().c_str(), 1);
        // Remembered so that the destructor removes LOCPATH just when this object has set it. The
        // variable has to be set before the second use(), because setlocale looks there for the
        // new locale.
        set_locpath_ = true;
        use();
    }
    ~CommaDecimalLocale() {
        // The locale goes back first, then the variable; the folder with the locale files is
        // removed last, as a member is destroyed after the destructor's body. Without the reset,
        // later tests in this process would run with a decimal comma.
        std::setlocale(LC_ALL, "C");
        if (set_locpath_) {
            ::unsetenv("LOCPATH");
        }
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool active() const { return active_; }

  private:
    static constexpr const char* kName = "de_DE.UTF-8";

    // A locale that loads is not enough: its decimal point must really be a comma, or the test
    // would pass without testing anything.
    bool use() {
        active_ = std::setlocale(LC_ALL, kName) != nullptr &&
                  std::strcmp(std::localeconv()->decimal_point, ",") == 0;
        return active_;
    }

    TempFolder folder_;
    bool set_locpath_ = false;
    bool active_ = false;
};

TEST_F(ProfileTest, NumbersReadAsInTheCLocaleWhateverTheProcessLocale) {
    const std::string file = write("p.ini",
                                   "[s]\nspeed = 350.5\ncomma = 1,5\nexp = -2.5e2\n"
                                   "count = 1 000\nhex = 0x1F\nnegative = -42\n");
    // Holds the locale until the end of the test, also when an assertion returns early.
    const CommaDecimalLocale locale;
    if (!locale.active()) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale is installed and localedef cannot make one";
    }
    ASSERT_EQ(std::strtod("1,5", nullptr), 1.5) << "the process itself reads commas now";
    EXPECT_EQ(ReadCfg_Double(file, "s", "speed", 9.5), 350.5);
    // The process would read "1,5" as 1.5 now, yet the reader must refuse it as it does in the C
    // locale.
    EXPECT_EQ(ReadCfg_Double(file, "s", "comma", 9.5), 9.5);
    EXPECT_EQ(ReadCfg_Double(file, "s", "exp", 9.5), -250.0);
    EXPECT_EQ(ReadCfg_Int(file, "s", "count", 7), 1000);
    EXPECT_EQ(ReadCfg_Int(file, "s", "hex", 7), 31);
    EXPECT_EQ(GetPrivateProfileInt("s", "negative", 7, file.c_str()), -42);
}

TEST_F(ProfileTest, StringAccessorCutsAt1023Bytes) {
    // Longer than the limit by far, for a value and for a default alike: 1023 bytes remain, the
    // size of a 1024-byte buffer without its NUL.
    const std::string long_value(2000, 'v');
    const std::string long_default(2000, 'd');
    const std::string file = write("p.ini", "[s]\nlong=" + long_value + "\nempty=\nk=abc\n");

    EXPECT_EQ(ReadCfg_String(file, "s", "long", "dflt"), long_value.substr(0, 1023));
    EXPECT_EQ(ReadCfg_String(missing(), "s", "long", long_default), long_default.substr(0, 1023));
    EXPECT_EQ(ReadCfg_String(file, "s", "nokey", long_default), long_default.substr(0, 1023));
    EXPECT_EQ(ReadCfg_String(file, "s", "empty", "dflt"), "");
    EXPECT_EQ(ReadCfg_String(file, "S", "K", "dflt"), "abc");
    EXPECT_EQ(ReadCfg_String(file, "s", "k", ""), "abc");
}

// ---------------------------------------------------------------------------
// The INI dialect
// ---------------------------------------------------------------------------

struct DialectCase {
    const char* label;
    std::string document;
    std::string section;
    std::string key;
    std::optional<std::string> expected;  // nullopt: not found
};

// Rows that share a document ask for different names of it. With two marks the second is text, so
// its line does not begin with '[' and is skipped for want of an '=', and port lands above the
// first section. In "12\0 34" the blank is needed, because \034 would be read as one octal escape.
const DialectCase kDialectCases[] = {
    // Byte-order mark, line ends, NUL
    {"bom then section", kBom + "[net]\nport=80\n"s, "net", "port", "80"},
    {"bom then entry", kBom + "port=80\n"s, "", "port", "80"},
    {"bom then unclosed section", kBom + "[net\nport=80\n"s, "", "port", "80"},
    {"two boms: the second is text", kBom + std::string(kBom) + "[net]\nport=80\n", "", "port",
     "80"},
    {"crlf", "[a]\r\nk=1\r\nj=2\r\n", "a", "j", "2"},
    {"lone cr", "[a]\rk=1\rj=2", "a", "k", "1"},
    {"lone cr, last line", "[a]\rk=1\rj=2", "a", "j", "2"},
    {"lf cr is two line ends", "[a]\n\rk=1\n\rj=2\n\r", "a", "j", "2"},
    {"nul ends the parse", "[a]\nk=1\n\0j=2\n"s, "a", "j", std::nullopt},
    {"before the nul", "[a]\nk=1\n\0j=2\n"s, "a", "k", "1"},
    {"nul inside a value", "[a]\nk=12\0 34\n"s, "a", "k", "12"},
    {"nul first", "\0[a]\nk=1\n"s, "a", "k", std::nullopt},
    // Duplicates, case, names
    {"duplicate key: last line", "[a]\nk=1\nk=2\n", "a", "k", "2"},
    {"duplicate key in other case", "[a]\nk=1\nK=3\n", "a", "k", "3"},
    {"repeated section adds keys", "[a]\nk=1\n[b]\nj=2\n[A]\nm=3\n", "a", "m", "3"},
    {"repeated section keeps keys", "[a]\nk=1\n[b]\nj=2\n[A]\nm=3\n", "a", "k", "1"},
    {"ascii case folds", "[NET]\nPort=80\n", "net", "PORT", "80"},
    {"gbk byte differs", "[\xC4\xE3]\nk=1\n", "\xE4\xE3", "k", std::nullopt},
    {"gbk byte matches", "[\xC4\xE3]\nk=1\n", "\xC4\xE3", "k", "1"},
    {"utf-8 letters do not fold", "[\xC3\x89]\nk=1\n", "\xC3\xA9", "k", std::nullopt},
    {"key before the first section", "k=top\n[a]\nk=in\n", "", "k", "top"},
    {"key inside its section", "k=top\n[a]\nk=in\n", "a", "k", "in"},
    {"section [] is the top section", "k=1\n[a]\n[]\nj=2\n", "", "j", "2"},
    {"section [ ] is the top section", "[a]\n[ \t]\nj=2\n", "", "j", "2"},
    {"section name trimmed, tail ignored", " \t[ \t net \t]junk=1\nk=1\n", "net", "k", "1"},
    {"inner blanks kept in a name", "[a b]\nk=1\n", "a b", "k", "1"},
    {"name ends at the first ]", "[a]b]\nk=1\n", "a", "k", "1"},
    {"[ inside a name", "[a[b]\nk=1\n", "a[b", "k", "1"},
    // Values
    {"quotes kept", "[a]\nk=\"quoted value\"\n", "a", "k", "\"quoted value\""},
    {"<<< is text", "[a]\nk=<<<END\nj=2\nEND\n", "a", "k", "<<<END"},
    {"line after <<< is an entry", "[a]\nk=<<<END\nj=2\nEND\n", "a", "j", "2"},
    {"; kept in a value", "[a]\nport = 80 ; web port\n", "a", "port", "80 ; web port"},
    {"# kept in a value", "[a]\nk=a#b\n", "a", "k", "a#b"},
    {"value begins with ;", "[a]\nk=;x\n", "a", "k", ";x"},
    {"further = in the value", "[a]\nk=b=c\n", "a", "k", "b=c"},
    {"blanks trimmed around key and value", "[a]\n \t k x \t=\t v  w \t\n", "a", "k x", "v  w"},
    {"empty key line ignored", "[a]\n=v\n  = w\nk=1\n", "a", "", std::nullopt},
    {"line without = ignored", "[a]\nk\nj=1\n", "a", "k", std::nullopt},
    // Comments
    {"comment after blanks", "[a]\n  ;k=1\n\t#j=2\nm=3\n", "a", "k", std::nullopt},
    {"# comment after a tab", "[a]\n  ;k=1\n\t#j=2\nm=3\n", "a", "j", std::nullopt},
    {"entry after comments", "[a]\n  ;k=1\n\t#j=2\nm=3\n", "a", "m", "3"},
    {"comment holding a section", "[a]\n ;[b]\nk=1\n", "a", "k", "1"},
    {"comments and blank lines", ";x\n\n;y\n[a]\n#z\n\n#w\nk=1\n", "a", "k", "1"},
    // Lines that open with "[" and never close
    {"unclosed", "[a]\nk=1\n[b\nj=2\n", "a", "j", "2"},
    {"unclosed name is no section", "[a]\nk=1\n[b\nj=2\n", "b", "j", std::nullopt},
    {"unclosed after blanks", "[a]\n  [b\nj=2\n", "a", "j", "2"},
    {"unclosed holding =", "[a]\n\t[b=1\nj=2\n", "a", "j", "2"},
    {"unclosed holding = is no key", "[a]\n\t[b=1\nj=2\n", "a", "[b", std::nullopt},
    {"bare [", "[a]\n[\nj=2\n", "a", "j", "2"},
    {"[ and blanks only", "[a]\n[   \nj]=2\n", "a", "j]", "2"},
    {"[ and a tab, then crlf", "[a]\r\n[\t\r\nj]=2\r\n", "a", "j]", "2"},
    {"unclosed, crlf", "[a]\r\n[b\r\nj=2\r\n", "a", "j", "2"},
    {"unclosed, lone cr", "[a]\r[b\rj=2\r", "a", "j", "2"},
    {"] on the next line", "[a]\n[b\n]j=2\n", "a", "]j", "2"},
    {"unclosed with a comment", "[a]\n[b ; note\nj=2\n", "a", "j", "2"},
    {"unclosed, then a comment", "[a]\n[b\n;c\nj=2\n", "a", "j", "2"},
    {"unclosed first line", "[b\n[a]\nk=1\n", "a", "k", "1"},
    {"unclosed first line, top entry", "[b\nk=1\n", "", "k", "1"},
    {"unclosed last line", "[a]\nk=1\n[b", "a", "k", "1"},
    {"unclosed before nul, ] after", "[a]\n[b\0]\nk=1\n"s, "a", "k", std::nullopt},
    {"unclosed between closed ones", "[a]\n[b\n[c]\nk=1\n", "c", "k", "1"},
};

// Each case also as a file of 1 MiB, which is read straight into the parser's
// buffer: the same document, then a NUL, at which the parse ends, and padding.
TEST_F(ProfileTest, Dialect) {
    // One char and a string of 2^20 bytes: the leading NUL ends the parse, so nothing after it can
    // change the expected answer. It also ends a last line that has no line end.
    const std::string padding = '\0' + std::string(std::size_t{1} << 20, 'x');
    int index = 0;
    for (const DialectCase& c : kDialectCases) {
        for (const bool padded : {false, true}) {
            SCOPED_TRACE(c.label + std::string(padded ? " (1 MiB)" : ""));
            const std::string file = write("dialect" + std::to_string(index++) + ".ini",
                                           padded ? c.document + padding : c.document);
            Read read = read_string(c.section.c_str(), c.key.c_str(), "<none>", file);
            const std::string expected = c.expected.value_or("<none>");
            EXPECT_EQ(read.text(), expected);
            EXPECT_EQ(read.result, static_cast<int>(expected.size()));
        }
    }
}

// SI_GenericNoCase folds the bytes A to Z wherever they stand, so two GBK
// characters whose trail bytes are "A" and "a" make the same name. Known and
// kept: this pins it so that a change shows.
TEST_F(ProfileTest, AsciiTrailBytesOfGbkNamesFoldLikeLetters) {
    const std::string upper = "\xB0\x41";  // trail byte 'A'
    const std::string lower = "\xB0\x61";  // trail byte 'a'
    const std::string upper_utf8 = boost::locale::conv::to_utf<char>(upper, "GBK");
    const std::string lower_utf8 = boost::locale::conv::to_utf<char>(lower, "GBK");
    // The conversion skips by default what it cannot convert, so an empty result would mean that
    // the pair is no GBK character and the test would prove nothing.
    ASSERT_FALSE(upper_utf8.empty());
    ASSERT_FALSE(lower_utf8.empty());
    ASSERT_NE(upper_utf8, lower_utf8) << "two distinct characters";

    const std::string file = write("p.ini", "[" + upper + "]\n" + upper + "=1\n");
    // The file has the name with 41 as its section and as its key, and the lookup uses 61 for
    // both, so one call pins the folding of both kinds of name.
    EXPECT_EQ(GetPrivateProfileInt(lower.c_str(), lower.c_str(), 0, file.c_str()), 1);
}

// ---------------------------------------------------------------------------
// Files: names, kinds and contents
// ---------------------------------------------------------------------------

TEST_F(ProfileTest, GbkFileNameOpensTheFileOfItsUtf8Name) {
    const std::string utf8_name = "\xE9\x85\x8D\xE7\xBD\xAE.ini";  // 配置.ini
    const std::string gbk_name = boost::locale::conv::from_utf<char>(utf8_name, "GBK");
    ASSERT_EQ(gbk_name, "\xC5\xE4\xD6\xC3.ini");

    // The name is UTF-8 while the content holds GBK bytes. This keeps apart the conversion of the
    // file name and the values, which come back unconverted.
    write(utf8_name, "[s]\nk=42\nd=2.5\ntext=\xC5\xE4\n");
    const std::string gbk_path = dir_ + "/" + gbk_name;
    // Without this check, a file system that accepted the GBK bytes as another spelling of the
    // name would let the test pass without any conversion.
    ASSERT_NE(::access(gbk_path.c_str(), F_OK), 0) << "no file bears the GBK bytes";

    Read read = read_string("s", "text", "", gbk_path);
    EXPECT_EQ(read.text(), "\xC5\xE4") << "values come back in the file's own bytes";
    EXPECT_EQ(read.result, 2);
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, gbk_path.c_str()), 42);
    EXPECT_EQ(ReadCfg_Int(gbk_path, "s", "k", 0), 42);
    EXPECT_EQ(ReadCfg_Double(gbk_path, "s", "d", 0.0), 2.5);
    EXPECT_EQ(ReadCfg_String(gbk_path, "s", "text", ""), "\xC5\xE4");
}

// Which file each reader opens for a name. Every file holds its own label, and
// the label that the readers find tells the file; "" means not loaded.
TEST_F(ProfileTest, FileNamesOpenWhatTheCallerNamed) {
    struct File {
        std::string path;
        std::string label;
    };
    struct Case {
        std::string what;
        std::string name;
        std::vector<File> files;
        std::string expected;
    };
    const std::string utf8_cafe = "caf\xC3\xA9.ini";    // a two-byte character: sniffs as GBK
    const std::string gbk_twin = "caf\xE8\x8C\x85.ini";  // its GBK reading, in UTF-8
    const std::string gbk_config = "\xC5\xE4\xD6\xC3.ini";  // 配置.ini in GBK
    const std::string utf8_config = "\xE9\x85\x8D\xE7\xBD\xAE.ini";
    // The UTF-8 reading of a name is tried first and the bytes as given second, so with both files
    // present the label "utf8" or "twin" wins. The label "dropped" marks the file that a
    // conversion losing bytes would open: without its 81, "sub/.\x81./outside.ini" would lead out
    // of sub to a file that does exist.
    std::vector<Case> cases = {
        {"'..' made by a dropped byte", "sub/.\x81./outside.ini", {{"outside.ini", "outside"}},
         ""},
        {"a byte of neither charset", "bad\xFF.ini",
         {{"bad.ini", "dropped"}, {"bad\xFF.ini", "given"}}, "given"},
        {"a pair that GBK leaves undefined", "u\xA1\x40.ini",
         {{"u@.ini", "dropped"}, {"u\xA1\x40.ini", "given"}}, "given"},
        {"two-byte UTF-8, no GBK twin", utf8_cafe, {{utf8_cafe, "given"}}, "given"},
        {"two-byte UTF-8 and its GBK twin", utf8_cafe,
         {{utf8_cafe, "given"}, {gbk_twin, "twin"}}, "twin"},
        {"GBK with its UTF-8 form", gbk_config,
         {{utf8_config, "utf8"}, {gbk_config, "given"}}, "utf8"},
        {"GBK without its UTF-8 form", gbk_config, {{gbk_config, "given"}}, "given"},
        {"GBK, neither form", gbk_config, {}, ""},
    };
    // Each byte class before "." and before "/": no byte is dropped, so the
    // name opens the file of exactly its bytes and never the one without it.
    for (const char byte : {'\x80', '\x81', '\xBF', '\xC3', '\xE4', '\xFF'}) {
        // The byte goes in front of '.' or '/', neither of which can be the second byte of a GBK
        // pair. The number in the label is converted through unsigned char, since char may be
        // signed and \x80 would print as -128.
        const std::string b(1, byte);
        cases.push_back({"byte " + std::to_string(static_cast<unsigned char>(byte)) + " before '.'",
                         "a" + b + ".ini", {{"a.ini", "dropped"}, {"a" + b + ".ini", "given"}},
                         "given"});
        cases.push_back({"byte " + std::to_string(static_cast<unsigned char>(byte)) + " before '/'",
                         "a" + b + "/f.ini",
                         {{"a/f.ini", "dropped"}, {"a" + b + "/f.ini", "given"}}, "given"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, as a file left over from another case could answer for a
        // name that should not load.
        const TempFolder folder;
        // The folder must exist even where no case puts a file in it: a path through "sub/.."
        // resolves only if sub is there, and without it the '..' case would pass for the wrong
        // reason.
        std::filesystem::create_directory(folder.path() / "sub");
        for (const File& file : c.files) {
            std::filesystem::create_directories((folder.path() / file.path).parent_path());
            // The number n is the length of the label, so the number readers tell the file too:
            // "given" is 5 and "dropped" is 7.
            folder.write(file.path, "[s]\nk=" + file.label + "\nn=" +
                                        std::to_string(file.label.size()) + "\n");
        }
        const std::string name = folder.str() + "/" + c.name;
        const Read read = read_string("s", "k", "none", name);
        // A name that loads nothing gives the default "none" with result 0, which is also the
        // length of the empty label.
        EXPECT_EQ(read.text(), c.expected.empty() ? "none" : c.expected);
        EXPECT_EQ(read.result, static_cast<int>(c.expected.size()));
        const int size = static_cast<int>(c.expected.size());
        EXPECT_EQ(GetPrivateProfileInt("s", "n", -1, name.c_str()), c.expected.empty() ? -1 : size);
        EXPECT_EQ(ReadCfg_Double(name, "s", "n", -1.0), c.expected.empty() ? -1.0 : size);
        EXPECT_EQ(ReadCfg_String(name, "s", "k", "none"), c.expected.empty() ? "none" : c.expected);
    }
}

TEST_F(ProfileTest, NullFileNameIsAFileThatCannotBeLoaded) {
    // Written out without read_string, which takes the name as a std::string and so cannot pass
    // null. The buffer is told as 16 bytes, and byte 16 is the first guard.
    std::vector<char> buffer(16 + kGuardBytes, kGuard);
    EXPECT_EQ(GetPrivateProfileString("s", "k", "abc", buffer.data(), 16, nullptr), 0);
    EXPECT_STREQ(buffer.data(), "abc");
    EXPECT_EQ(buffer[16], kGuard);
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 7, nullptr), 7);
}

TEST_F(ProfileTest, OnlyRegularFilesLoad) {
    // The last two are a link that leads to a folder and a path that goes on below a regular file.
    // For the latter, p.ini must exist, and it is written next.
    const std::string not_loaded[] = {missing(), dir_, "/proc/self", dir_ + "/p.ini/x"};
    write("p.ini", "[s]\nk=1\n");
    for (const std::string& path : not_loaded) {
        SCOPED_TRACE(path);
        Read read = read_string("s", "k", "abc", path, 16);
        EXPECT_EQ(read.text(), "abc");
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(GetPrivateProfileInt("s", "k", 7, path.c_str()), 7);
        EXPECT_EQ(ReadCfg_Double(path, "s", "k", 9.5), 9.5);
    }
}

TEST_F(ProfileTest, FifoIsNotLoadedAndDoesNotBlock) {
    // The call runs in a thread of its own, so that a blocking open fails the test.
    if (UnderEmulation()) GTEST_SKIP() << kThreadsUnderEmulation;
    const std::string fifo = dir_ + "/fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);

    // Both readers run in the one task, so that either of them may block without stopping the
    // test's own thread.
    auto call = std::async(std::launch::async, [&fifo] {
        Read read = read_string("s", "k", "abc", fifo, 16);
        const double number = ReadCfg_Double(fifo, "s", "k", 9.5);
        return std::make_pair(read, number);
    });
    if (call.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "reading a FIFO blocked";
        // Free every reader blocked in open() so that the test ends instead of hanging:
        // a writer that comes and goes lets the open return and the read see its end.
        while (call.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            // Opened without blocking, the write end fails at once while no reader has the FIFO
            // open, so this loop cannot get stuck itself. It repeats because the task makes two
            // calls and the second may block after the first is freed.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
        }
        // Returning is possible here because the task has ended: the future of std::async waits
        // for its task when it is destroyed.
        return;
    }
    const auto [read, number] = call.get();
    EXPECT_EQ(read.text(), "abc");
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(number, 9.5);
}

TEST_F(ProfileTest, EmptyAndBomOnlyFilesLoadWithoutSections) {
    // The three contents have 0, 3 and 6 bytes: nothing, the mark alone, and the mark with two
    // line ends.
    for (const std::string& content : {""s, std::string(kBom), kBom + "\n\r\n"s}) {
        SCOPED_TRACE("size " + std::to_string(content.size()));
        const std::string file = write("p.ini", content);
        Read read = read_string("", "k", "abc", file, 16);
        EXPECT_EQ(read.text(), "abc");
        EXPECT_EQ(read.result, 3) << "loaded: the default stands in for the missing key";
        EXPECT_EQ(ReadCfg_Double(file, "", "k", 9.5), 9.5);
    }
}

// procfs reports a size of 0 for a file that has content: a reader that read
// only the size it took before the read would see an empty profile.
TEST_F(ProfileTest, AFileIsReadToItsEndNotToTheSizeTakenBefore) {
    const char* const environ_file = "/proc/self/environ";
    std::ifstream in(environ_file, std::ios::binary);
    std::string first;
    // The entries in this file are separated by NUL bytes, so this reads exactly the first one,
    // the part that the readers see before they stop.
    std::getline(in, first, '\0');
    const std::size_t equals = first.find('=');
    // The order of the tests matters: first[0] is read after an '=' has been found, so the string
    // is not empty there. Refused are entries that the dialect would split into lines, or take for
    // a comment, a section or a name with a leading blank.
    if (equals == std::string::npos || equals == 0 || first.find_first_of("\r\n") != first.npos ||
        std::strchr("[;# \t", first[0]) != nullptr) {
        GTEST_SKIP() << "the environment begins with no plain entry: '" << first << "'";
    }
    struct stat status {};
    ASSERT_EQ(::stat(environ_file, &status), 0);
    ASSERT_TRUE(S_ISREG(status.st_mode));
    // Makes sure that the case is the intended one: the size reported must be smaller than the
    // content, or a reader that trusted it would pass as well.
    ASSERT_LT(static_cast<std::size_t>(status.st_size), first.size()) << "procfs gives no size";
    // The readers trim blanks around the key and the value; the entry ends at its NUL.
    const auto trimmed = [](const std::string& text) {
        // A text of blanks alone has no first other character and becomes the empty string, since
        // substr would throw for that position.
        const std::size_t begin = text.find_first_not_of(" \t");
        return begin == text.npos
                   ? std::string()
                   : text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
    };
    const std::string key = trimmed(first.substr(0, equals));
    const std::string value = trimmed(first.substr(equals + 1));
    const Read read = read_string("", key.c_str(), "none", environ_file, 4096);
    // The result is the full length even for a value longer than the buffer, while the text is cut
    // at 4095 bytes.
    EXPECT_EQ(read.result, static_cast<int>(value.size()));
    EXPECT_EQ(read.text(), value.substr(0, 4095));
}

// sysfs reports a size of 4096 for an attribute that holds less: two readings
// that agree stand for it.
TEST_F(ProfileTest, ASysfsFileLoadsThoughItsSizeIsThatOfAPage) {
    const char* const uevent = "/sys/class/net/lo/uevent";
    struct stat status {};
    if (::stat(uevent, &status) != 0) GTEST_SKIP() << uevent << " is missing";
    std::ifstream in(uevent);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    // Guards the premise: if the size reported were the true one, the file would be an ordinary
    // case.
    ASSERT_NE(content.size(), static_cast<std::size_t>(status.st_size));
    ASSERT_EQ(content.rfind("INTERFACE=lo\n", 0), 0u) << content;
    const Read read = read_string("", "INTERFACE", "none", uevent);
    EXPECT_EQ(read.text(), "lo");
    EXPECT_EQ(read.result, 2);
}

// A writer rewrites the file in place, truncating it and writing the other of
// two versions in one write, while readers read it, until go_on(rewrites) is
// false; returns the readings that the file never held, counted (either value,
// or the default while it was empty or kept changing through every reading, is
// one it held), never a version cut to the size of the other.
template <class GoOn>
std::map<std::string, int> readings_never_held(const std::string& file, GoOn go_on) {
    // The values differ in letter and length, so a mixture is recognised. The short version is 47
    // bytes long, 6 before the value and a line end after it; the long one cut to that size would
    // give 41 times the letter l, which is neither value.
    const std::string short_value(40, 's');
    const std::string long_value(3000, 'l');
    const std::string versions[] = {"[s]\nk=" + short_value + "\n", "[s]\nk=" + long_value + "\n"};
    // The temporary stream closes at the end of the statement, so the first version is in the file
    // before the writer or a reader opens it.
    std::ofstream(file, std::ios::binary) << versions[0];
    const int fd = ::open(file.c_str(), O_WRONLY);
    if (fd < 0) {
        ADD_FAILURE() << file << ": " << std::strerror(errno);
        // The failure is already recorded. An empty result equals what the callers expect, so it
        // adds no second message.
        return {};
    }
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        // Starts at 1 because the file holds versions[0]: the first rewrite already changes it.
        // The writer's thread alone calls go_on.
        for (int i = 1; go_on(i); ++i) {
            const std::string& version = versions[i % 2];
            // Between the two calls the file is empty, which is a state it really had; a reader
            // that meets it finds no key and gives the default. The offset 0 is given with each
            // write, so the position of the descriptor plays no part.
            const bool written =
                ::ftruncate(fd, 0) == 0 &&
                ::pwrite(fd, version.data(), version.size(), 0) ==
                    static_cast<ssize_t>(version.size());
            if (!written) {
                ADD_FAILURE() << "rewrite " << i << ": " << std::strerror(errno);
                break;
            }
        }
        // Also reached after a failed rewrite. The readers loop on this flag and would otherwise
        // run for ever.
        writing = false;
    });
    constexpr int kReaders = 3;
    std::vector<std::future<std::map<std::string, int>>> readers;
    for (int r = 0; r < kReaders; ++r) {
        // The tasks refer to locals of this function, which is allowed because get() is called on
        // every future before the function returns.
        readers.push_back(std::async(std::launch::async, [&] {
            std::map<std::string, int> strange;
            // At least 100 readings are made, even if the writer has finished before this task
            // starts.
            for (int reads = 0; writing || reads < 100; ++reads) {
                // ReadCfg_String cuts at 1023 bytes; the full reader shows the whole value.
                std::vector<char> buffer(4096);
                GetPrivateProfileString("s", "k", "none", buffer.data(), 4096, file.c_str());
                const std::string value(buffer.data());
                if (value != short_value && value != long_value && value != "none") {
                    // Counts by the first 8 bytes and the length, for example "llllllll... (41)",
                    // so a failure shows what kind of mixture was read without printing thousands
                    // of bytes.
                    ++strange[value.substr(0, 8) + "... (" + std::to_string(value.size()) + ")"];
                }
            }
            return strange;
        }));
    }
    // The descriptor is closed after the join, since the writer uses it until its last rewrite.
    writer.join();
    ::close(fd);
    std::map<std::string, int> strange;
    for (auto& reader : readers) {
        for (const auto& [value, count] : reader.get()) strange[value] += count;
    }
    return strange;
}

TEST_F(ProfileTest, ConcurrentInPlaceRewritesNeverGiveAValueTheFileNeverHeld) {
    if (UnderEmulation()) GTEST_SKIP() << kThreadsUnderEmulation;
    // Makes 4000 rewrites, numbered from 1.
    EXPECT_EQ(
        readings_never_held(dir_ + "/rewritten.ini", [](int rewrite) { return rewrite <= 4000; }),
        (std::map<std::string, int>{}));
}

// An ext4 file system with 128-byte inodes, in an image file of the test's folder,
// loop-mounted for the test's time. Its file times keep whole seconds, so a
// rewrite within the same second leaves size and time as they were.
class WholeSecondFileSystem {
  public:
    // Stops at the first step that fails, keeps the reason for the skip message and leaves
    // mounted_ false. A caller must ask mounted() before it uses folder().
    explicit WholeSecondFileSystem(const std::string& folder)
        : image_(folder + "/ext4.img"), mount_point_(folder + "/mnt") {
        if (::geteuid() != 0) {
            why_not_ = "mounting needs root";
            return;
        }
        std::filesystem::create_directory(mount_point_);
        // The image starts empty and is stretched to 16 MiB, so little disk space is used.
        // mkfs.ext4 needs -F because the target is a regular file, not a device.
        std::ofstream(image_).close();
        std::filesystem::resize_file(image_, 16 << 20);
        if (RunProgram({"mkfs.ext4", "-q", "-F", "-I", "128", image_}).exit_code != 0) {
            why_not_ = "mkfs.ext4 -I 128 failed";
        } else if (RunProgram({"mount", "-o", "loop", image_, mount_point_}).exit_code != 0) {
            why_not_ = "no loop device can be mounted here";
        } else {
            // Set last, so the destructor unmounts just what was mounted.
            mounted_ = true;
        }
    }
    // Must run before the folder that holds the mount point is removed. That is so in the test,
    // where this object is a local and the folder belongs to the fixture, which is destroyed
    // later.
    ~WholeSecondFileSystem() {
        if (mounted_) RunProgram({"umount", mount_point_});
    }
    // A copy would unmount the same folder a second time.
    WholeSecondFileSystem(const WholeSecondFileSystem&) = delete;
    WholeSecondFileSystem& operator=(const WholeSecondFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::string& folder() const { return mount_point_; }

  private:
    std::string image_, mount_point_, why_not_;
    bool mounted_ = false;
};

// Where file times keep whole seconds, a writer that truncates and rewrites the
// file within one second leaves size and time unchanged: a reading torn between
// two versions must be caught all the same, for a run of some seconds.
TEST_F(ProfileTest, ConcurrentRewritesWithWholeSecondFileTimesNeverGiveAValueTheFileNeverHeld) {
    if (UnderEmulation()) GTEST_SKIP() << kThreadsUnderEmulation;
    const WholeSecondFileSystem file_system(dir_);
    if (!file_system.mounted()) {
        GTEST_SKIP() << "no ext4 with 128-byte inodes: " << file_system.why_not();
    }
    const std::string file = file_system.folder() + "/rewritten.ini";
    // Written first to look at its time stamp; the rewriting function then replaces the content.
    std::ofstream(file) << "[s]\n";
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Proves the premise on the real file system: with sub-second times, a reader could notice a
    // rewrite by the time alone.
    ASSERT_EQ(status.st_mtim.tv_nsec, 0) << "the file system keeps sub-second times";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    EXPECT_EQ(
        readings_never_held(file, [end](int) { return std::chrono::steady_clock::now() < end; }),
        (std::map<std::string, int>{}));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC tells of a sanitizer by these macros, while Clang answers through __has_feature. That
// question stands in a branch of its own because a compiler without it could not parse the call.
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
constexpr bool kSanitizedBuild =
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitizedBuild = false;
#endif

// A writer appends a comment line to a 1 MB profile every few microseconds. No
// call waits longer than the re-reading time and one reading (with a wide margin
// for a loaded machine), and once the writer stops, every call finds the value.
TEST_F(ProfileTest, ConcurrentAppenderBoundsEveryCallAndDefaultsOnlyWhileTheFileChanges) {
    if (UnderEmulation()) GTEST_SKIP() << kThreadsUnderEmulation;
    using Clock = std::chrono::steady_clock;
    // The setting asked for stands at the start and the writer appends at the end, so its value is
    // the same in every state of the file. What remains to be seen is how long a call takes and
    // whether it finds the value.
    std::string document = "[s]\nk=value\n";
    for (int i = 0; document.size() < (1u << 20); ++i) {
        document += "filler" + std::to_string(i) + " = a setting of the usual length\n";
    }
    const std::string file = write("appended.ini", document);
    // Returns how long one call took together with the text it gave; the time includes opening,
    // reading and parsing the whole file.
    const auto call = [&file] {
        std::vector<char> buffer(64);
        const Clock::time_point start = Clock::now();
        GetPrivateProfileString("s", "k", "none", buffer.data(), 64, file.c_str());
        return std::make_pair(Clock::now() - start, std::string(buffer.data()));
    };
    Clock::duration quiet_call{};
    // Measured before the writer starts, as the base of the time limit below. The slowest of three
    // calls is taken, so that one lucky call does not make the limit too tight.
    for (int i = 0; i < 3; ++i) quiet_call = std::max(quiet_call, call().first);

    std::atomic<bool> writing{true};
    std::thread appender([&] {
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
        const std::string line = "; a comment appended\n";
        // Ends when the flag is cleared and also when a write fails. With a descriptor of -1 the
        // first write fails, so a failed open ends the thread instead of looping.
        while (writing && ::write(fd, line.data(), line.size()) > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        ::close(fd);
    });
    Clock::duration longest{};
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < end) longest = std::max(longest, call().first);
    writing = false;
    // After the join the file no longer changes, which the last check relies on.
    appender.join();

    // public_common.h: re-readings over about 0.1 s. A call that went on re-reading
    // while the writer writes would last the writer's whole 1.5 s. Under a
    // sanitizer one reading of the file takes a good part of a second, which a
    // loaded machine stretches further, so the bound holds in plain builds only.
    if (!kSanitizedBuild) {
        // With a quiet call of 4 ms the limit is 100 + 12 + 1000 = 1112 ms. It has to stay below
        // the writer's 1500 ms, or a call that re-reads until the writer stops would pass too.
        const auto bound =
            std::chrono::milliseconds(100) + 3 * quiet_call + std::chrono::milliseconds(1000);
        EXPECT_LT(longest, bound) << "a quiet call took "
                                  << std::chrono::duration<double, std::milli>(quiet_call).count()
                                  << " ms";
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(call().second, "value") << "call " << i;
}

TEST_F(ProfileTest, ManyThreadsReadingOneFileAgree) {
    if (UnderEmulation()) GTEST_SKIP() << kThreadsUnderEmulation;
    std::string document = "[s]\n";
    for (int i = 0; i < 50; ++i) {
        // The value is seven times the number, so k3 holds 21. An answer that belongs to another
        // key is therefore seen as wrong.
        document += "k" + std::to_string(i) + "=" + std::to_string(i * 7) + "\n";
    }
    document += "d=2.5\n";
    const std::string file = write("shared.ini", document);

    constexpr int kThreads = 8;
    std::vector<std::future<int>> mismatches;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop changes it while the tasks run; the file name
        // is a reference to a string that outlives them.
        mismatches.push_back(std::async(std::launch::async, [&file, t] {
            int wrong = 0;
            for (int i = 0; i < 50; ++i) {
                // Every thread asks for all 50 keys but starts at another one, so different names
                // are looked up at the same moment.
                const int key = (i + t) % 50;
                const std::string name = "k" + std::to_string(key);
                // A comparison adds 1 when it fails. The default -1 is no multiple of 7 and cannot
                // pass for a stored value.
                wrong += GetPrivateProfileInt("s", name.c_str(), -1, file.c_str()) != key * 7;
                wrong += ReadCfg_String(file, "s", name, "") != std::to_string(key * 7);
                wrong += ReadCfg_Double(file, "s", "d", 0.0) != 2.5;
            }
            return wrong;
        }));
    }
    for (auto& result : mismatches) {
        EXPECT_EQ(result.get(), 0);
    }
}

// ---------------------------------------------------------------------------
// The readers against an independent reading of the dialect
// ---------------------------------------------------------------------------

TEST_F(ProfileTest, ReadersAgreeWithAnIndependentReadingOfTheDialect) {
    ini_reference::DocumentGenerator generator(20240611);
    const std::string file = dir_ + "/generated.ini";
    for (int round = 0; round < 800; ++round) {
        const std::string text = generator.document().bytes;
        write("generated.ini", text);
        // Works on the text in memory and not on the file, so the expected answers do not depend
        // on how the readers open or read a file.
        const ini_reference::Document expected = ini_reference::read_dialect(text);

        // Every name of the vocabulary, in a case of its own for each query.
        for (const std::string& section_name : ini_reference::kSectionNames) {
            for (const std::string& key_name : ini_reference::kKeyNames) {
                // The case is varied for each query, so the folding of ASCII letters is tested
                // along with the lookup, and the reference must fold in the same way.
                const std::string section = generator.vary_case(section_name);
                const std::string key = generator.vary_case(key_name);
                // Points into expected, or is null when the name is not there. An empty value is
                // not null, so it is kept apart from a missing key.
                const std::string* value =
                    ini_reference::find_value(expected, section.c_str(), key.c_str());
                const std::string want = value != nullptr ? *value : "<none>";
                Read read = read_string(section.c_str(), key.c_str(), "<none>", file);
                // Ends the test at the first mismatch and prints the document, which is enough to
                // repeat it. read_string offers 256 bytes here, so a generated value must be
                // shorter than that to come back whole.
                ASSERT_EQ(read.text(), want) << "[" << section << "] " << key << " in document:\n"
                                             << ::testing::PrintToString(text);
                ASSERT_EQ(read.result, static_cast<int>(want.size()));
            }
        }
    }
}

}  // namespace
