/*
 * Tests the string helpers that replace, classify, trim, split and extract text between markers.
 * Most tests walk a table of inputs and expected results and print the inputs on a mismatch, so
 * the failing row can be identified. Helpers that edit their argument get a fresh copy of the
 * row's text. Literals with the s suffix keep embedded NUL bytes, where a plain literal would end
 * at the first one. The last test holds the marker search against a separate scan on random texts.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "public_common.h"
#include "reference_strings.h"

namespace {

using namespace std::string_literals;
using Pieces = std::vector<std::string>;

struct ReplaceCase {
    std::string text, pattern, replacement, expected;
};

TEST(StringReplaceAll, ReplacesLeftToRightWithoutRescanningInsertions) {
    // "aaaa" with "aa" to "a" gives "aa", not "a": the two inserted letters are not matched again.
    // An empty pattern leaves the text unchanged.
    const std::vector<ReplaceCase> cases = {
        {"abcabc", "bc", "", "aa"},   {"a.b.c", ".", "::", "a::b::c"},   {"aaaa", "aa", "a", "aa"},
        {"aaa", "a", "aa", "aaaaaa"}, {"abc", "", "x", "abc"},           {"", "", "x", ""},
        {"", "a", "x", ""},           {"abc", "abcd", "x", "abc"},       {"abc", "abc", "", ""},
        {"xyz", "q", "r", "xyz"},     {"a\0b\0c"s, "\0"s, "-", "a-b-c"}, {"ab", "b", "bb", "abb"},
    };
    for (const ReplaceCase& c : cases) {
        std::string text = c.text;
        String_ReplaceAll(text, c.pattern, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.pattern << " / " << c.replacement;
    }
}

TEST(StringReplaceAll, PatternOrReplacementMayBeTheTextItself) {
    std::string text = "abc";
    String_ReplaceAll(text, text, "");
    EXPECT_EQ(text, "");

    text = "a-b-c";
    // Both hyphens take the original five characters: a + a-b-c + b + a-b-c + c. Reading the
    // replacement after the edit has begun would give a different result.
    String_ReplaceAll(text, "-", text);
    EXPECT_EQ(text, "aa-b-cba-b-cc");
}

TEST(IsNumeric, OnlyNonEmptyRunsOfAsciiDigits) {
    // The row with a NUL after the digit fails unless the whole length is examined, and the long
    // run of zeros shows that length alone does not disqualify a number.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},     {"-1", false},   {"1.5", false}, {" 1", false},
        {"1 ", false},   {"+1", false},   {"0123", true}, {"9", true},
        {"1\0"s, false}, {"\xD9", false}, {"12a", false}, {"0000000000000000000000", true},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(IsNumeric(text), expected) << '"' << text << '"';
    }
}

TEST(Trimming, RemovesOnlyLeadingAndTrailingSpaces) {
    // Only the space character counts, so a tab or line end stops the trimming and shields the
    // spaces inside it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  a b  ", "a b"},       {"   ", ""},  {"", ""},     {"a", "a"},       {"\ta\n", "\ta\n"},
        {" \t a \r ", "\t a \r"}, {"  x", "x"}, {"x  ", "x"}, {" \0 "s, "\0"s},
    };
    for (const auto& [text, expected] : cases) {
        std::string edited = text;
        delete_space(edited);
        EXPECT_EQ(edited, expected) << '"' << text << '"';

        // Trim_string must both return the trimmed text and leave it in its argument, hence two
        // checks on one call.
        std::string caller = text;
        EXPECT_EQ(Trim_string(caller), expected) << '"' << text << '"';
        EXPECT_EQ(caller, expected) << '"' << text << '"';
    }
}

struct SplitCase {
    std::string text, delimiter;
    Pieces expected;
};

TEST(StrSplit, DropsEmptyPiecesAndJoinsTailWithAppendedDelimiter) {
    // The appended delimiter explains "xa" split at "aa": in "xaaa" the match at index 1 yields
    // "x", and the leftover "a" is dropped. An empty delimiter returns non-empty text whole.
    const std::vector<SplitCase> cases = {
        {"a/b//c", "/", {"a", "b", "c"}},
        {"/a/", "/", {"a"}},
        {"///", "/", {}},
        {"", "/", {}},
        {"abc", "/", {"abc"}},
        {"a--b", "--", {"a", "b"}},
        {"a---b", "--", {"a", "-b"}},
        {"xa", "aa", {"x"}},
        {"a", "aa", {}},
        {"2024-02-09", "-", {"2024", "02", "09"}},
        {"2024--02-09", "-", {"2024", "02", "09"}},
        {"-2024-02-09-", "-", {"2024", "02", "09"}},
        {"a\0b"s, "\0"s, {"a", "b"}},
        {"abc", "", {"abc"}},
        {"", "", {}},
    };
    for (const SplitCase& c : cases) {
        const std::string text = c.text;
        const std::string delimiter = c.delimiter;
        EXPECT_EQ(str_split_2(text, delimiter), c.expected)
            << '"' << c.text << "\" at \"" << c.delimiter << '"';
        EXPECT_EQ(text, c.text);
    }
}

struct FindCase {
    std::string text, start_marker, end_marker;
    Pieces expected;
};

TEST(StrFind, ExtractsBetweenMarkers) {
    // Unlike str_split_2, an empty piece is kept: "{}" gives one. In "xabcy" the piece starts at
    // index 3, past the end marker at 2, so it runs on as "cy".
    const std::vector<FindCase> cases = {
        {"a{b}c{d}e", "{", "}", {"b", "d"}},
        {"{a}{b}", "{", "}", {"a", "b"}},
        {"{}", "{", "}", {""}},
        {"x{a}y{b", "{", "}", {"a"}},
        {"a{b", "{", "}", {}},
        {"", "{", "}", {}},
        // A start marker found earlier goes on counting for later end markers.
        {"{a}b}c", "{", "}", {"a", "a}b"}},
        // The piece begins after the first start marker at or after the scan.
        {"x{a{b}y", "{", "}", {"a{b"}},
        {"|a|b|", "|", "|", {}},
        {"<<a>>b<<c>>", "<<", ">>", {"a", "c"}},
        {"\0a\0b"s, "\0"s, "b"s, {"a\0"s}},
        {"a}b}", "", "}", {"a", "b"}},
        // An end marker before any start marker closes nothing.
        {"ab}cd", "{", "}", {}},
        {"a}b}c", "{", "}", {}},
        {"}{a}", "{", "}", {"a"}},
        {"}}", "{{{{", "}", {}},
        // An end marker that begins inside the start marker: piece to the end.
        {"xabcy", "ab", "bc", {"cy"}},
        {"xabcyabcz", "ab", "bc", {"cyabcz", "cz"}},
        // An empty end marker yields nothing.
        {"a{b}c", "{", "", {}},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(str_find_2(c.text, c.start_marker, c.end_marker), c.expected)
            << '"' << c.text << "\" between \"" << c.start_marker << "\" and \"" << c.end_marker
            << '"';
    }
}

TEST(StrFind, AgreesWithPlainScanOnRandomTexts) {
    // Overlapping markers such as "ab" and "ba" make end markers begin inside start markers; the
    // empty one covers both empty cases.
    const std::vector<std::string> markers = {"", "a", "b", "{", "}", "ab", "ba", "aa", "{a"};
    const std::string alphabet = "ab{}";
    // The fixed seed and plain remainders repeat the same texts on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20240228);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 11; the loop below overwrites the spaces.
        std::string text(random() % 12, ' ');
        for (char& byte : text) {
            byte = alphabet[random() % alphabet.size()];
        }
        const std::string& start_marker = markers[random() % markers.size()];
        const std::string& end_marker = markers[random() % markers.size()];
        ASSERT_EQ(str_find_2(text, start_marker, end_marker),
                  reference_strings::find_position_by_position(text, start_marker, end_marker))
            << '"' << text << "\" between \"" << start_marker << "\" and \"" << end_marker << '"';
    }
}

}  // namespace
