// The transcoders' fast paths (ASCII blocks, runs of Chinese text, blocks of any
// one- to four-byte characters) against the plain converters of tests/reference/, one
// character at a time from the rules: same status, same cursors, same units,
// nothing written past the target cursor, on valid and invalid text, every length
// at every alignment and every room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ConvertUTF.h"
#include "bytes.h"
#include "every_path.h"
#include "plain_transcoders.h"
#include "utf8_encoding.h"

namespace {

using Rng = std::mt19937;
using unicode_reference::append_utf8;

template <typename Unit>
constexpr Unit kSentinel = static_cast<Unit>(~Unit{0});  // never written as output

template <typename Out>
struct Outcome {
    UtfConvStatus status;
    std::size_t read;
    std::size_t written;
    std::vector<Out> target;  // the room and guard units after it

    bool operator==(const Outcome& other) const {
        return status == other.status && read == other.read && written == other.written &&
               target == other.target;
    }
};

constexpr std::size_t kGuard = 4;

// ---------------------------------------------------------------------------
// The plain converters (tests/reference/plain_transcoders.h), with what they wrote
// laid into a target of `room` units and guard units as the library's is.

template <typename Out>
Outcome<Out> laid_out(const plain_transcoders::Outcome<Out>& plain, std::size_t room) {
    Outcome<Out> out{plain.status, plain.consumed, plain.written.size(),
                     std::vector<Out>(room + kGuard, kSentinel<Out>)};
    std::copy(plain.written.begin(), plain.written.end(), out.target.begin());
    return out;
}

// ---------------------------------------------------------------------------
// The library, on a source copied `offset` units into a block that ends right
// after it and a target of `room` units followed by guard units; the target
// starts `shift` units into its buffer, whose units before it must stay as they
// were.

template <typename In, typename Out>
Outcome<Out> library(UtfConvStatus (*convert)(const In**, const In*, Out**, Out*, UtfConvMode),
                     const std::vector<In>& in, std::size_t offset, std::size_t room,
                     UtfConvMode mode, std::size_t shift = 0) {
    const std::vector<In> block = copy_at_offset(in, offset);
    const In* const begin = block.data() + offset;
    const In* source = begin;
    std::vector<Out> buffer(shift + room + kGuard, kSentinel<Out>);
    Out* const target_begin = buffer.data() + shift;
    Out* target = target_begin;
    Outcome<Out> out{utfConvOk, 0, 0, {}};
    out.status = convert(&source, begin + in.size(), &target, target_begin + room, mode);
    out.read = static_cast<std::size_t>(source - begin);
    out.written = static_cast<std::size_t>(target - target_begin);
    out.target.assign(target_begin, buffer.data() + buffer.size());
    EXPECT_TRUE(std::all_of(buffer.data(), target_begin, [](Out unit) {
        return unit == kSentinel<Out>;
    })) << "written before the target";
    return out;
}

template <typename In>
std::string describe(const std::vector<In>& in, std::size_t offset, std::size_t room) {
    std::string text = "offset " + std::to_string(offset) + ", room " + std::to_string(room) + ":";
    char unit[12];
    for (const In value : in) {
        std::snprintf(unit, sizeof unit, " %X", static_cast<unsigned>(value));
        text += unit;
    }
    return text;
}

// One converter against its plain converter, its target `shift` units into its
// buffer; a difference is reported as NAME's.
template <typename In, typename Out>
bool agrees(const char* name,
            UtfConvStatus (*convert)(const In**, const In*, Out**, Out*, UtfConvMode),
            plain_transcoders::Outcome<Out> (*plain)(const std::vector<In>&, std::size_t,
                                                     UtfConvMode),
            const std::vector<In>& in, std::size_t offset, std::size_t room, UtfConvMode mode,
            std::size_t shift = 0) {
    if (library(convert, in, offset, room, mode, shift) == laid_out(plain(in, room, mode), room)) {
        return true;
    }
    ADD_FAILURE() << name << " differs in mode " << mode << ", shift " << shift << ", "
                  << describe(in, offset, room);
    return false;
}

// Every converter with a fast path, against its plain converter. The UTF-8 readers
// take no notice of the mode, so each of the two is run in one.
bool agree_utf8(const std::vector<uint8_t>& in, std::size_t offset, std::size_t room,
                std::size_t shift = 0) {
    return agrees("UTF-8 to UTF-16", kConvertUTF8toUTF16, plain_transcoders::utf8_to_utf16, in,
                  offset, room, utfStrict, shift) &&
           agrees("UTF-8 to UTF-32", kConvertUTF8toUTF32, plain_transcoders::utf8_to_utf32, in,
                  offset, room, utfLenient, shift);
}

bool agree_utf16(const std::vector<uint16_t>& in, std::size_t offset, std::size_t room) {
    for (const UtfConvMode mode : {utfStrict, utfLenient}) {
        if (!agrees("UTF-16 to UTF-8", kConvertUTF16toUTF8, plain_transcoders::utf16_to_utf8, in,
                    offset, room, mode) ||
            !agrees("UTF-16 to UTF-32", kConvertUTF16toUTF32, plain_transcoders::utf16_to_utf32, in,
                    offset, room, mode)) {
            return false;
        }
    }
    return true;
}

bool agree_utf32(const std::vector<uint32_t>& in, std::size_t offset, std::size_t room) {
    for (const UtfConvMode mode : {utfStrict, utfLenient}) {
        if (!agrees("UTF-32 to UTF-8", kConvertUTF32toUTF8, plain_transcoders::utf32_to_utf8, in,
                    offset, room, mode) ||
            !agrees("UTF-32 to UTF-16", kConvertUTF32toUTF16, plain_transcoders::utf32_to_utf16, in,
                    offset, room, mode)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Texts.

unsigned below(Rng& rng, unsigned bound) { return static_cast<unsigned>(rng() % bound); }

// A scalar value of the kind chosen by the weights: ASCII, two bytes, Chinese,
// the three-byte edges (after E0, around the surrogates, EF), four bytes.
uint32_t random_value(Rng& rng, unsigned ascii_weight) {
    const unsigned kind = below(rng, ascii_weight + 6);
    if (kind < ascii_weight) return below(rng, 0x80);
    switch (kind - ascii_weight) {
        case 0:
            return 0x80 + below(rng, 0x780);
        case 1:
        case 2:
            return 0x4E00 + below(rng, 0x5200);
        case 3: {
            const uint32_t edges[] = {0x800, 0xFFF, 0x1000, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF};
            return edges[below(rng, std::size(edges))];
        }
        case 4:
            return 0x10000 + below(rng, 0x100000);
        default:
            return 0x3000 + below(rng, 0x40);
    }
}

std::vector<uint8_t> random_utf8(Rng& rng, std::size_t size, unsigned ascii_weight) {
    std::vector<uint8_t> text;
    while (text.size() < size) append_utf8(text, random_value(rng, ascii_weight));
    return text;
}

std::vector<uint16_t> utf16_of(const std::vector<uint8_t>& utf8) {
    std::vector<uint16_t> units(utf8.size() + 1);
    const uint8_t* source = utf8.data();
    uint16_t* target = units.data();
    ConvertUTF8toUTF16(&source, utf8.data() + utf8.size(), &target, units.data() + units.size(),
                       utfStrict);
    units.resize(static_cast<std::size_t>(target - units.data()));
    return units;
}

const uint8_t kBadBytes[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                             0xE1, 0xE4, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
const uint16_t kBadUnits[] = {0x0000, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF,
                              0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};

// Room for every unit the source can give.
template <typename In>
std::size_t ample(const std::vector<In>& in) {
    return (sizeof(In) == 4 ? 4 : 3) * in.size() + 1;
}

std::vector<uint32_t> utf32_of(const std::vector<uint16_t>& utf16) {
    std::vector<uint32_t> values(utf16.size());
    const uint16_t* source = utf16.data();
    uint32_t* target = values.data();
    ConvertUTF16toUTF32(&source, utf16.data() + utf16.size(), &target,
                        values.data() + values.size(), utfStrict);
    values.resize(static_cast<std::size_t>(target - values.data()));
    return values;
}

// ---------------------------------------------------------------------------

TEST(TranscoderFastPath, EveryPrefixAtEveryAlignmentMatchesThePlainConverters) {
    Rng rng(31);
    for (const unsigned ascii_weight : {0u, 1u, 24u, 1000u}) {
        for (int sample = 0; sample < 3; ++sample) {
            const std::vector<uint8_t> text = random_utf8(rng, 100, ascii_weight);
            const std::vector<uint16_t> units = utf16_of(text);
            for (std::size_t length = 0; length <= 100; ++length) {
                const std::vector<uint8_t> prefix(text.begin(), text.begin() + length);
                const std::vector<uint16_t> unit_prefix(
                    units.begin(), units.begin() + std::min(length, units.size()));
                const std::vector<uint32_t> value_prefix = utf32_of(unit_prefix);
                for (std::size_t offset = 0; offset < 16; ++offset) {
                    ASSERT_TRUE(agree_utf8(prefix, offset, ample(prefix)));
                    ASSERT_TRUE(agree_utf16(unit_prefix, offset % 8, ample(unit_prefix)));
                    ASSERT_TRUE(agree_utf32(value_prefix, offset % 8, ample(value_prefix)));
                }
            }
        }
    }
}

// A run of ASCII goes on from the first place where its target is aligned to a
// register: runs of every length before each kind of stop, at every alignment
// of the target, with room for all and room that ends just after the run.
TEST(TranscoderFastPath, AsciiRunsAtEveryTargetAlignmentMatchThePlainConverters) {
    const std::vector<std::vector<uint8_t>> stops = {
        {0xE4, 0xB8, 0xAD},        // a Chinese character
        {0xF0, 0xA0, 0x80, 0x80},  // a four-byte character
        {0xC3, 0xA9},              // a two-byte character
        {0xFF},                    // a byte that opens nothing
        {},                        // the end of the source
    };
    for (std::size_t run = 0; run <= 100; ++run) {
        for (const std::vector<uint8_t>& stop : stops) {
            std::vector<uint8_t> text;
            for (std::size_t k = 0; k < run; ++k) {
                text.push_back(static_cast<uint8_t>(k % 40 == 39 ? '\n' : 'a' + k % 26));
            }
            text.insert(text.end(), stop.begin(), stop.end());
            if (!stop.empty()) text.insert(text.end(), 40, '0');
            for (std::size_t shift = 0; shift < 16; ++shift) {
                ASSERT_TRUE(agree_utf8(text, 0, ample(text), shift)) << "shift " << shift;
                ASSERT_TRUE(agree_utf8(text, 0, run + 1, shift)) << "shift " << shift;
            }
        }
    }
}

TEST(TranscoderFastPath, EveryRoomMatchesThePlainConverters) {
    Rng rng(37);
    std::vector<uint8_t> chinese;  // runs of three-byte characters from the first byte on
    while (chinese.size() < 70) append_utf8(chinese, 0x4E00 + below(rng, 0x5200));
    std::vector<std::vector<uint8_t>> texts = {chinese};
    for (const unsigned ascii_weight : {0u, 2u, 24u, 1000u}) {
        texts.push_back(random_utf8(rng, 70, ascii_weight));
    }
    for (const std::vector<uint8_t>& text : texts) {
        const std::vector<uint16_t> units = utf16_of(text);
        const std::vector<uint32_t> values = utf32_of(units);
        for (std::size_t room = 0; room <= ample(text); ++room) {
            ASSERT_TRUE(agree_utf8(text, room % 16, room));
            ASSERT_TRUE(agree_utf16(units, room % 8, room));
            ASSERT_TRUE(agree_utf32(values, room % 8, room));
        }
    }
}

TEST(TranscoderFastPath, AnInvalidUnitAtEveryPositionMatchesThePlainConverters) {
    Rng rng(41);
    for (const unsigned ascii_weight : {0u, 3u, 1000u}) {
        const std::vector<uint8_t> text = random_utf8(rng, 60, ascii_weight);
        for (std::size_t place = 0; place < text.size(); ++place) {
            for (const uint8_t byte : kBadBytes) {
                std::vector<uint8_t> broken = text;
                broken[place] = byte;
                ASSERT_TRUE(agree_utf8(broken, place % 16, ample(broken)));
                ASSERT_TRUE(agree_utf8(broken, 0, place / 2));
            }
        }
        const std::vector<uint16_t> units = utf16_of(text);
        for (std::size_t place = 0; place < units.size(); ++place) {
            for (const uint16_t unit : kBadUnits) {
                std::vector<uint16_t> broken = units;
                broken[place] = unit;
                ASSERT_TRUE(agree_utf16(broken, place % 8, ample(broken)));
                ASSERT_TRUE(agree_utf16(broken, 0, place));
            }
        }
    }
}

TEST(TranscoderFastPath, FourByteCharactersAndFaultsAtEveryBlockEdgeMatchThePlainConverters) {
    // What meets the block edges: four-byte characters at the ends of their range,
    // and the faults a block must stop before.
    const std::vector<std::vector<uint8_t>> pieces = {
        {0xF0, 0x90, 0x80, 0x80},        // U+10000
        {0xF0, 0xA0, 0x80, 0x80},        // U+20000, CJK Extension B
        {0xF4, 0x8F, 0xBF, 0xBF},        // U+10FFFF
        {0xF0, 0x8F, 0xBF, 0xBF},        // overlong
        {0xF4, 0x90, 0x80, 0x80},        // above U+10FFFF
        {0xF5, 0x80, 0x80, 0x80},        // no opening byte
        {0xED, 0xA0, 0x80},              // a surrogate
        {0xE0, 0x9F, 0xBF},              // overlong
        {0xC1, 0xBF},                    // overlong
        {0xF0, 0x9F, 0x98},              // cut
        {0xF0, 0x9F, 0x98, 0x80, 0x80},  // a stray continuation after a whole one
    };
    std::vector<uint8_t> chinese;
    std::vector<uint8_t> two_byte;
    for (uint32_t k = 0; k < 30; ++k) {
        append_utf8(chinese, 0x4E00 + 7 * k);
        append_utf8(two_byte, 0x400 + k);
    }
    std::vector<uint8_t> ascii(80, 'a');
    for (const std::vector<uint8_t>* background : {&ascii, &chinese, &two_byte}) {
        for (const std::vector<uint8_t>& piece : pieces) {
            for (std::size_t place = 0; place + 4 < background->size(); ++place) {
                std::vector<uint8_t> text(background->begin(), background->begin() + place);
                text.insert(text.end(), piece.begin(), piece.end());
                text.insert(text.end(), background->begin() + place, background->end());
                ASSERT_TRUE(agree_utf8(text, 0, ample(text)));
                // Room that ends just before, at and after the piece's units.
                for (const std::size_t room : {place / 3, place / 3 + 1, place, place + 1}) {
                    ASSERT_TRUE(agree_utf8(text, 0, room));
                }
            }
        }
    }
}

TEST(TranscoderFastPath, RandomTextsAndNoiseMatchThePlainConverters) {
    Rng rng(43);
    for (int sample = 0; sample < 1500; ++sample) {
        std::vector<uint8_t> text = random_utf8(rng, below(rng, 200), below(rng, 30));
        // Now and then random bytes, which are mostly invalid.
        for (unsigned noise = below(rng, 3); noise > 0 && !text.empty(); --noise) {
            text[below(rng, static_cast<unsigned>(text.size()))] = static_cast<uint8_t>(rng());
        }
        const std::size_t room = below(rng, 4) == 0 ? below(rng, 200) : ample(text);
        ASSERT_TRUE(agree_utf8(text, below(rng, 16), room));
        std::vector<uint16_t> units(below(rng, 120));
        for (uint16_t& unit : units) {
            unit = below(rng, 8) == 0 ? static_cast<uint16_t>(0xD800 + below(rng, 0x800))
                                      : static_cast<uint16_t>(random_value(rng, below(rng, 30)));
        }
        ASSERT_TRUE(agree_utf16(units, below(rng, 8), room));
        std::vector<uint32_t> values(below(rng, 120));
        for (uint32_t& value : values) {
            const unsigned kind = below(rng, 16);
            value = kind == 0   ? 0xD800 + below(rng, 0x800)
                    : kind == 1 ? static_cast<uint32_t>(rng())
                    : kind == 2 ? 0x10FFFF + below(rng, 3)
                                : random_value(rng, below(rng, 30));
        }
        ASSERT_TRUE(agree_utf32(values, below(rng, 8), room));
    }
}

// What the wide blocks leave to the frame, and the characters that take two
// UTF-16 units or four UTF-8 bytes, after every count of filler characters (so
// that they stand at every edge of the blocks of every level, and straddle it),
// with every room (so that the room ends before, inside and after them).
TEST(TranscoderFastPath, SurrogatesAndLargeValuesAtEveryBlockEdgeAndEveryRoom) {
    struct Utf16Case {
        const char* name;
        std::vector<uint16_t> units;
    };
    const Utf16Case utf16_cases[] = {
        {"a pair", {0xD840, 0xDC00}},
        {"two pairs", {0xD800, 0xDC00, 0xDBFF, 0xDFFF}},
        {"a lone high surrogate", {0xD800, 0x4E2D}},
        {"a lone low surrogate", {0xDC00}},
        {"a pair and a lone low surrogate", {0xD83D, 0xDE00, 0xDFFF}},
        {"a reversed pair", {0xDC00, 0xD800}},
        // A block of pairs only, and pairs across the edges of the blocks after it.
        {"a run of pairs",
         {0xD840, 0xDC00, 0xD841, 0xDC01, 0xD842, 0xDC02, 0xD843, 0xDC03, 0xD844, 0xDC04, 0xD845,
          0xDC05, 0xD846, 0xDC06, 0xD847, 0xDC07, 0xD848, 0xDC08, 0xD849, 0xDC09, 0xDBFF, 0xDFFF}},
        {"a run of pairs and a lone high surrogate",
         {0xD840, 0xDC00, 0xD841, 0xDC01, 0xD842, 0xDC02, 0xD843, 0xDC03, 0xD844, 0xDC04, 0xD845,
          0xDC05, 0xD846, 0xDC06, 0xD847, 0xDC07, 0xD800}},
    };
    struct Utf32Case {
        const char* name;
        std::vector<uint32_t> values;
    };
    const Utf32Case utf32_cases[] = {
        {"a value beyond the BMP", {0x20000}},
        {"0x10FFFF and 0x10000", {0x10FFFF, 0x10000}},
        {"a value above 0x10FFFF", {0x110000}},
        {"0xFFFFFFFF and a value beyond the BMP", {0xFFFFFFFF, 0x2A6D6}},
        {"a surrogate value", {0xDBFF}},
        {"0xFFFF and a surrogate value", {0xFFFF, 0xDFFF}},
        // Values of planes 16 and 1 whose bits or'ed pass 0x10FFFF, a register of
        // four and of eight 32-bit lanes apart.
        {"0x10FFFF and 0x10000 four apart", {0x10FFFF, 0x4E2D, 0x4E2D, 0x4E2D, 0x10000}},
        {"0x100000 and 0x1F600 eight apart",
         {0x100000, 0x4E2D, 0x4E2D, 0x4E2D, 0x4E2D, 0x4E2D, 0x4E2D, 0x4E2D, 0x1F600}},
    };
    // Enough filler after the case that the source holds four 16-value blocks
    // wherever the case stands: the widest blocks to and from UTF-32 are taken
    // only for such sources.
    constexpr std::size_t kAfter = 64;
    // The last filler, Chinese with ASCII among it and no two-byte character,
    // takes blocks of their own from UTF-32 to UTF-8, which a surrogate value
    // cuts short; from UTF-16 such blocks with a surrogate in them are blocks of
    // pairs, so the UTF-16 cases skip it.
    const std::vector<std::vector<uint16_t>> fillers = {
        {'a'}, {0xE9}, {0x4E2D}, {0x4E2D, 0x6587, '7', 0x5B57, ' '}};
    for (const std::vector<uint16_t>& filler : fillers) {
        const bool utf32_only = &filler == &fillers.back();
        const auto filled = [&filler](std::size_t count) {
            std::vector<uint16_t> units(count);
            for (std::size_t k = 0; k < count; ++k) units[k] = filler[k % filler.size()];
            return units;
        };
        for (std::size_t before = 0; before <= 34; ++before) {
            const std::vector<uint16_t> lead = filled(before);
            const std::vector<uint16_t> tail = filled(kAfter);
            for (const Utf16Case& odd : utf16_cases) {
                if (utf32_only) break;
                std::vector<uint16_t> units = lead;
                units.insert(units.end(), odd.units.begin(), odd.units.end());
                units.insert(units.end(), tail.begin(), tail.end());
                // The source also ends right after the case, as a high surrogate may.
                const std::vector<uint16_t> cut(units.begin(), units.end() - kAfter);
                for (std::size_t room = 0; room <= ample(units); ++room) {
                    ASSERT_TRUE(agree_utf16(units, 0, room)) << odd.name;
                    ASSERT_TRUE(agree_utf16(cut, 0, room)) << odd.name;
                }
            }
            for (const Utf32Case& odd : utf32_cases) {
                std::vector<uint32_t> values(lead.begin(), lead.end());
                values.insert(values.end(), odd.values.begin(), odd.values.end());
                values.insert(values.end(), tail.begin(), tail.end());
                for (std::size_t room = 0; room <= ample(values); ++room) {
                    ASSERT_TRUE(agree_utf32(values, 0, room)) << odd.name;
                }
            }
        }
    }
}

}  // namespace
