// The charset commands' streaming against the plain forms: the whole-input sniffer
// fed in parts against one GetCoding call over the whole, and the line runs handed
// to the library against one GBK2UTF8 or UTF8_2_GBK call per line.
#include <gtest/gtest.h>

#include <boost/locale/encoding.hpp>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "charset_stream.h"
#include "coding_conv.h"
#include "public_common.h"

namespace {

using commonapi::Direction;

int one_call(const std::string& text) {
    return coding_conv_ns::GetCoding(text.c_str(), static_cast<int>(text.size()));
}

int in_parts(const std::string& text, const std::vector<std::size_t>& cuts) {
    commonapi::WholeSniffer sniffer;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        sniffer.add(std::string_view(text).substr(from, cut - from));
        from = cut;
    }
    sniffer.add(std::string_view(text).substr(from));
    return sniffer.coding();
}

// Texts whose answer hangs on the bytes either side of a cut: forms of three to
// eight bytes, whole and cut short; runs of continuation bytes longer than any form;
// GBK pairs with a high or an ASCII trail in runs of odd and even length; a lead at
// the end; the bytes that are neither charset's.
const std::string kSniffTexts[] = {
    "",
    "abc",
    "\xE4\xB8\xAD\xE6\x96\x87",
    "a\xE4\xB8",
    "\xF0\x9F\x98\x80z",
    "\xF0\x9F\x98",
    "\xFC\x80\x80\x80\x80\x80",
    "\xFF\x80\x80\x80\x80\x80\x80\x80",
    "\xFF\x80\x80\x80\x80\x80\x80\x80\x80",
    "\xE4\xB8\xAD\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80x",
    "\xD6\xD0\xCE\xC4",
    "\xD6\xD0\xCE",
    "x\xD6\xD0\xCE\xC4\xD6",
    "\xA1\x40\xA1\x7E\xB0\xA1",
    "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0",
    "12\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1z",
    "\xC3\xA9",
    "\xE4\xB8\xAD\xB0\xA1",
    "\xB0\xE4\xB8\xAD",
    "A\xFF"
    "B",
    "\x80",
    "\xD6\x7F",
    "line\n\xD6\xD0\n\xE4\xB8\xAD\n",
};

TEST(WholeSniffer, AnswersAsOneCallWhereverTheInputIsCut) {
    for (const std::string& text : kSniffTexts) {
        SCOPED_TRACE(hex(text));
        const int whole = one_call(text);
        EXPECT_EQ(in_parts(text, {}), whole);
        for (std::size_t first = 0; first <= text.size(); ++first) {
            for (std::size_t second = first; second <= text.size(); ++second) {
                ASSERT_EQ(in_parts(text, {first, second}), whole) << first << ", " << second;
            }
        }
        // One byte a part.
        std::vector<std::size_t> bytes;
        for (std::size_t at = 1; at < text.size(); ++at) bytes.push_back(at);
        EXPECT_EQ(in_parts(text, bytes), whole);
    }
}

// Longer texts of those pieces, long enough for the sniffer's block scans, cut
// into parts of random sizes.
TEST(WholeSniffer, AnswersAsOneCallOnLongTextsInRandomParts) {
    std::mt19937 random(22);
    int answers[3] = {0, 0, 0};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t pieces = 1 + random() % 40;
        // Mostly one charset, so that all three answers come up.
        const std::size_t family = random() % 3;
        for (std::size_t i = 0; i < pieces; ++i) {
            const std::size_t pick =
                random() % 10 < 8 ? family * 7 + random() % 7 : random() % std::size(kSniffTexts);
            text += kSniffTexts[pick % std::size(kSniffTexts)];
            text += std::string(random() % 70, 'a');
        }
        std::vector<std::size_t> cuts;
        for (std::size_t at = random() % 90; at < text.size(); at += 1 + random() % 90) {
            cuts.push_back(at);
        }
        const int whole = one_call(text);
        ++answers[whole];
        ASSERT_EQ(in_parts(text, cuts), whole) << hex(text);
    }
    for (const int count : answers) EXPECT_GT(count, 0);
}

// --- the line conversions ------------------------------------------------------

std::string per_line(const std::string& input, Direction direction) {
    const auto convert = direction == Direction::kToUtf8 ? GBK2UTF8 : UTF8_2_GBK;
    std::string output;
    std::size_t begin = 0;
    while (begin < input.size()) {
        std::size_t end = input.find('\n', begin);
        if (end == std::string::npos) end = input.size();
        for (std::size_t piece = begin;;) {
            const std::size_t nul = std::min(input.find('\0', piece), end);
            output += convert(input.substr(piece, nul - piece).c_str());
            if (nul == end) break;
            output += '\0';
            piece = nul + 1;
        }
        if (end < input.size()) output += '\n';
        begin = end + 1;
    }
    return output;
}

commonapi::Converted in_runs(const std::string& input, Direction direction, bool strict) {
    std::vector<char> text(input.begin(), input.end());
    text.push_back('\x7F');  // overwritten by the NUL for the last run, then put back
    commonapi::Converted converted =
        commonapi::convert_lines(text.data(), input.size(), direction, strict);
    EXPECT_EQ(std::string(text.begin(), text.end() - 1), input) << "the input was not put back";
    EXPECT_EQ(text.back(), '\x7F');
    return converted;
}

// Lines whose conversions meet the line feed: a lead byte at the end, a GBK pair
// whose trail is ASCII, an undefined pair, GBK bytes that sniff as UTF-8, UTF-8 that
// GBK lacks, a cut UTF-8 form, 0x80 (the euro sign in GBK), NUL bytes, CR LF,
// ASCII and empty lines.
const std::string kLines[] = {
    "",
    "plain ASCII",
    "\xD6\xD0\xCE\xC4",
    "2024-02-29 track 3 \xC1\xD0\xB3\xB5 \xB5\xBD\xB4\xEF",
    "ends in a lead \xD6",
    "\xD6",
    "\xA1\x40 trail in ASCII \xA1",
    "undefined \xA2\xA0 pair",
    "\xE4\xB8\xAD",
    "\xE4\xB8\xAD\xE6\x96\x87 UTF-8",
    "\xE4\xB8\xAD\xF0\x9F\x98\x80 not in GBK",
    "cut \xE4\xB8",
    "\xE2\x82\xAC euro",
    "\x80",
    "A\xFF"
    "B",
    std::string("\xD6\xD0\0\xCE\xC4", 5),
    std::string("\0", 1),
    "crlf \xD6\xD0\r",
    "\xC3\xA9",
    "\xCE\x91",
    "\xFC\x80\x80\x80\x80\x80",
};

TEST(LineRuns, ConvertAsOneCallPerLine) {
    std::mt19937 random(7);
    for (const Direction direction : {Direction::kToUtf8, Direction::kToGbk}) {
        for (int round = 0; round < 2000; ++round) {
            std::string input;
            const std::size_t lines = random() % 12;
            for (std::size_t i = 0; i < lines; ++i) {
                input += kLines[random() % std::size(kLines)];
                if (i + 1 < lines || random() % 2 == 0) input += '\n';
            }
            const commonapi::Converted runs = in_runs(input, direction, false);
            ASSERT_EQ(hex(runs.output), hex(per_line(input, direction))) << hex(input);
            ASSERT_FALSE(runs.dropped_at);
        }
    }
}

// GBK pairs and UTF-8 characters split by a line feed at every place of a text.
TEST(LineRuns, ConvertAsOneCallPerLineWithALineFeedAnywhere) {
    const std::string texts[] = {
        "\xB0\xA1\xD6\xD0\xA1\x40\xA1\x7E\xCE\xC4z\xD6",
        "\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80\xE2\x82\xAC",
        "\xE4\xB8\xAD\xB0\xA1\xE4\xB8\xAD",
    };
    for (const Direction direction : {Direction::kToUtf8, Direction::kToGbk}) {
        for (const std::string& text : texts) {
            for (std::size_t at = 0; at <= text.size(); ++at) {
                for (std::size_t second = at; second <= text.size(); ++second) {
                    std::string input = text;
                    input.insert(second, "\n").insert(at, "\n");
                    ASSERT_EQ(hex(in_runs(input, direction, false).output),
                              hex(per_line(input, direction)))
                        << hex(input);
                }
            }
        }
    }
}

// The first byte the conversion drops: the text before it converts whole with the
// stop method, and what was written before it is that conversion.
TEST(LineRuns, StrictStopsAtTheFirstDroppedByte) {
    const struct {
        std::string input;
        Direction direction;
        std::size_t dropped_at;
    } cases[] = {
        {"ok\na\xFF\nb\n", Direction::kToUtf8, 4},
        {"\xD6\xD0\n\xD6\xD0\xD6\n\xFF", Direction::kToUtf8, 5},
        {"\xD6\xD0 undefined \xA2\xA0 pair\n", Direction::kToUtf8, 13},
        {std::string("\xD6\xD0\0\xCE\xC4\xFF", 6), Direction::kToUtf8, 5},
        {"\xE4\xB8\xAD\n\xE4\xB8\xAD\xF0\x9F\x98\x80\n", Direction::kToGbk, 7},
        {"abc\n\xE4\xB8\xAD\xE2\x82\xAC\xE2\x84\x83\xF0\x9F\x98\x80", Direction::kToGbk, 13},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(hex(test.input));
        const commonapi::Converted strict = in_runs(test.input, test.direction, true);
        ASSERT_TRUE(strict.dropped_at);
        EXPECT_EQ(*strict.dropped_at, test.dropped_at);
        const std::string lenient = per_line(test.input, test.direction);
        EXPECT_EQ(hex(lenient.substr(0, strict.output.size())), hex(strict.output));
        EXPECT_EQ(hex(strict.output),
                  hex(per_line(test.input.substr(0, test.dropped_at), test.direction)));
    }
    // Nothing is dropped: strict writes what the plain conversion writes.
    for (const std::string input : {"\xD6\xD0\nabc\n\xE4\xB8\xAD\n", "\xE2\x82\xAC\n"}) {
        for (const Direction direction : {Direction::kToUtf8, Direction::kToGbk}) {
            const commonapi::Converted strict = in_runs(input, direction, true);
            EXPECT_FALSE(strict.dropped_at) << hex(input);
            EXPECT_EQ(strict.output, per_line(input, direction));
        }
    }
}

TEST(FirstDrop, IsWhereTheStopMethodFirstFails) {
    const std::string gbk[] = {"\xD6\xD0\xCE\xC4", "a\xFF",           "\xA2\xA0", "\xD6",
                               "x\x80y",           "\xA1\x40\xFE\xFE"};
    for (const std::string& text : gbk) {
        SCOPED_TRACE(hex(text));
        const std::optional<commonapi::Drop> drop = commonapi::first_drop(text, Direction::kToUtf8);
        const auto stop = [](const std::string& bytes) {
            return boost::locale::conv::to_utf<char>(bytes, "GBK", boost::locale::conv::stop);
        };
        if (!drop) {
            EXPECT_NO_THROW(stop(text));
            continue;
        }
        EXPECT_THROW(stop(text), boost::locale::conv::conversion_error);
        EXPECT_EQ(stop(text.substr(0, drop->offset)).size(), drop->converted_before);
    }
}

}  // namespace
