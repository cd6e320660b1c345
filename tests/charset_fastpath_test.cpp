// The fast paths of the charset code against the plain algorithms they stand in
// for: the block-skipping scans against the byte-by-byte scans of
// tests/reference/sniff_oracle.h, and the conversion in pieces against one
// converter call over the whole text (tests/reference/one_call_conversion.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/locale/encoding.hpp>
#include <boost/locale/encoding_errors.hpp>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "charset_scan.h"
#include "coding_conv.h"
#include "cpu_level.h"
#include "gbk_pieces.h"
#include "one_call_conversion.h"
#include "public_common.h"
#include "sniff_oracle.h"

namespace {

using Rng = std::mt19937;
using sniff_reference::leading_ones;

unsigned below(Rng& rng, unsigned bound) { return static_cast<unsigned>(rng() % bound); }
char byte_in(Rng& rng, unsigned low, unsigned high) {
    return static_cast<char>(low + below(rng, high - low + 1));
}

// The levels of the block scans that this CPU runs; the others are skipped, and
// CharsetScanLevels names them.
std::vector<cpu_level::level> runnable_levels() {
    std::vector<cpu_level::level> levels;
    for (const cpu_level::level level : cpu_level::kBuiltLevels) {
        if (cpu_level::level_supported(level)) levels.push_back(level);
    }
    return levels;
}

// Compares the scans at every runnable level on the first `length` bytes of text,
// placed `offset` bytes into a heap block that ends right after them, so that any
// read past the counted bytes is caught under AddressSanitizer.
bool scans_agree(const std::string& text, std::size_t length, std::size_t offset) {
    // length may run one byte past the text, onto the NUL that ends its c_str().
    const std::vector<char> block = copy_at_offset(std::string(text.c_str(), length), offset);
    const char* const start = block.data() + offset;
    const auto* const bytes = reinterpret_cast<const unsigned char*>(start);
    const int count = static_cast<int>(length);
    // The plain scans, one byte at a time (tests/reference/sniff_oracle.h).
    const bool plain_utf8 = sniff_reference::utf8_scan(bytes, length);
    const bool plain_gbk = sniff_reference::gbk_scan(bytes, length);
    const int plain = sniff_reference::coding(bytes, length);
    static const std::vector<cpu_level::level> levels = runnable_levels();
    for (const cpu_level::level level : levels) {
        const bool utf8 = charset_scan::is_utf8_at(level, start, count);
        const bool gbk = charset_scan::is_gbk_at(level, start, count);
        const int coding = charset_scan::coding_at(level, start, count);
        if (utf8 != plain_utf8 || gbk != plain_gbk || coding != plain) {
            ADD_FAILURE() << cpu_level::level_name(level) << ": scans differ at offset " << offset
                          << " on " << length << " bytes: " << hex(text.substr(0, length))
                          << "\n  utf8 " << utf8 << " gbk " << gbk << " coding " << coding;
            return false;
        }
    }
    // And the entry points that take the process's level.
    return coding_conv_ns::GetCoding(start, count) == plain &&
           coding_conv_ns::isUtf8(start, count) == plain_utf8 &&
           coding_conv_ns::isGBK(start, count) == plain_gbk;
}

// The sniffer runs at cpu_level's one choice, and the scans of each level are those
// of the widest level at or below it that has scans of its own.
TEST(CharsetScanLevels, TheSnifferRunsAtTheLevelChosenForTheProcess) {
    using cpu_level::level;
    const std::vector<level> levels = runnable_levels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.back(), cpu_level::chosen_level());
#if defined(__x86_64__)
    const std::pair<level, level> kScansOf[] = {{level::scalar, level::scalar},
                                                {level::sse2, level::sse2},
                                                {level::sse4, level::sse2},
                                                {level::avx2, level::avx2},
                                                {level::avx512, level::avx512}};
    for (const auto& [wanted, runs] : kScansOf) {
        EXPECT_EQ(charset_scan::scan_level(wanted), runs) << cpu_level::level_name(wanted);
    }
    EXPECT_TRUE(cpu_level::level_supported(level::sse2)) << "the baseline runs";
#elif defined(__aarch64__)
    EXPECT_EQ(charset_scan::scan_level(level::scalar), level::scalar);
    EXPECT_EQ(charset_scan::scan_level(level::neon), level::neon);
    EXPECT_TRUE(cpu_level::level_supported(level::neon)) << "Advanced SIMD is the baseline";
#endif
    std::string runs;
    std::string skipped;
    for (const level each : cpu_level::kBuiltLevels) {
        (cpu_level::level_supported(each) ? runs : skipped) +=
            std::string(" ") + cpu_level::level_name(each);
    }
    const level chosen = cpu_level::chosen_level();
    // tools/levels_test.sh reads this line.
    std::cout << "[ levels   ] chosen " << cpu_level::level_name(chosen) << " (scans of "
              << cpu_level::level_name(charset_scan::scan_level(chosen)) << "); tested:" << runs
              << "; skipped, as the CPU lacks them:" << (skipped.empty() ? " none" : skipped)
              << std::endl;
}

// ---------------------------------------------------------------------------
// Texts: sequences of units of one kind, each unit appended whole.

enum class Kind { kAscii, kChinese, kMixed, kLooseUtf8, kGbkProse, kGbkLog, kNoise };
// clang-format off
const Kind kKinds[] = {
    Kind::kAscii,
    Kind::kChinese,
    Kind::kMixed,
    Kind::kLooseUtf8,
    Kind::kGbkProse,
    Kind::kGbkLog,
    Kind::kNoise,
};
// clang-format on

void append_continuations(Rng& rng, std::string& text, int count) {
    for (int i = 0; i < count; ++i) text += byte_in(rng, 0x80, 0xBF);
}

void append_unit(Rng& rng, Kind kind, std::string& text) {
    switch (kind) {
        case Kind::kAscii:
            text += byte_in(rng, 0x00, 0x7F);
            return;
        case Kind::kChinese:
            text += byte_in(rng, 0xE0, 0xEF);
            append_continuations(rng, text, 2);
            return;
        case Kind::kMixed:
            if (below(rng, 5) != 0) {
                text += byte_in(rng, 0x20, 0x7E);
            } else if (below(rng, 8) != 0) {
                append_unit(rng, Kind::kChinese, text);
            } else {
                text += byte_in(rng, 0xF0, 0xF7);
                append_continuations(rng, text, 3);
            }
            return;
        case Kind::kLooseUtf8: {
            // Every opening byte the scan accepts, with its continuation bytes.
            const unsigned lead = below(rng, 3) == 0 ? below(rng, 0x80) : 0xE0 + below(rng, 0x20);
            text += static_cast<char>(lead);
            append_continuations(rng, text, lead < 0x80 ? 0 : leading_ones(lead) - 1);
            return;
        }
        case Kind::kGbkProse:
            text += byte_in(rng, 0x81, 0xFE);
            text += byte_in(rng, 0x80, 0xFE);
            return;
        case Kind::kGbkLog:
            switch (below(rng, 4)) {
                case 0:
                    text += byte_in(rng, 0x20, 0x7F);
                    return;
                case 1:  // a pair with a trail in the ASCII range
                    text += byte_in(rng, 0x81, 0xFE);
                    text += byte_in(rng, 0x40, 0x7E);
                    return;
                default:
                    append_unit(rng, Kind::kGbkProse, text);
                    return;
            }
        case Kind::kNoise:
            text += static_cast<char>(below(rng, 256));
            return;
    }
}

std::string text_of(Rng& rng, Kind kind, std::size_t size) {
    std::string text;
    while (text.size() < size) append_unit(rng, kind, text);
    return text;
}

// Bytes that break, end or start a sequence in either charset.
const unsigned char kAdversarialBytes[] = {0x00, 0x3F, 0x40, 0x41, 0x7E, 0x7F, 0x80, 0x81, 0xBF,
                                           0xC3, 0xDF, 0xE4, 0xF0, 0xF7, 0xF8, 0xFC, 0xFE, 0xFF};

// ---------------------------------------------------------------------------

TEST(CharsetScanFastPath, EveryPrefixAtEveryAlignmentMatchesThePlainScan) {
    Rng rng(20240301);
    for (const Kind kind : kKinds) {
        for (int sample = 0; sample < 4; ++sample) {
            const std::string text = text_of(rng, kind, 200);
            for (std::size_t offset = 0; offset < 16; ++offset) {
                for (std::size_t length = 0; length <= 200; ++length) {
                    ASSERT_TRUE(scans_agree(text, length, offset));
                }
            }
        }
    }
}

TEST(CharsetScanFastPath, AnInvalidByteAtEveryPositionMatchesThePlainScan) {
    Rng rng(7);
    for (const Kind kind : kKinds) {
        const std::string valid = text_of(rng, kind, 160);
        for (std::size_t place = 0; place < 160; ++place) {
            for (const unsigned char byte : kAdversarialBytes) {
                std::string text = valid;
                text[place] = static_cast<char>(byte);
                for (const std::size_t length : {place + 1, place + 2, std::size_t{160}}) {
                    ASSERT_TRUE(scans_agree(text, length, place % 16));
                }
            }
        }
    }
}

// Each unit after every count of ASCII bytes, so that its sequences meet the edges
// of the scan's blocks at every place: leads at the last byte of a block, runs of
// odd and even length ending there, sequences that run past the counted bytes; and
// after long runs of ASCII, which the scans pass several blocks to a test, at every
// place of the last such group and of the block after it.
TEST(CharsetScanFastPath, UnitsAtEveryBlockEdgeMatchThePlainScan) {
    const std::vector<std::string> units = {"\xD6\xD0",
                                            "\x81\x40",
                                            "\xFE\x7E",
                                            "\x81",
                                            "\x81\x7F",
                                            "\x80\x80",
                                            "\xE4\xB8\xAD",
                                            "\xF0\x9F\x98\x80",
                                            "\xF8\x88\x80\x80\x80",
                                            "\xFF\x80\x80\x80\x80\x80\x80\x80",
                                            "\xC3\xA9",
                                            "\x80",
                                            "\xE4\xB8",
                                            "\xF0\x9F\x98",
                                            "\xC3",
                                            "\xD6\xD0\xD6"};
    const std::pair<std::size_t, std::size_t> kLeadIns[] = {{0, 140}, {190, 330}};
    for (const std::string& unit : units) {
        for (const std::string& filler : {std::string("a"), unit}) {
            for (const auto& [first, last] : kLeadIns) {
                for (std::size_t lead_in = first; lead_in <= last; ++lead_in) {
                    const std::size_t size = lead_in + 200;
                    std::string text(lead_in, 'a');
                    while (text.size() < size) text += unit + (filler == unit ? "" : "b");
                    for (const std::size_t length :
                         {lead_in + 1, lead_in + 2, lead_in + 64, std::size_t{130}, size}) {
                        ASSERT_TRUE(scans_agree(text, std::min(length, size), 0));
                    }
                }
            }
        }
    }
}

TEST(CharsetScanFastPath, RandomTextsMatchThePlainScan) {
    Rng rng(99);
    for (int sample = 0; sample < 3000; ++sample) {
        // Stretches of several kinds, with now and then a random byte between them.
        std::string text;
        const std::size_t size = below(rng, 400);
        while (text.size() < size) {
            const Kind kind = kKinds[below(rng, std::size(kKinds))];
            text += text_of(rng, kind, 1 + below(rng, 90));
            if (below(rng, 3) == 0) text += static_cast<char>(below(rng, 256));
        }
        ASSERT_TRUE(scans_agree(text, text.size(), below(rng, 16)));
    }
}

// ---------------------------------------------------------------------------
// Conversion in pieces.

std::string gbk_in_pieces(const std::string& text, std::size_t window) {
    const std::vector<char> exact = exact_copy(text);
    return gbk_pieces::convert_gbk_in_pieces(exact.data(), exact.size(), window, "GBK");
}

std::string utf8_in_pieces(const std::string& text, std::size_t window) {
    const std::vector<char> exact = exact_copy(text);
    return gbk_pieces::convert_utf8_in_pieces(exact.data(), exact.size(), window, "GBK");
}

// Windows from a single byte (a cut after every allowed byte) to the library's own.
const std::size_t kWindows[] = {1, 2, 5, 64, gbk_pieces::kConversionPiece};

void expect_pieces_convert_like_one_call(const std::string& text) {
    const std::string gbk_whole = one_call::gbk_to_utf8(text);
    const std::string utf8_whole = one_call::utf8_to_gbk(text);
    for (const std::size_t window : kWindows) {
        // Windows longer than the text all give the one piece of the first of them.
        if (window > text.size() && window != kWindows[0]) break;
        ASSERT_EQ(gbk_in_pieces(text, window), gbk_whole)
            << "window " << window << ": " << hex(text);
        ASSERT_EQ(utf8_in_pieces(text, window), utf8_whole)
            << "window " << window << ": " << hex(text);
    }
}

struct Piece {
    const char* begin;
    const char* end;
};

// The pieces that the converter is handed where every cut is one that holds whatever
// the bytes (no checked pieces), recorded instead of converted.
std::vector<Piece> recorded_pieces;

std::string record_piece(const char* begin, const char* end, const std::string&) {
    recorded_pieces.push_back({begin, end});
    return std::string();
}

std::vector<Piece> pieces_of(const std::vector<char>& text, std::size_t window, bool gbk) {
    recorded_pieces.clear();
    gbk_pieces::convert_in_pieces(text.data(), text.size(), window, record_piece, "GBK",
                                  gbk ? gbk_pieces::gbk_cut_before : gbk_pieces::utf8_cut_before);
    return recorded_pieces;
}

TEST(CharsetPieces, CutOnlyWhereAllowedAndCoverTheTextInOrder) {
    Rng rng(5);
    for (int sample = 0; sample < 200; ++sample) {
        const Kind kind = kKinds[below(rng, std::size(kKinds))];
        const std::string source = text_of(rng, kind, below(rng, 2000));
        const std::vector<char> text = exact_copy(source);
        for (const bool gbk : {true, false}) {
            const auto allowed = gbk ? gbk_pieces::gbk_cut_before : gbk_pieces::utf8_cut_before;
            // Whether a cut is allowed anywhere strictly inside [from, to).
            auto any_cut = [allowed](const char* from, const char* to) {
                for (const char* at = from + 1; at < to; ++at) {
                    if (allowed(at)) return true;
                }
                return false;
            };
            for (const std::size_t window : kWindows) {
                const std::vector<Piece> pieces = pieces_of(text, window, gbk);
                ASSERT_FALSE(pieces.empty());
                const char* expected_begin = text.data();
                for (std::size_t i = 0; i < pieces.size(); ++i) {
                    const Piece& piece = pieces[i];
                    ASSERT_EQ(piece.begin, expected_begin);
                    ASSERT_TRUE(piece.begin < piece.end || text.empty())
                        << "only the empty text has an empty piece";
                    const bool last = i + 1 == pieces.size();
                    if (!last) {
                        ASSERT_TRUE(allowed(piece.end))
                            << "cut between " << hex({piece.end[-1], piece.end[0]});
                    }
                    // A piece is longer than the window only when the window holds
                    // no allowed cut, and then it ends at the first one beyond.
                    if (static_cast<std::size_t>(piece.end - piece.begin) > window) {
                        ASSERT_FALSE(any_cut(piece.begin, piece.end));
                    }
                    expected_begin = piece.end;
                }
                ASSERT_EQ(expected_begin, text.data() + text.size());
            }
        }
    }
}

TEST(CharsetPieces, EmptyTextIsOneCallAndTextWithoutAllowedCutsOnePiece) {
    const std::vector<char> empty;
    const std::vector<Piece> pieces = pieces_of(empty, 1, true);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].begin, pieces[0].end);
    EXPECT_EQ(pieces_of(empty, 1, false).size(), 1u);

    // GBK prose of lead bytes only has no cut that holds whatever the pairs are (its
    // pieces are checked ones instead); nor has a run of UTF-8 continuation bytes.
    Rng rng(3);
    std::string prose;
    while (prose.size() < 5000) prose += byte_in(rng, 0x81, 0xFE);
    EXPECT_EQ(pieces_of({prose.begin(), prose.end()}, 16, true).size(), 1u);
    std::string continuations;
    append_continuations(rng, continuations, 5000);
    EXPECT_EQ(pieces_of({continuations.begin(), continuations.end()}, 16, false).size(), 1u);
    // Chinese UTF-8 without an ASCII byte is cut before its opening bytes.
    const std::string chinese = text_of(rng, Kind::kChinese, 5000);
    EXPECT_GT(pieces_of({chinese.begin(), chinese.end()}, 16, false).size(), 5000u / 16);
}

// Every two-byte code from lead 0x81-0xFE and trail 0x40-0xFF, defined or not, each
// followed by a byte that allows a cut, by a lead that has to pair with it, or by
// nothing; then the UTF-8 that came of it, back to GBK.
TEST(CharsetPieces, EveryTwoByteCodeConvertsLikeOneCall) {
    const char kAfter[] = {' ', '0', '\n', '\r', '\x3F', '\x01', '\x81', '\xFE', 'A', '\x40'};
    std::string text;
    std::size_t next = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
            text += static_cast<char>(lead);
            text += static_cast<char>(trail);
            if (trail % 3 != 0) text += kAfter[next++ % std::size(kAfter)];
        }
    }
    const std::string gbk_whole = one_call::gbk_to_utf8(text);
    ASSERT_GT(gbk_whole.size(), text.size());
    for (const std::size_t window :
         {std::size_t{1}, std::size_t{7}, gbk_pieces::kConversionPiece}) {
        EXPECT_EQ(gbk_in_pieces(text, window), gbk_whole) << "window " << window;
    }
    EXPECT_EQ(GBK2UTF8(text.c_str()), gbk_whole);

    const std::string utf8_whole = one_call::utf8_to_gbk(gbk_whole);
    for (const std::size_t window :
         {std::size_t{1}, std::size_t{7}, gbk_pieces::kConversionPiece}) {
        EXPECT_EQ(utf8_in_pieces(gbk_whole, window), utf8_whole) << "window " << window;
    }
}

TEST(CharsetPieces, RandomValidAndInvalidTextsConvertLikeOneCall) {
    Rng rng(11);
    for (int sample = 0; sample < 250; ++sample) {
        std::string text;
        const std::size_t size = below(rng, 600);
        while (text.size() < size) {
            text += text_of(rng, kKinds[below(rng, std::size(kKinds))], 1 + below(rng, 60));
            if (below(rng, 2) == 0) text += static_cast<char>(below(rng, 256));
            if (below(rng, 2) == 0) text += byte_in(rng, 0x00, 0x3F);
        }
        expect_pieces_convert_like_one_call(text);
    }
}

TEST(CharsetPieces, AnInvalidByteAtEveryPositionConvertsLikeOneCall) {
    Rng rng(13);
    for (const Kind kind : {Kind::kMixed, Kind::kGbkLog}) {
        std::string valid = text_of(rng, kind, 40);
        valid += " 12\n";
        for (std::size_t place = 0; place < valid.size(); ++place) {
            for (const unsigned char byte : kAdversarialBytes) {
                std::string text = valid;
                text[place] = static_cast<char>(byte);
                expect_pieces_convert_like_one_call(text);
            }
        }
    }
}

// GBK prose of the GB2312 range on one line: lead bytes only.
std::string gbk_prose_line(Rng& rng, std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += byte_in(rng, 0xB0, 0xD6);
        text += byte_in(rng, 0xA1, 0xFE);
    }
    return text;
}

bool converts_whole(const std::string& gbk) {
    try {
        boost::locale::conv::to_utf<char>(gbk.data(), gbk.data() + gbk.size(), "GBK",
                                          boost::locale::conv::stop);
        return true;
    } catch (const boost::locale::conv::conversion_error&) {
        return false;
    }
}

// Each odd sequence inserted at every offset of line: converted in pieces, with a
// short window and with the library's own, it gives what one call gives.
void expect_insertions_convert_like_one_call(const std::string& line,
                                             const std::vector<std::string>& odd,
                                             std::string (*in_pieces)(const std::string&,
                                                                      std::size_t),
                                             std::string (*one_call)(const std::string&)) {
    for (std::size_t offset = 0; offset <= line.size(); ++offset) {
        for (const std::string& bytes : odd) {
            std::string text = line;
            text.insert(offset, bytes);
            const std::string whole = one_call(text);
            for (const std::size_t window : {std::size_t{16}, gbk_pieces::kConversionPiece}) {
                ASSERT_EQ(in_pieces(text, window), whole)
                    << "window " << window << ", " << hex(bytes) << " at " << offset;
            }
        }
    }
}

// Undefined pairs among both kinds of trail, a lone lead that shifts every pair after
// it, the bytes that stand alone (0x80 the euro sign, 0xFF lost), and bytes that
// allow a cut after them, one at a time at every offset of a line of prose.
TEST(CharsetPieces, OneLineOfGbkWithAnOddByteAtEveryOffsetConvertsLikeOneCall) {
    const std::vector<std::string> undefined = {"\xAA\xA1", "\xA1\x40", "\xFE\xFE", "\xA2\xA0"};
    for (const std::string& pair : undefined) ASSERT_FALSE(converts_whole(pair)) << hex(pair);
    std::vector<std::string> odd = undefined;
    for (const char* const bytes :
         {"\x81", "\xFE", "\x80", "\xFF", "\x7F", "A", "\x40", "\x81\x40"}) {
        odd.push_back(bytes);
    }
    Rng rng(23);
    expect_insertions_convert_like_one_call(gbk_prose_line(rng, 460), odd, gbk_in_pieces,
                                            one_call::gbk_to_utf8);
}

TEST(CharsetPieces, OneLineOfChineseUtf8WithAnOddSequenceAtEveryOffsetConvertsLikeOneCall) {
    // A lone continuation byte, a cut sequence, characters outside GBK, forms that
    // iconv refuses, a two-byte form, and an ASCII byte.
    // clang-format off
    const std::vector<std::string> odd = {
        "\x80",
        "\xE4\xB8",
        "\xF0\x9F\x98\x80",
        "\xE2\x98\x83",
        "\xE0\x80\x80",
        "\xED\xA0\x80",
        "\xC3\xA9",
        "\xF8\x88\x80\x80\x80",
        "\xFF",
        "A",
    };
    // clang-format on
    Rng rng(29);
    expect_insertions_convert_like_one_call(one_call::gbk_to_utf8(gbk_prose_line(rng, 300)), odd,
                                            utf8_in_pieces, one_call::utf8_to_gbk);
}

// Every two-byte code back to back on one line, read from the first byte and, after a
// lone lead, shifted by one, so that every pair of neighbouring codes is read as a
// pair too; then the UTF-8 that came of it, back to GBK.
TEST(CharsetPieces, EveryTwoByteCodeBackToBackConvertsLikeOneCall) {
    for (const std::string lead_in : {"", "\x81"}) {
        std::string text = lead_in;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
                text += static_cast<char>(lead);
                text += static_cast<char>(trail);
            }
        }
        SCOPED_TRACE(hex(lead_in));
        const std::string gbk_whole = one_call::gbk_to_utf8(text);
        for (const std::size_t window :
             {std::size_t{1}, std::size_t{7}, std::size_t{64}, gbk_pieces::kConversionPiece}) {
            EXPECT_TRUE(gbk_in_pieces(text, window) == gbk_whole) << "window " << window;
        }
        EXPECT_TRUE(GBK2UTF8(text.c_str()) == gbk_whole);

        const std::string utf8_whole = one_call::utf8_to_gbk(gbk_whole);
        for (const std::size_t window :
             {std::size_t{1}, std::size_t{7}, gbk_pieces::kConversionPiece}) {
            EXPECT_TRUE(utf8_in_pieces(gbk_whole, window) == utf8_whole) << "window " << window;
        }
    }
}

// Lead bytes only, with undefined pairs and lone leads everywhere, so that piece after
// piece fails its check and the pairing at each cut has to be worked out.
TEST(CharsetPieces, LeadBytesWithUndefinedPairsEverywhereConvertLikeOneCall) {
    Rng rng(37);
    // Runs of one byte make neighbouring pairs the same character either way they pair.
    // clang-format off
    const char* const units[] = {
        "\xFE\xFE",
        "\xAA\xA1",
        "\x81",
        "\xB0\xA1",
        "\xA1\xAA",
        "\xD6\xD0",
        "\xB0\xB0\xB0",
        "\xFE",
    };
    // clang-format on
    for (int sample = 0; sample < 40; ++sample) {
        std::string text;
        const std::size_t size = 200 + below(rng, 1500);
        while (text.size() < size) text += units[below(rng, std::size(units))];
        const std::string whole = one_call::gbk_to_utf8(text);
        for (const std::size_t window :
             {std::size_t{1}, std::size_t{2}, std::size_t{15}, gbk_pieces::kConversionPiece}) {
            ASSERT_EQ(gbk_in_pieces(text, window), whole)
                << "window " << window << ": " << hex(text);
        }
    }
}

// Long single lines, as the exported functions see them: prose with an undefined
// pair or a stray byte now and then, and its UTF-8 form.
TEST(CharsetPieces, LongSingleLinesConvertLikeOneCall) {
    Rng rng(31);
    const char* const stray[] = {"\xAA\xA1", "\x81", "\x80", "\xFF", "\xA1\x40"};
    std::string gbk;
    while (gbk.size() < 60000) {
        gbk += gbk_prose_line(rng, 2 * (1 + below(rng, 200)));
        gbk += stray[below(rng, std::size(stray))];
    }
    EXPECT_TRUE(GBK2UTF8(gbk.c_str()) == one_call::gbk_to_utf8(gbk));
    const std::string utf8 = one_call::gbk_to_utf8(gbk_prose_line(rng, 60000));
    ASSERT_EQ(coding_conv_ns::GetCoding(utf8.c_str(), static_cast<int>(utf8.size())),
              coding_conv_ns::CODING_UTF8);
    EXPECT_TRUE(UTF8_2_GBK(utf8.c_str()) == one_call::utf8_to_gbk(utf8));
}

// Long log-like texts through the exported functions, cut at the library's own
// window: Chinese characters of the GB2312 range (three bytes each in UTF-8, so
// that the UTF-8 form sniffs as UTF-8) with digits, blanks and line ends.
TEST(CharsetPieces, LongLogTextsConvertLikeOneCall) {
    Rng rng(17);
    std::string gbk_log;
    while (gbk_log.size() < 20000) {
        gbk_log += "2024-03-01 08:00:" + std::to_string(10 + below(rng, 50)) + " ";
        for (unsigned n = 5 + below(rng, 30); n > 0; --n) {
            gbk_log += byte_in(rng, 0xB0, 0xD6);
            gbk_log += byte_in(rng, 0xA1, 0xFE);
            if (below(rng, 6) == 0) gbk_log += std::to_string(below(rng, 1000));
        }
        gbk_log += "\r\n";
    }
    const std::string utf8_log = one_call::gbk_to_utf8(gbk_log);
    ASSERT_EQ(coding_conv_ns::GetCoding(utf8_log.c_str(), static_cast<int>(utf8_log.size())),
              coding_conv_ns::CODING_UTF8);
    EXPECT_TRUE(GBK2UTF8(gbk_log.c_str()) == utf8_log);
    EXPECT_TRUE(UTF8_2_GBK(utf8_log.c_str()) == one_call::utf8_to_gbk(utf8_log));
    EXPECT_TRUE(one_call::utf8_to_gbk(utf8_log) == gbk_log);
}

// The error of a converter that cannot be opened comes from the first piece, as it
// would from one call, whatever the length of the text.
TEST(CharsetPieces, InvalidCharsetErrorIsThatOfOneCall) {
    const std::string name = "X-NO-SUCH-CHARSET-PCA";
    auto message_of = [](auto&& call) {
        try {
            call();
        } catch (const boost::locale::conv::invalid_charset_error& error) {
            return std::string(error.what());
        }
        return std::string("no invalid_charset_error");
    };
    Rng rng(19);
    for (const std::size_t size : {0, 1, 40, 5000}) {
        const std::string text = text_of(rng, Kind::kMixed, size).substr(0, size);
        SCOPED_TRACE(size);
        const char* const begin = text.data();
        const char* const end = begin + text.size();
        const std::string one_call_to = message_of([&] {
            boost::locale::conv::to_utf<char>(begin, end, name, boost::locale::conv::skip);
        });
        const std::string one_call_from = message_of([&] {
            boost::locale::conv::from_utf<char>(begin, end, name, boost::locale::conv::skip);
        });
        ASSERT_NE(one_call_to, "no invalid_charset_error");
        EXPECT_EQ(
            message_of([&] { gbk_pieces::convert_gbk_to_utf8(begin, text.size(), name.c_str()); }),
            one_call_to);
        EXPECT_EQ(
            message_of([&] { gbk_pieces::convert_utf8_to_gbk(begin, text.size(), name.c_str()); }),
            one_call_from);
    }
}

}  // namespace
