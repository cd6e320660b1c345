// Pieces of a long text converted with their ASCII runs taken out and put back:
// the bytes on either side of a run, against one converter call over the whole text.
#include <gtest/gtest.h>

#include <boost/locale/encoding.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "bytes.h"
#include "gbk_pieces.h"

namespace {

std::string whole_gbk_to_utf8(const std::string& text) {
    return boost::locale::conv::to_utf<char>(text.data(), text.data() + text.size(), "GBK",
                                             boost::locale::conv::skip);
}

std::string whole_utf8_to_gbk(const std::string& text) {
    return boost::locale::conv::from_utf<char>(text.data(), text.data() + text.size(), "GBK",
                                               boost::locale::conv::skip);
}

// What may stand just before or after an ASCII run. In GBK: a pair, a lead byte that
// the run's first byte (0x40 to 0x7E) may pair with or not (0x7F, digits), pairs that
// GBK leaves undefined (the first two with a trail in the ASCII range), the single
// bytes 0x80 and 0xFF, and a NUL of the text's own between pairs. In UTF-8: a
// character, one cut short, a lone continuation byte, an overlong NUL.
const std::string kNeighbours[] = {
    "\xB0\xA1",
    "\xB0",
    "\x81",
    "\xFE",
    "\xA1\x40",
    "\xA1\x7E",
    "\xD7\xFA",
    "\xFE\xFE",
    "\x80",
    "\xFF",
    "\xB0\xA1\xB0",
    "\x81\x40\x81",
    std::string("\xB0\xA1\0\xB0\xA1", 5),
    "\xE4\xB8\xAD",
    "\xE4\xB8",
    "\xE4",
    "\xB8\xAD",
    "\xC0\x80",
    "\xF0\x9F\x98\x80",
};

// Runs of one byte (left in), two, and longer ones, starting with a byte that a lead
// before it takes as its trail or with one that it cannot.
const char* const kRuns[] = {"a",
                             "@",
                             "12",
                             "ab",
                             "\x7F"
                             "a",
                             "9 ",
                             "@@@",
                             "2024-03-01 08:00:00 ",
                             "\r\n"};

// Texts beyond one window, so that the library's own pieces splice them: each
// neighbour before and after each run, again and again, shifted by one to three
// bytes so that the windows end everywhere.
std::vector<std::string> spliced_texts() {
    std::vector<std::string> texts;
    for (const std::string& before : kNeighbours) {
        for (const char* const run : kRuns) {
            for (const char* shift : {"", "\xB0", "\xB0\xA1\xB0"}) {
                std::string text = shift;
                for (std::size_t k = 0; text.size() <= 2 * gbk_pieces::kConversionPiece; ++k) {
                    text += before + run + kNeighbours[k % std::size(kNeighbours)] + run;
                }
                texts.push_back(text);
            }
        }
    }
    return texts;
}

TEST(CharsetSplicedPieces, BytesAroundAsciiRunsConvertLikeOneCall) {
    for (const std::string& text : spliced_texts()) {
        const std::vector<char> exact = exact_copy(text);
        const std::string gbk_whole = whole_gbk_to_utf8(text);
        const std::string utf8_whole = whole_utf8_to_gbk(text);
        for (const std::size_t window :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{40},
              gbk_pieces::kConversionPiece}) {
            ASSERT_EQ(
                gbk_pieces::convert_gbk_in_pieces(exact.data(), exact.size(), window, "GBK"),
                gbk_whole)
                << "window " << window << ": " << hex(text);
            ASSERT_EQ(
                gbk_pieces::convert_utf8_in_pieces(exact.data(), exact.size(), window, "GBK"),
                utf8_whole)
                << "window " << window << ": " << hex(text);
        }
    }
}

// A long text holds more runs than one piece takes out.
TEST(CharsetSplicedPieces, TextOfManyShortRunsConvertsLikeOneCall) {
    std::string text;
    while (text.size() < 4 * gbk_pieces::kConversionPiece)
        text +=
            "\xB0\xA1"
            "12";
    const std::string utf8 = whole_gbk_to_utf8(text);
    EXPECT_EQ(gbk_pieces::convert_gbk_to_utf8(text.data(), text.size()), utf8);
    EXPECT_EQ(gbk_pieces::convert_utf8_to_gbk(utf8.data(), utf8.size()),
              whole_utf8_to_gbk(utf8));
}

}  // namespace
