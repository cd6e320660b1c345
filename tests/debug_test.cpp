#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// Runs the writer program with the given arguments and returns its stdout.
std::string Written(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {PCA_DEBUG_WRITER};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProgramResult result = RunProgram(BuiltProgram(argv));
    EXPECT_EQ(result.exit_code, 0);
    return result.output;
}

// The C library's own GBK to UTF-8 conversion, as the oracle.
std::string GbkToUtf8(const std::string& gbk) {
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv knows no GBK";
        return {};
    }
    std::string input = gbk;
    std::string output(gbk.size() * 2 + 16, '\0');
    char* in = input.data();
    char* out = output.data();
    std::size_t in_left = input.size();
    std::size_t out_left = output.size();
    EXPECT_NE(iconv(converter, &in, &in_left, &out, &out_left), static_cast<std::size_t>(-1));
    iconv_close(converter);
    output.resize(output.size() - out_left);
    return output;
}

const std::string kGbkZhongWen = "\xD6\xD0\xCE\xC4";  // two Chinese characters in GBK

TEST(OutDebugString, WritesTheMessageAsItStands) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{"two_calls"}, "ab"},
        {{"number_percent"}, "5%"},
        // Percent signs inside the message are text, never a format again.
        {{"message", "100%s %d %n %%"}, "100%s %d %n %%"},
        {{"empty_format"}, ""},
        {{"message", ""}, ""},
        {{"embedded_nul"}, "ab"},
        {{"message", "line one\r\n\tline two\n"}, "line one\r\n\tline two\n"},
        {{"message", "\xE4\xB8\xAD\xE6\x96\x87 UTF-8"}, "\xE4\xB8\xAD\xE6\x96\x87 UTF-8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Written(c.args), c.expected) << c.args.back();
    }
}

TEST(OutDebugString, AsciiIsWrittenByteForByte) {
    std::string ascii;
    for (int byte = 1; byte < 0x80; ++byte) {
        ascii.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(Written({"message", ascii}), ascii);
}

TEST(OutDebugString, GbkIsWrittenAsUtf8) {
    const std::string gbk = "train " + kGbkZhongWen + " 42\n";
    const std::string expected = GbkToUtf8(gbk);
    ASSERT_EQ(expected, "train \xE4\xB8\xAD\xE6\x96\x87 42\n");
    EXPECT_EQ(Written({"message", gbk}), expected);
}

TEST(OutDebugString, LongMessageIsCutAt4094BytesBeforeConversion) {
    EXPECT_EQ(Written({"message", std::string(5000, 'x')}), std::string(4094, 'x'));
    EXPECT_EQ(Written({"message", std::string(4094, 'y')}), std::string(4094, 'y'));

    // 4094 bytes of GBK grow to 6141 bytes of UTF-8, all of which are written.
    std::string gbk;
    while (gbk.size() < 6000) {
        gbk += kGbkZhongWen;
    }
    const std::string expected = GbkToUtf8(gbk.substr(0, 4094));
    ASSERT_EQ(expected.size(), 6141u);
    EXPECT_EQ(Written({"message", gbk}), expected);
}

// The message waits in stdout's buffer: a write straight to the descriptor,
// made after it, arrives first.
TEST(OutDebugString, GoesThroughTheStdoutStreamUnflushed) {
    EXPECT_EQ(Written({"unflushed"}), "direct|buffered");
}

// Eight threads write 300 lines each at once; every line arrives whole, and each
// thread's lines arrive in the order written.
TEST(OutDebugString, ConcurrentMessagesStayWhole) {
    if (UnderEmulation()) GTEST_SKIP() << kThreadsUnderEmulation;
    const std::string output = Written({"threads"});
    std::istringstream stream(output);
    std::map<int, int> next_line;
    const std::string zeros(200, '0');
    int lines = 0;
    for (std::string line; std::getline(stream, line); ++lines) {
        ASSERT_EQ(line.size(), 207u) << line;
        const int thread = std::stoi(line.substr(0, 1));
        ASSERT_EQ(line.substr(1, 1), ":");
        ASSERT_EQ(std::stoi(line.substr(2, 4)), next_line[thread]++) << line;
        ASSERT_EQ(line.substr(6), ":" + zeros) << line;
    }
    EXPECT_EQ(lines, 8 * 300);
    EXPECT_EQ(next_line.size(), 8u);
}

}  // namespace
