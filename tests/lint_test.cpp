// The profile linter of the commonapi tool: each kind of finding on a small
// fixture, the files it cannot lint, and its view of many generated documents
// held against what the profile readers answer for them.
#include "lint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ini_documents.h"
#include "lint_agreement.h"
#include "public_common.h"
#include "run_program.h"
#include "temp_folder.h"

using namespace std::string_literals;
using commonapi::lint::Entry;
using commonapi::lint::Finding;
using commonapi::lint::Kind;
using commonapi::lint::lint_bytes;
using commonapi::lint::lint_file;
using commonapi::lint::Report;

namespace {

namespace fs = std::filesystem;

// "LINE kind" for each finding, in the linter's order.
std::vector<std::string> summary(const Report& report) {
    std::vector<std::string> lines;
    for (const Finding& finding : report.findings) {
        lines.push_back(std::to_string(finding.line) + " " +
                        std::string(commonapi::lint::kind_name(finding.kind)));
    }
    return lines;
}

// Gives the first finding of the kind, or null when there is none. The pointer leads into
// report.findings, so it holds just as long as the report lives: on a temporary report it may be
// compared with nullptr in the same expression, but must not be kept.
const Finding* find(const Report& report, Kind kind) {
    for (const Finding& finding : report.findings) {
        if (finding.kind == kind) return &finding;
    }
    return nullptr;
}

// Returns the message by value, so it outlives a temporary report. When the kind was not found,
// the placeholder goes into the comparison and the failure output shows it, instead of a null
// pointer being followed.
std::string message_of(const Report& report, Kind kind) {
    const Finding* finding = find(report, kind);
    return finding != nullptr ? finding->message : "(no such finding)";
}

// --- each kind on a fixture --------------------------------------------------

TEST(LintFixtures, EachKindIsReportedAtItsLine) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
        bool all_lines = false;  // for a fixture that would be judged not-ini as a whole
    } cases[] = {
        {"clean", "; comment\n[net]\nport = 80\n\n# more\n  [ other ]\nk=v\n", {}},
        {"empty file", "", {}},
        {"byte-order mark only", "\xEF\xBB\xBF", {}},
        {"no '='", "[s]\nk=v\njust words\n", {"3 ignored-line"}},
        {"empty key", "[s]\n  = value\n", {"2 ignored-line"}},
        {"a '[' later in the line is no section", "[s]\nk[x]\n", {"2 ignored-line"}},
        {"unclosed section", "[s]\n[t\nk=v\n", {"2 unclosed-section"}},
        {"unclosed section with '='", "[s]\n[t=1\n", {"2 unclosed-section"}},
        {"']' on the next line does not close", "[s]\n[t\n]=1\n", {"2 unclosed-section"}},
        {"duplicate key", "[s]\nk=1\nk=2\nk=3\n", {"3 duplicate-key", "4 duplicate-key"}},
        {"same key in two sections", "[s]\nk=1\n[t]\nk=2\n", {}},
        {"duplicate section", "[s]\na=1\n[t]\n[s]\nb=2\n", {"4 duplicate-section"}},
        {"duplicate key across merged sections",
         "[s]\nk=1\n[s]\nk=2\n",
         {"3 duplicate-section", "4 duplicate-key"}},
        {"keys before the first section",
         "a=1\n\nb=2\n[s]\nc=3\n",
         {"1 key-before-section", "3 key-before-section"}},
        {"'[]' merges with the keys above",
         "a=1\n[]\nb=2\n",
         {"1 key-before-section", "2 duplicate-section"}},
        {"ASCII case",
         "[Net]\nPort=1\n[NET]\nPORT=2\nport=3\n",
         {"3 duplicate-section", "3 name-collision", "4 duplicate-key", "4 name-collision",
          "5 duplicate-key", "5 name-collision"}},
        {"a spelling met before is reported once",
         "[s]\nk=1\nK=2\nK=3\n",
         {"3 duplicate-key", "3 name-collision", "4 duplicate-key"}},
        {"GBK trail bytes",
         "[s]\n\x81\x41=1\n\x81\x61=2\n\xD6\xD0=3\n",
         {"3 duplicate-key", "3 name-collision"}},
        {"comment in a number",
         "[s]\na=12 ; max\nb=;unset\nc=2.5#km\nd=web ; 80\ne=0x;1\n",
         {"2 comment-in-value", "3 comment-in-value", "4 comment-in-value"}},
        {"mixed charsets",
         "[s]\na=\xE4\xB8\xAD\nb=\xE6\x96\x87\nc=\xD6\xD0\n; \xD6\xD0\n",
         {"4 mixed-charset"}},
        {"NUL byte", "[s]\na=1\nb=2\0c=3\nd=4\n"s, {"3 nul-byte"}},
        {"NUL byte after a lone CR", "[s]\ra=1\r\0x"s, {"3 nul-byte"}},
        {"lines end at LF, CR LF and a lone CR",
         "[s]\r\nx\ry\n\nz\r\r\n=1\n",
         {"0 not-ini", "2 ignored-line", "3 ignored-line", "5 ignored-line", "7 ignored-line"},
         true},
        {"text after a section line",
         "[s] k=v\n[t] ; comment\n[u] # comment\n[v]]\n[w]\t \n",
         {"1 text-after-section", "4 text-after-section"}},
        {"quoted values",
         "[s]\na = \"C:\\rail\\data\"\nb='x'\nc=\"\"\nd=\"open\ne='mixed\"\nf=\"\ng=\"in\" side\n"
         "h=say \"hi\"\n",
         {"2 quoted-value", "3 quoted-value", "4 quoted-value"}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(summary(lint_bytes(test.text, {test.all_lines})), test.expected) << test.name;
    }
}

// --- files judged as a whole -------------------------------------------------------

// The bytes of ASCII text in UTF-16 or UTF-32 (width 2 or 4), in either byte order.
std::string widened(std::string_view text, std::size_t width, bool little_endian) {
    // A unit starts as width NUL bytes and takes the character in its first place (little endian)
    // or its last: '[' with width 2 becomes 5B 00 or 00 5B. A byte above 7F would become the code
    // point of the same number, which the case with Chinese text uses on purpose.
    std::string bytes;
    for (const char c : text) {
        std::string unit(width, '\0');
        unit[little_endian ? 0 : width - 1] = c;
        bytes += unit;
    }
    return bytes;
}

// The lines end with CR LF, and the test below compares iconv's output with this text byte for
// byte, so a conversion that changed the line ends would show.
const std::string kProfile = "[net]\r\nport = 80\r\nhost = signal-box\r\n";

// Each charset is told by its byte order mark or by the pattern of its NUL bytes,
// and the iconv command the message gives turns the file back into the profile.
TEST(LintVerdicts, Utf16AndUtf32FilesAreToldAndTheirConversionWorks) {
    // The UTF-32 LE mark FF FE 00 00 begins with the UTF-16 LE mark FF FE, so the two cases
    // together pin that the longer one is recognised. The expected output has no mark, so a
    // command that kept it as EF BB BF would fail. In the Chinese case the unit AD 00 becomes AD
    // 4E, which is U+4EAD, or E4 BA AD in UTF-8.
    const struct {
        const char* name;
        std::string bytes;
        std::string message_start;
        std::string utf8 = kProfile;  // what iconv makes of it
    } cases[] = {
        {"UTF-16 LE with its mark", "\xFF\xFE" + widened(kProfile, 2, true),
         "UTF-16 LE text (byte order mark FF FE): "},
        {"UTF-16 BE with its mark", "\xFE\xFF" + widened(kProfile, 2, false),
         "UTF-16 BE text (byte order mark FE FF): "},
        {"UTF-16 LE without a mark", widened(kProfile, 2, true),
         "UTF-16 LE text (no byte order mark, but NUL bytes in its pattern): "},
        {"UTF-16 BE without a mark", widened(kProfile, 2, false),
         "UTF-16 BE text (no byte order mark, but NUL bytes in its pattern): "},
        {"UTF-32 LE with its mark", "\xFF\xFE\0\0"s + widened(kProfile, 4, true),
         "UTF-32 LE text (byte order mark FF FE 00 00): "},
        {"UTF-32 BE with its mark", "\0\0\xFE\xFF"s + widened(kProfile, 4, false),
         "UTF-32 BE text (byte order mark 00 00 FE FF): "},
        {"UTF-32 LE without a mark", widened(kProfile, 4, true),
         "UTF-32 LE text (no byte order mark, but NUL bytes in its pattern): "},
        // A character of U+0100 or above has no NUL byte: most units still show it.
        {"UTF-16 LE with Chinese text",
         widened("[\xAD", 2, true).replace(3, 1, "\x4E") + widened("]\nk=v\nname=x\n", 2, true),
         "UTF-16 LE text (no byte order mark, but NUL bytes in its pattern): ",
         "[\xE4\xBA\xAD]\nk=v\nname=x\n"},
    };
    TempFolder folder;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Report report = lint_bytes(test.bytes);
        // The test must stop here if the list is empty, because findings[0] is read next.
        ASSERT_EQ(summary(report), std::vector<std::string>{"0 utf16-file"});
        const std::string& message = report.findings[0].message;
        // A backward search that starts at position 0 can match nowhere else, so this tests that
        // the message begins with the text without searching the rest.
        EXPECT_EQ(message.rfind(test.message_start, 0), 0u) << message;
        EXPECT_NE(message.find("the readers read 8-bit text, stop at its first NUL byte and find "
                               "no settings in it; convert it with 'iconv -f "),
                  std::string::npos)
            << message;

        // The + 1 steps over the opening quote, so the command runs from "iconv" to the next
        // quote. It is split at blanks without a shell, which works as long as no argument in the
        // message holds a blank or needs quoting; the path of the file is added afterwards as an
        // argument of its own.
        const std::size_t from = message.find("'iconv ") + 1;
        std::istringstream command(message.substr(from, message.find('\'', from) - from));
        std::vector<std::string> argv;
        for (std::string word; command >> word;) argv.push_back(word);
        argv.push_back(folder.write("wide.ini", test.bytes));
        const ProgramResult converted = RunProgram(argv);
        EXPECT_EQ(converted.exit_code, 0);
        EXPECT_EQ(converted.output, test.utf8);
    }
}

TEST(LintVerdicts, AFileMostlyOfOtherLinesIsNotIni) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<def format=\"2\">\n  <function name=\"f\">\n"
        "    <noreturn>false</noreturn>\n  </function>\n</def>\n";
    const Report report = lint_bytes(xml);
    ASSERT_EQ(summary(report), std::vector<std::string>{"0 not-ini"});
    EXPECT_EQ(
        report.findings[0].message,
        "3 of the 6 lines that are neither blank nor comments are neither section lines "
        "nor entries, and 3 are markup lines beginning with '<' that the readers take "
        "for entries: the file is not in the readers' INI dialect, and they find 3 settings in "
        "it (--all lists the findings of every line)");
    // The readers' view is kept, whatever the verdict.
    EXPECT_EQ(report.entries.size(), 3u);
    EXPECT_EQ(report.entries[1].key, "<def format");

    // With all_lines the verdict comes first, then every line's finding.
    const Report all = lint_bytes(xml, {true});
    EXPECT_EQ(summary(all),
              (std::vector<std::string>{"0 not-ini", "1 key-before-section", "2 key-before-section",
                                        "3 key-before-section", "4 ignored-line", "5 ignored-line",
                                        "6 ignored-line"}));

    // The verdict needs more than half of the lines that are neither blank nor comments: "[s]" and
    // one word give 1 of 2 and no verdict, a second word gives 2 of 3 and a verdict. Two markup
    // entries among four lines are exactly half. With no such line at all there is nothing to
    // judge, and no verdict.
    const struct {
        const char* text;
        bool not_ini;
    } cases[] = {
        {"tools\nmore tools\n; comment\n\n", true},
        {"[s]\nword\n", false},  // half is not most
        {"[s]\nword\nword\n", true},
        {"[s]\n[t\n[u\n", true},              // unclosed sections are skipped lines
        {"[s]\n<b>=1\n<c>=2\nk=v\n", false},  // markup entries, not most
        {"k = <b>\nl = <c>\n", false},        // only a line that begins with '<' is markup
        {"", false},
        {"; only\n# comments\n", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(find(lint_bytes(test.text), Kind::kNotIni) != nullptr, test.not_ini) << test.text;
    }
}

TEST(LintFixtures, EntriesAreTheReadersSettings) {
    const Report report = lint_bytes(
        "\xEF\xBB\xBF"
        "top = 1\n[Net]\n  port\t=  80 ; web  \nPORT = 8080\n[oops\nhost = a = b\n"
        "[net]\nempty =\n=lost\nquoted = \"x\"\n");
    ASSERT_TRUE(report.loaded);
    // clang-format off
    const std::vector<std::vector<std::string>> expected = {
        {"", "top", "1", "1"},
        {"Net", "port", "8080", "4"},
        {"Net", "host", "a = b", "6"},
        {"Net", "empty", "", "8"},
        {"Net", "quoted", "\"x\"", "10"},
    };
    // clang-format on
    std::vector<std::vector<std::string>> entries;
    // Turned into strings, the entries can be compared with the expected table in one step, and a
    // mismatch prints both lists in full.
    for (const Entry& entry : report.entries) {
        entries.push_back({entry.section, entry.key, entry.value, std::to_string(entry.line)});
    }
    EXPECT_EQ(entries, expected);
}

TEST(LintFixtures, MessagesSayWhatTheReadersDo) {
    // These comparisons cover the whole message, so a change of wording in the linter has to be
    // made here as well. Both readers are named because both convert the part before the ';'.
    EXPECT_EQ(message_of(lint_bytes("[s]\nk=12 ; max\n"), Kind::kCommentInValue),
              "value '12 ; max' is cut at its ';' by the number readers: GetPrivateProfileInt "
              "reads 12 and ReadCfg_Double reads 12, while the text readers return it whole");
    // Only the reader that converts is named; 1.5 is no integer.
    EXPECT_EQ(message_of(lint_bytes("[s]\nk=1.5#x\n"), Kind::kCommentInValue),
              "value '1.5#x' is cut at its '#' by the number readers: ReadCfg_Double reads 1.5, "
              "while the text readers return it whole");
    // Too long for ReadCfg_Double (64 bytes), not for GetPrivateProfileInt (128).
    const std::string long_comment = "[s]\nk=7;" + std::string(70, 'x') + "\n";
    // The value is "7;" and 70 more bytes, 72 in all: over the limit of the one reader and under
    // that of the other.
    EXPECT_NE(message_of(lint_bytes(long_comment), Kind::kCommentInValue)
                  .find("GetPrivateProfileInt reads 7, while"),
              std::string::npos);
    // At 132 bytes the value is too long for both number readers. Neither converts it, so nothing
    // is cut and there is no finding.
    EXPECT_EQ(find(lint_bytes("[s]\nk=7;" + std::string(130, 'x') + "\n"), Kind::kCommentInValue),
              nullptr);

    // The hint that an entry needs its own line comes with the text 'k=v', but not with the lone
    // ']' of the next check.
    EXPECT_EQ(message_of(lint_bytes("[s] k=v\n"), Kind::kTextAfterSection),
              "the readers ignore the text 'k=v' after the ']' of this section line: an entry "
              "needs a line of its own");
    EXPECT_EQ(message_of(lint_bytes("[s]]\n"), Kind::kTextAfterSection),
              "the readers ignore the text ']' after the ']' of this section line");
    EXPECT_EQ(message_of(lint_bytes("[s]\npath = \"C:\\rail\\data\"\n"), Kind::kQuotedValue),
              "value '\"C:\\rail\\data\"' stands in double quotes, which the readers return as "
              "part of it (the Windows profile functions strip them)");
    EXPECT_EQ(message_of(lint_bytes("[s]\nk='v'\n"), Kind::kQuotedValue),
              "value ''v'' stands in single quotes, which the readers return as part of it (the "
              "Windows profile functions strip them)");
    EXPECT_EQ(message_of(lint_bytes("[s]\n[t\n"), Kind::kUnclosedSection),
              "no ']' on this line: the readers ignore it, and the entries below it stay in "
              "section 's'");
    // The count includes the NUL itself: after the four bytes of "a=1" and its line end come the
    // NUL and one more line end, which makes 2.
    EXPECT_EQ(message_of(lint_bytes("a=1\n\0\n"s), Kind::kNulByte),
              "the readers stop at this NUL byte: the 2 bytes from here to the end of the file "
              "are never seen");
    EXPECT_EQ(message_of(lint_bytes("[s]\na=\xD6\xD0\nb=\xD6\xD0\nc=\xE4\xB8\xAD\n"),
                         Kind::kMixedCharset),
              "this line sniffs as UTF-8, while 2 lines (the first at line 2) sniff as GBK: "
              "callers get bytes in two charsets");
    // Names and values are shown in UTF-8, control bytes escaped.
    EXPECT_EQ(message_of(lint_bytes("[\xD6\xD0]\nk\x1B=1\n[\xD6\xD0]\n"), Kind::kDuplicateSection),
              "section '\xE4\xB8\xAD' was opened before at line 1: the readers merge the two into "
              "one");
    EXPECT_EQ(message_of(lint_bytes("[s]\nk\x1B=1\nk\x1B=2\n"), Kind::kDuplicateKey),
              "key 'k\\x1B' of section 's' was given before at line 2: the readers keep the value "
              "of its last line");
}

// The case folding merges GBK characters only where a trail byte is an ASCII
// letter; in UTF-8 text an ASCII letter is always a character of its own.
TEST(LintFixtures, NameCollisionsSayWhatTheFoldingMerged) {
    // The later spelling comes first in the detail, hence "81 61 and 81 41" for a first name with
    // 41. In the last case the literals are split after \xAD because a hex escape takes in every
    // hex digit that follows, and would swallow the letter a.
    const struct {
        const char* name;
        std::string first, second, detail;
    } cases[] = {
        {"ASCII letters", "Port", "PORT", "they differ only in the case of ASCII letters"},
        {"GBK trail byte", "\x81\x41", "\x81\x61",
         "the case folding reaches the trail bytes of GBK characters, so different characters "
         "match: 81 61 and 81 41"},
        {"GBK trail byte and a letter", "\x81\x41x", "\x81\x61X",
         "the case folding reaches the trail bytes of GBK characters, so different characters "
         "match: 81 61 and 81 41; the rest differs only in the case of ASCII letters"},
        {"a letter after a GBK character", "\xD6\xD0k", "\xD6\xD0K",
         "they differ only in the case of ASCII letters"},
        // As GBK pairs these bytes would pair AD with the letter; the sniffer reads UTF-8.
        {"a letter after a UTF-8 character",
         "\xE4\xB8\xAD"
         "a",
         "\xE4\xB8\xAD"
         "A",
         "they differ only in the case of ASCII letters"},
    };
    for (const auto& test : cases) {
        // Each pair is tried as two section names and as two keys of one section, since both kinds
        // of name are folded and must give the same detail.
        for (const char* form : {"[%s]\n[%s]\n", "[s]\n%s=1\n%s=2\n"}) {
            std::string text = form;
            text.replace(text.find("%s"), 2, test.first);
            // The first "%s" is gone by now, so the same search finds the second one. This needs
            // names that do not themselves hold "%s".
            text.replace(text.find("%s"), 2, test.second);
            const std::string message = message_of(lint_bytes(text), Kind::kNameCollision);
            EXPECT_NE(message.find(": " + test.detail), std::string::npos)
                << test.name << ": " << message;
            // The last occurrence of the detail must reach the end of the message. This catches a
            // part added behind it, such as "; the rest differs only in the case of ASCII letters"
            // for a pair that differs in a trail byte alone.
            EXPECT_EQ(message.size() - message.rfind(test.detail), test.detail.size())
                << test.name << ": " << message;
        }
    }
    // Different GBK characters whose trail bytes are no letters stay apart.
    EXPECT_EQ(summary(lint_bytes("[s]\n\xD6\xD0=1\n\xD6\xD1=2\n")), std::vector<std::string>{});
}

// --- files the readers cannot load ---------------------------------------------

class LintFiles : public ::testing::Test {
  protected:
    std::string write(const std::string& name, const std::string& bytes) const {
        return folder_.write(name, bytes);
    }

    // Must stay declared before dir_, which is initialized from it: members are initialized in the
    // order of their declaration.
    TempFolder folder_;
    const fs::path dir_ = folder_.path();
};

TEST_F(LintFiles, FilesTheReadersCannotLoadAreOneFindingAtLineZero) {
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // opened without blocking, never read
    // The four paths fail in two ways: the missing one at the open, the others by the kind of file
    // found there. In both cases the caller gets a report with loaded set to false, not an error
    // of another form.
    const struct {
        std::string path;
        Kind kind;
        std::string message;
    } cases[] = {
        {(dir_ / "missing.ini").string(), Kind::kUnreadable,
         "cannot be opened: No such file or directory; the readers never load it"},
        {dir_.string(), Kind::kNotRegular,
         "is a directory, not a regular file: the readers never load it"},
        {fifo, Kind::kNotRegular, "is a FIFO, not a regular file: the readers never load it"},
        {"/dev/null", Kind::kNotRegular,
         "is a character device, not a regular file: the readers never load it"},
    };
    for (const auto& test : cases) {
        const Report report = lint_file(test.path);
        EXPECT_FALSE(report.loaded) << test.path;
        ASSERT_EQ(report.findings.size(), 1u) << test.path;
        EXPECT_EQ(report.findings[0].line, 0u);
        EXPECT_EQ(report.findings[0].kind, test.kind) << test.path;
        EXPECT_EQ(report.findings[0].message, test.message);
    }
}

TEST_F(LintFiles, AProfileNamedInGbkIsReadUnderItsUtf8Name) {
    // The file exists under its UTF-8 name alone, so a report that is loaded shows that the GBK
    // path was converted before the open.
    write("\xE8\xBD\xA6\xE7\xAB\x99.ini", "[station]\nname\n");  // 车站.ini in UTF-8
    const Report report = lint_file((dir_ / "\xB3\xB5\xD5\xBE.ini").string());
    EXPECT_TRUE(report.loaded);
    EXPECT_EQ(summary(report), std::vector<std::string>{"2 ignored-line"});

    // No file has this name in either form. The message must give the UTF-8 path that was tried,
    // as the caller passed other bytes and would not recognise it.
    const Report missing = lint_file((dir_ / "\xD6\xD0.ini").string());
    EXPECT_NE(message_of(missing, Kind::kUnreadable)
                  .find("cannot be opened (looked for as '" +
                        (dir_ / "\xE4\xB8\xAD.ini").string() +
                        "', its UTF-8 name, then as given): No such file"),
              std::string::npos)
        << message_of(missing, Kind::kUnreadable);
}

TEST_F(LintFiles, AFileThatCannotBeReadIsUnreadable) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
    const std::string path = write("locked.ini", "[s]\nk=v\n");
    // The folder can still be removed afterwards, because deleting a file needs write permission
    // on its folder and none on the file itself.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(message_of(lint_file(path), Kind::kUnreadable),
              "cannot be opened: Permission denied; the readers never load it");
}

// --- the linter's view against the readers' ------------------------------------

using ini_reference::GeneratedDocument;
using ini_reference::GeneratedLine;
using ini_reference::LineType;

// Whether the number readers convert the value: only then does a second call with
// another default give the same answer.
bool numbers_convert(const std::string& file, const Entry& entry) {
    // The two defaults must differ for the comparison to tell anything. For "web ; 80" the calls
    // give 7 and 8, so the answer came from the default; a stored "7 ; x" gives 7 both times and
    // counts as converted.
    const int int_a =
        GetPrivateProfileInt(entry.section.c_str(), entry.key.c_str(), 7, file.c_str());
    const int int_b =
        GetPrivateProfileInt(entry.section.c_str(), entry.key.c_str(), 8, file.c_str());
    const double real_a = ReadCfg_Double(file, entry.section, entry.key, 9.5);
    const double real_b = ReadCfg_Double(file, entry.section, entry.key, -1.5);
    // One converting reader is enough: "1.5#x" is refused as an integer but read as 1.5. NaN is
    // not equal to itself, so two NaN answers need a test of their own.
    return int_a == int_b || real_a == real_b || (std::isnan(real_a) && std::isnan(real_b));
}

class LintAgreement : public LintFiles {
  protected:
    using Answers = std::vector<std::optional<std::string>>;

    // Asks for every section name with every key name, in the order of the document's lists. Two
    // results for the same doc therefore match position by position, and a name that is not found
    // keeps its place as an empty optional.
    Answers answers(const std::string& file, const GeneratedDocument& doc) const {
        Answers result;
        for (const std::string& section : doc.sections) {
            for (const std::string& key : doc.keys) {
                result.push_back(reader_value(file, section, key));
            }
        }
        return result;
    }
};

TEST_F(LintAgreement, TheLintersViewIsTheReaders) {
    ini_reference::DocumentGenerator generator(20240209);
    const std::string file = (dir_ / "doc.ini").string();
    const std::string cut_file = (dir_ / "cut.ini").string();
    // These counters are checked after the loop, so that the test cannot pass on documents without
    // entries, skipped lines, cut numbers or verdicts.
    std::size_t ignored_lines = 0, entries = 0, comment_cuts = 0, verdicts = 0;
    for (int round = 0; round < 300; ++round) {
        const GeneratedDocument doc = generator.document();
        SCOPED_TRACE("document " + std::to_string(round) + ": " +
                     ::testing::PrintToString(doc.bytes));
        write("doc.ini", doc.bytes);
        // With all_lines set, the findings of single lines are present even when the file as a
        // whole gets a verdict; the checks below depend on them.
        const Report report = lint_file(file, {true});
        ASSERT_TRUE(report.loaded);

        // Without all_lines, a verdict on the whole file stands alone.
        const Report judged = lint_file(file);
        if (!report.findings.empty() && report.findings[0].line == 0) {
            EXPECT_EQ(summary(judged), std::vector<std::string>{summary(report)[0]});
            ++verdicts;
        } else {
            EXPECT_EQ(summary(judged), summary(report));
        }

        // Every setting the linter names is what the readers return for it.
        std::set<std::size_t> cut_lines;
        for (const Finding& finding : report.findings) {
            if (finding.kind == Kind::kCommentInValue) cut_lines.insert(finding.line);
        }
        for (const Entry& entry : report.entries) {
            ++entries;
            EXPECT_EQ(reader_value(file, entry.section, entry.key), entry.value)
                << "[" << entry.section << "] " << entry.key;
            // A comment character alone is no finding: some number reader must also convert the
            // value. The check runs both ways, so a report too many fails like a missing one.
            const bool cut = entry.value.find_first_of(";#") != std::string::npos &&
                             numbers_convert(file, entry);
            EXPECT_EQ(cut_lines.count(entry.line) == 1, cut) << "line " << entry.line;
            comment_cuts += cut ? 1 : 0;
        }
        // And nothing else: every name of the document, in every spelling.
        for (const std::string& section : doc.sections) {
            // The loop above starts from the entries the linter found. This one starts from the
            // document's names, so it also catches a setting that the readers return and the
            // linter missed.
            for (const std::string& key : doc.keys) {
                EXPECT_EQ(reader_value(file, section, key), linter_value(report, section, key))
                    << "[" << section << "] " << key;
            }
        }

        // The lines reported as skipped are those written to be skipped, up to a NUL.
        std::set<std::size_t> reported, written;
        for (const Finding& finding : report.findings) {
            if (finding.kind == Kind::kIgnoredLine || finding.kind == Kind::kUnclosedSection) {
                reported.insert(finding.line);
            }
        }
        const std::size_t seen_lines = doc.nul_line ? *doc.nul_line - 1 : doc.lines.size();
        for (std::size_t number = 1; number <= seen_lines; ++number) {
            const LineType type = doc.lines[number - 1].type;
            if (type == LineType::kUnclosed || type == LineType::kNoEquals ||
                type == LineType::kEmptyKey) {
                written.insert(number);
            }
        }
        if (doc.nul_line) {
            // The part of this line before the NUL may itself be reported as skipped. Its type
            // describes the line as written, not as cut, so it is taken out of the comparison.
            reported.erase(*doc.nul_line);
            const Finding* nul = find(report, Kind::kNulByte);
            ASSERT_NE(nul, nullptr);
            EXPECT_EQ(nul->line, *doc.nul_line);
        }
        EXPECT_EQ(reported, written);

        // Removing any one of them changes no answer of the readers.
        const Answers before = answers(file, doc);
        for (const std::size_t number : reported) {
            const GeneratedLine& line = doc.lines[number - 1];
            // A fresh copy for each line keeps the offsets begin and end right, since they count
            // in the unchanged document. The copy goes to a file of its own, so doc.ini stays as
            // the linter read it.
            std::string cut = doc.bytes;
            cut.erase(line.begin, line.end - line.begin);
            write("cut.ini", cut);
            EXPECT_EQ(answers(cut_file, doc), before) << "without line " << number;
            ++ignored_lines;
        }
    }
    // The documents did hold what the checks are about.
    EXPECT_GT(entries, 1000u);
    EXPECT_GT(ignored_lines, 300u);
    EXPECT_GT(comment_cuts, 50u);
    EXPECT_GT(verdicts, 10u);
}

}  // namespace
