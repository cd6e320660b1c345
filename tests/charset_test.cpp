// Charset sniffing of 8-bit text and the GBK/UTF-8 conversions.
#include <gtest/gtest.h>

#include <boost/locale/encoding_errors.hpp>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "coding_conv.h"
#include "gbk_pieces.h"
#include "public_common.h"
#include "run_program.h"
#include "temp_folder.h"

namespace {

using coding_conv_ns::CODING_GBK;
using coding_conv_ns::CODING_OTHER;
using coding_conv_ns::CODING_UTF8;

// "E4 B8 AD" -> the three bytes.
std::string bytes_of(const char* hex_text) {
    std::istringstream in(hex_text);
    std::string bytes;
    unsigned value = 0;
    while (in >> std::hex >> value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// Every call below gets a heap copy of exactly the bytes it is told about (plus
// the NUL for C strings), so a read past the end is caught under AddressSanitizer.
bool utf8_scan(const std::string& bytes) {
    const std::vector<char> exact = exact_copy(bytes);
    return coding_conv_ns::isUtf8(exact.data(), static_cast<int>(exact.size()));
}

bool gbk_scan(const std::string& bytes) {
    const std::vector<char> exact = exact_copy(bytes);
    return coding_conv_ns::isGBK(exact.data(), static_cast<int>(exact.size()));
}

int coding_of(const std::string& bytes) {
    const std::vector<char> exact = exact_copy(bytes);
    return coding_conv_ns::GetCoding(exact.data(), static_cast<int>(exact.size()));
}

std::string gbk_to_utf8(const std::string& bytes) { return GBK2UTF8(exact_c_string(bytes).data()); }

std::string utf8_to_gbk(const std::string& bytes) {
    return UTF8_2_GBK(exact_c_string(bytes).data());
}

// ---------------------------------------------------------------------------
// The rules of the two scans, stated by byte ranges.

// Leading one-bits of an opening byte.
int leading_ones(unsigned byte) {
    if (byte < 0x80) return 0;
    if (byte < 0xC0) return 1;
    if (byte < 0xE0) return 2;
    if (byte < 0xF0) return 3;
    if (byte < 0xF8) return 4;
    if (byte < 0xFC) return 5;
    if (byte < 0xFE) return 6;
    return byte == 0xFE ? 7 : 8;
}

// Bytes a UTF-8 sequence opened by byte takes; 0 for bytes that open none
// (continuation bytes and the refused two-byte forms).
int utf8_sequence_length(unsigned byte) {
    if (byte < 0x80) return 1;
    return leading_ones(byte) >= 3 ? leading_ones(byte) : 0;
}

bool is_gbk_lead(unsigned byte) { return byte >= 0x81 && byte <= 0xFE; }
bool is_gbk_trail(unsigned byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// One of each class of byte after a GBK lead: below the trail range (the NUL
// included, inside the counted length), its ends, the hole at 0x7F, the high
// half and 0xFF.
const unsigned kTrailClasses[] = {0x00, 0x3F, 0x40, 0x41, 0x7E, 0x7F, 0x80, 0xA1, 0xFE, 0xFF};

// Bytes that can never continue a UTF-8 sequence.
const unsigned kNonContinuations[] = {0x00, 0x41, 0x7F, 0xC0, 0xE4, 0xFF};

// ---------------------------------------------------------------------------

TEST(CharsetSniffing, PreNUmCountsLeadingOneBitsOfEveryByte) {
    for (unsigned byte = 0; byte <= 0xFF; ++byte) {
        EXPECT_EQ(coding_conv_ns::preNUm(static_cast<unsigned char>(byte)), leading_ones(byte))
            << std::hex << byte;
    }
}

TEST(CharsetSniffing, NonPositiveLengthIsUtf8AndReadsNothing) {
    EXPECT_EQ(coding_conv_ns::GetCoding(nullptr, 0), CODING_UTF8);
    EXPECT_EQ(coding_conv_ns::GetCoding(nullptr, -1), CODING_UTF8);
    EXPECT_EQ(coding_conv_ns::GetCoding(nullptr, -0x7FFFFFFF - 1), CODING_UTF8);
}

TEST(CharsetSniffing, EveryOpeningByteAloneAndFollowedByContinuations) {
    for (unsigned byte = 0; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(testing::Message() << "opening byte 0x" << std::hex << byte);
        const std::string opening(1, static_cast<char>(byte));
        const int n = utf8_sequence_length(byte);

        // Alone: only a byte below 0x80 is a whole character of either charset.
        EXPECT_EQ(utf8_scan(opening), byte < 0x80);
        EXPECT_EQ(gbk_scan(opening), byte < 0x80);
        EXPECT_EQ(coding_of(opening), byte < 0x80 ? CODING_UTF8 : CODING_OTHER);

        if (n <= 1) {
            // No continuation byte may follow a byte that opens no multi-byte
            // sequence, however many there are.
            for (int count = 1; count <= 8; ++count) {
                EXPECT_FALSE(utf8_scan(opening + std::string(count, '\x80'))) << count;
            }
            continue;
        }

        for (const char continuation : {'\x80', '\xBF'}) {
            const std::string sequence = opening + std::string(n - 1, continuation);
            EXPECT_TRUE(utf8_scan(sequence));
            EXPECT_EQ(coding_of(sequence), CODING_UTF8);
            EXPECT_TRUE(utf8_scan(sequence + "A" + sequence));
            // The scan goes on after the sequence and still refuses a two-byte form.
            EXPECT_FALSE(utf8_scan(sequence + "\xC3\xA9"));

            // Cut short by the end of the text, in an exact buffer and also where
            // the bytes beyond the counted length would have completed it.
            for (int cut = 1; cut < n; ++cut) {
                EXPECT_FALSE(utf8_scan(sequence.substr(0, cut))) << "cut " << cut;
                const std::vector<char> whole = exact_copy(sequence);
                EXPECT_FALSE(coding_conv_ns::isUtf8(whole.data(), cut)) << "cut " << cut;
            }
            // One foreign byte in any continuation place.
            for (int place = 1; place < n; ++place) {
                for (const unsigned foreign : kNonContinuations) {
                    std::string broken = sequence;
                    broken[place] = static_cast<char>(foreign);
                    EXPECT_FALSE(utf8_scan(broken)) << "place " << place << " byte " << foreign;
                }
            }
        }
    }
}

TEST(CharsetSniffing, EveryOpeningByteAsGbkLeadWithEachClassOfTrail) {
    for (unsigned lead = 0; lead <= 0xFF; ++lead) {
        for (const unsigned trail : kTrailClasses) {
            SCOPED_TRACE(testing::Message() << std::hex << "bytes 0x" << lead << " 0x" << trail);
            std::string pair;
            pair.push_back(static_cast<char>(lead));
            pair.push_back(static_cast<char>(trail));

            // A byte below 0x80 stands alone, and then the second byte must too,
            // as it has nothing after it to pair with.
            const bool is_pair = is_gbk_lead(lead) && is_gbk_trail(trail);
            const bool gbk = lead < 0x80 ? trail < 0x80 : is_pair;
            EXPECT_EQ(gbk_scan(pair), gbk);
            // A trail byte below 0x80 is taken with its pair, never on its own, so
            // the 0x7F after a pair stands alone and never serves as a trail.
            EXPECT_EQ(gbk_scan(pair + "\x7F"), gbk);
            EXPECT_EQ(gbk_scan(pair + "\x81\x40" + pair), gbk);

            const bool utf8 = lead < 0x80 && trail < 0x80;
            EXPECT_EQ(utf8_scan(pair), utf8);
            EXPECT_EQ(coding_of(pair), utf8 ? CODING_UTF8 : gbk ? CODING_GBK : CODING_OTHER);

            // The lead as the last counted byte fails even with a trail beyond it.
            const std::vector<char> whole = exact_copy(pair);
            EXPECT_EQ(coding_conv_ns::isGBK(whole.data(), 1), lead < 0x80);
        }
    }
}

TEST(CharsetSniffing, GbkScanStartsAgainFromTheFirstByte) {
    // E4 B8 AD passes the UTF-8 scan's first sequence; the GBK scan must not
    // start where the UTF-8 scan gave up (at C3), but read E4 B8 / AD C3 / A9.
    EXPECT_FALSE(utf8_scan(bytes_of("E4 B8 AD C3 A9")));
    EXPECT_FALSE(gbk_scan(bytes_of("E4 B8 AD C3 A9")));
    EXPECT_TRUE(gbk_scan(bytes_of("E4 B8 AD C3 A9 A9")));
    EXPECT_EQ(coding_of(bytes_of("E4 B8 AD C3 A9 A9")), CODING_GBK);
}

// ---------------------------------------------------------------------------

struct EdgeCase {
    const char* name;
    const char* text;  // hex bytes
    int coding;
    const char* gbk2utf8;
    const char* utf8_2_gbk;
};

const EdgeCase kEdgeCases[] = {
    {"empty", "", CODING_UTF8, "", ""},
    {"ascii", "61 62 63", CODING_UTF8, "61 62 63", "61 62 63"},
    {"utf8 chinese", "E4 B8 AD E6 96 87", CODING_UTF8, "E4 B8 AD E6 96 87", "D6 D0 CE C4"},
    {"gbk chinese", "D6 D0 CE C4", CODING_GBK, "E4 B8 AD E6 96 87", "D6 D0 CE C4"},
    {"two-byte utf8 form is a gbk pair", "C3 A9", CODING_GBK, "E8 8C 85", "C3 A9"},
    {"gbk alpha", "A6 A1", CODING_GBK, "CE 91", "A6 A1"},
    {"its utf8 converts again", "CE 91", CODING_GBK, "E8 9E 92", "CE 91"},
    {"three-byte form cut at the end", "41 E4 B8", CODING_GBK, "41 E6 B6 93", "41 E4 B8"},
    {"trail below 0x80 taken with its pair", "81 40 41", CODING_GBK, "E4 B8 82 41", "81 40 41"},
    {"undefined pair loses only its lead", "A1 40 41", CODING_GBK, "40 41", "A1 40 41"},
    // The scan accepts these; iconv refuses them, so the skip drops every byte.
    {"overlong", "E0 80 80", CODING_UTF8, "E0 80 80", ""},
    {"surrogate", "ED A0 80", CODING_UTF8, "ED A0 80", ""},
    {"above U+10FFFF", "F4 90 80 80 41", CODING_UTF8, "F4 90 80 80 41", "41"},
    {"opening byte F5", "F5 80 80 80", CODING_UTF8, "F5 80 80 80", ""},
    {"five-byte form", "F8 88 80 80 80", CODING_UTF8, "F8 88 80 80 80", ""},
    {"eight-byte form", "FF 80 80 80 80 80 80 80", CODING_UTF8, "FF 80 80 80 80 80 80 80", ""},
    {"lone 0x80 is the euro sign", "80", CODING_OTHER, "E2 82 AC", "80"},
    {"lone 0xFF", "FF", CODING_OTHER, "", "FF"},
    {"lead byte at the end", "61 62 63 D6", CODING_OTHER, "61 62 63", "61 62 63 D6"},
    {"lead before 0x7F", "D6 7F", CODING_OTHER, "7F", "D6 7F"},
    {"0xFF between letters", "41 FF 42", CODING_OTHER, "41 42", "41 FF 42"},
    {"U+2603 outside gbk", "41 E2 98 83 42 E4 B8 AD", CODING_UTF8, "41 E2 98 83 42 E4 B8 AD",
     "41 42 D6 D0"},
    {"U+1F600 outside gbk", "F0 9F 98 80 41", CODING_UTF8, "F0 9F 98 80 41", "41"},
};

TEST(CharsetConversion, EdgeCases) {
    for (const EdgeCase& row : kEdgeCases) {
        SCOPED_TRACE(row.name);
        const std::string text = bytes_of(row.text);
        EXPECT_EQ(coding_of(text), row.coding);
        EXPECT_EQ(hex(gbk_to_utf8(text)), hex(bytes_of(row.gbk2utf8)));
        EXPECT_EQ(hex(utf8_to_gbk(text)), hex(bytes_of(row.utf8_2_gbk)));
        // File names are made ready the same way messages are.
        EXPECT_EQ(hex(coding_conv_ns::check_str_to_default(exact_c_string(text).data())),
                  hex(bytes_of(row.gbk2utf8)));
    }
}

// ---------------------------------------------------------------------------

// Converts each line with the system's iconv, in one process for all of them;
// with -c, iconv leaves out what it cannot convert and keeps the line ends.
std::vector<std::string> iconv_gbk_lines(const std::vector<std::string>& lines) {
    const TempFolder folder;
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    const std::string input = folder.write("input", text);
    const ProgramResult result = RunProgram({"iconv", "-f", "GBK", "-t", "UTF-8", "-c", input});
    // iconv -c exits with 1 when it had to leave something out.
    if (result.exit_code < 0 || result.exit_code > 1) {
        throw std::runtime_error("iconv failed on " + input);
    }
    std::istringstream converted_text(result.output);
    std::vector<std::string> converted;
    for (std::string line; std::getline(converted_text, line);) converted.push_back(line);
    return converted;
}

TEST(CharsetConversion, EveryGbkPairMatchesIconv) {
    std::vector<std::string> pairs;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            pairs.push_back({static_cast<char>(lead), static_cast<char>(trail)});
        }
    }
    // The second bytes alone follow, for the pairs that iconv cannot convert.
    std::vector<std::string> lines = pairs;
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail != 0x7F) lines.push_back(std::string(1, static_cast<char>(trail)));
    }
    const std::vector<std::string> oracle = iconv_gbk_lines(lines);
    ASSERT_EQ(oracle.size(), lines.size());
    auto trail_alone = [&oracle, &pairs](unsigned char trail) {
        const unsigned index = trail - 0x40u - (trail > 0x7F ? 1u : 0u);
        return oracle[pairs.size() + index];
    };
    ASSERT_EQ(trail_alone(0x40), "@");
    ASSERT_EQ(trail_alone(0x80), "\xE2\x82\xAC");  // glibc's euro sign
    ASSERT_EQ(trail_alone(0xA1), "");

    int undefined = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::string& pair = pairs[i];
        ASSERT_EQ(coding_of(pair), CODING_GBK) << hex(pair);
        // The skip drops only the lead of a pair that GBK leaves undefined (iconv
        // -c drops both), and the second byte is then converted on its own.
        const bool defined = !oracle[i].empty();
        undefined += defined ? 0 : 1;
        const std::string expected = defined ? oracle[i] : trail_alone(pair[1]);
        EXPECT_EQ(hex(gbk_to_utf8(pair)), hex(expected)) << "pair " << hex(pair);
        // A file name drops nothing: it converts only where every pair does.
        EXPECT_EQ(gbk_pieces::gbk_file_name_to_utf8(pair.c_str()),
                  defined ? std::optional<std::string>(oracle[i]) : std::nullopt)
            << "pair " << hex(pair);
        if (defined) {
            // Back again, where the sniffer takes the character for UTF-8 (three
            // or more bytes); a two-byte form sniffs as GBK and stays as it is.
            const bool utf8 = coding_of(oracle[i]) == CODING_UTF8;
            EXPECT_EQ(hex(utf8_to_gbk(oracle[i])), hex(utf8 ? pair : oracle[i]))
                << "pair " << hex(pair);
        }
    }
    // The packaged tables leave the user-defined areas and a few others empty.
    EXPECT_GT(undefined, 0);
    EXPECT_LT(undefined, static_cast<int>(pairs.size()) / 4);
}

// ---------------------------------------------------------------------------

// The seam takes the charset; a name that neither iconv nor ICU knows shows what
// reaches callers when no GBK converter can be opened.
TEST(CharsetConversion, InvalidCharsetErrorPassesThroughUnchanged) {
    const std::string name = "X-NO-SUCH-CHARSET-PCA";
    const std::string expected_message = "Invalid or unsupported charset:" + name;
    for (const std::string& text : {std::string(), bytes_of("D6 D0 41")}) {
        SCOPED_TRACE(hex(text));
        const std::vector<char> exact = exact_c_string(text);
        try {
            gbk_pieces::convert_gbk_to_utf8(exact.data(), text.size(), name.c_str());
            ADD_FAILURE() << "GBK to UTF-8 with an unknown charset did not throw";
        } catch (const boost::locale::conv::invalid_charset_error& error) {
            EXPECT_EQ(std::string(error.what()), expected_message);
        }
        try {
            gbk_pieces::convert_utf8_to_gbk(exact.data(), text.size(), name.c_str());
            ADD_FAILURE() << "UTF-8 to GBK with an unknown charset did not throw";
        } catch (const boost::locale::conv::invalid_charset_error& error) {
            EXPECT_EQ(std::string(error.what()), expected_message);
        }
    }
    // A file name needs a converter only when it sniffs as GBK.
    EXPECT_THROW(gbk_pieces::gbk_file_name_to_utf8("\xD6\xD0.ini", name.c_str()),
                 boost::locale::conv::invalid_charset_error);
    EXPECT_EQ(gbk_pieces::gbk_file_name_to_utf8("\xE4\xB8\xAD.ini", name.c_str()),
              std::nullopt);
    EXPECT_EQ(gbk_pieces::gbk_file_name_to_utf8("a\xFF.ini", name.c_str()), std::nullopt);
    // It is a runtime error, not the dependency's conversion error.
    EXPECT_THROW(gbk_pieces::convert_gbk_to_utf8("A", 1, name.c_str()), std::runtime_error);
    static_assert(!std::is_base_of_v<boost::locale::conv::conversion_error,
                                     boost::locale::conv::invalid_charset_error>);
}

TEST(CharsetConversion, ThreadsConvertingAtOnceGetTheSameResults) {
    if (UnderEmulation()) GTEST_SKIP() << kThreadsUnderEmulation;
    std::vector<std::string> texts;
    std::vector<std::string> expected;
    for (const EdgeCase& row : kEdgeCases) {
        texts.push_back(bytes_of(row.text));
        expected.push_back(gbk_to_utf8(texts.back()) + '|' + utf8_to_gbk(texts.back()));
    }
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    const std::string got = gbk_to_utf8(texts[i]) + '|' + utf8_to_gbk(texts[i]);
                    mismatches[t] += got == expected[i] ? 0 : 1;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
