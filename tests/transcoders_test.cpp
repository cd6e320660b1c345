// Tests of the UTF-8 / UTF-16 / UTF-32 transcoders.
//
// Every call runs on a source copied into a heap buffer of exactly its size and
// on a target prefilled with a sentinel and followed by guard units, so an
// over-read shows under AddressSanitizer and any unit written past the reported
// target cursor shows as a changed sentinel. Oracles: glibc's iconv for the
// values of legal text, and the plain converters and the Unicode table of
// well-formed UTF-8 byte sequences of tests/reference/.

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "ConvertUTF.h"
#include "every_path.h"
#include "plain_transcoders.h"
#include "utf8_encoding.h"
#include "well_formed.h"

// iconvConvert() copies units to and from iconv as raw bytes under the names "UTF-16LE" and
// "UTF-32LE". On a big-endian machine the bytes of each unit would lie the other way round and the
// comparisons would fail for legal text.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "iconv names below assume little endian");

namespace {

// Both cursors are passed by address and moved by the call, while both ends are passed by value.
// Being a plain function pointer, a converter can also be a template argument of Direction.
template <typename In, typename Out>
using Converter = UtfConvStatus (*)(const In**, const In*, Out**, Out*, UtfConvMode);

// Never produced as output: UTF-8 output holds no 0xFF, UTF-16 output holds a low
// surrogate only right after a high one, UTF-32 output stays below 0x110000.
template <typename Unit>
constexpr Unit sentinel();
template <>
constexpr uint8_t sentinel<uint8_t>() {
    return 0xFF;
}
template <>
constexpr uint16_t sentinel<uint16_t>() {
    // This value lies in the low surrogate range 0xDC00 to 0xDFFF.
    return 0xDEAD;
}
template <>
constexpr uint32_t sentinel<uint32_t>() {
    return 0xDEADBEEF;
}

// Units kept behind the usable room, so that a short overrun lands inside the vector, where run()
// can count it, instead of outside the allocation. They also give target_ at least one element
// when the capacity is 0.
constexpr std::size_t kGuardUnits = 8;

// One source and one target buffer with cursors that persist across calls.
template <typename In, typename Out>
class Transcoding {
  public:
    // size_ is declared before source_, so it is already set when the array is allocated. The
    // array has exactly that many elements, whereas a vector may own spare capacity that would
    // hide an over-read. An empty source gives an array with no readable element.
    Transcoding(const std::vector<In>& source, std::size_t capacity)
        : size_(source.size()),
          source_(std::make_unique<In[]>(size_)),
          target_(capacity + kGuardUnits, sentinel<Out>()) {
        std::copy(source.begin(), source.end(), source_.get());
        from_ = source_.get();
        to_ = target_.data();
    }

    // Converts into the room up to target index target_end.
    UtfConvStatus run(Converter<In, Out> convert, std::size_t target_end, UtfConvMode mode) {
        // The source end is the same for each call; only the target end varies, so a conversion
        // can be cut by room but the whole remaining source stays visible to the converter.
        const In* const source_end = source_.get() + size_;
        // target_end counts from the start of the target, not from the cursor, so a resuming call
        // passes a larger index than the one before. It must not exceed the capacity given to the
        // constructor, or the guard units would become part of the room.
        Out* const end = target_.data() + target_end;
        // The converter works on the member cursors themselves, so the next run() goes on where
        // this one stopped.
        const UtfConvStatus status = convert(&from_, source_end, &to_, end, mode);
        EXPECT_TRUE(from_ >= source_.get() && from_ <= source_end);
        EXPECT_TRUE(to_ >= target_.data() && to_ <= end);
        // Counts the sentinels from the target cursor to the end of the guard units. With capacity
        // 4 and one unit produced, 4 + 8 - 1 = 11 of them must be left. This covers writes into
        // unused room as well as writes beyond the target end.
        const auto untouched =
            std::count(target_.begin() + (to_ - target_.data()), target_.end(), sentinel<Out>());
        EXPECT_EQ(untouched, target_.end() - (target_.begin() + (to_ - target_.data())))
            << "a unit was written after the target cursor";
        return status;
    }

    // Both counts are in units, not characters, and add up over all the calls made on this object,
    // because they are measured from the start of the buffers.
    std::size_t consumed() const { return static_cast<std::size_t>(from_ - source_.get()); }
    std::size_t produced() const { return static_cast<std::size_t>(to_ - target_.data()); }
    std::vector<Out> written() const {
        return std::vector<Out>(target_.begin(), target_.begin() + (to_ - target_.data()));
    }

  private:
    std::size_t size_;
    std::unique_ptr<In[]> source_;
    std::vector<Out> target_;
    // The cursors point into source_ and target_. Neither buffer is reallocated after
    // construction, which keeps the pointers valid from one run() to the next.
    const In* from_;
    Out* to_;
};

// The plain converters, the encoders and the table of well-formed UTF-8 are shared
// with the fast-path tests and the fuzz targets (tests/reference/).
using plain_transcoders::Outcome;
namespace plain = plain_transcoders;
using unicode_reference::announced_length;
using unicode_reference::encode_utf16;
using unicode_reference::encode_utf8;
using unicode_reference::is_surrogate;
using unicode_reference::well_formed_length;

// Makes a single call on fresh buffers whose capacity is exactly the room. The call comes before
// the return because consumed() and written() read the cursors that it moves. The result can be
// compared as a whole with the Outcome of a plain converter.
template <typename In, typename Out>
Outcome<Out> convertOnce(Converter<In, Out> convert, const std::vector<In>& source,
                         std::size_t room, UtfConvMode mode) {
    Transcoding<In, Out> transcoding(source, room);
    const UtfConvStatus status = transcoding.run(convert, room, mode);
    return {status, transcoding.consumed(), transcoding.written()};
}

// ---------------------------------------------------------------------------
// Random sources, with long ASCII runs so the block copies are taken, cut short
// and resumed at every offset.

using Random = std::mt19937;

// Gives 0 to bound - 1; bound must not be 0. The C++ standard fixes the output of mt19937 but not
// that of its distributions, so the plain remainder makes a seed yield the same values with any
// standard library.
uint32_t below(Random& random, uint32_t bound) { return random() % bound; }

// Chooses the length of the UTF-8 form first, one to four bytes with equal chance, and then a
// value of that length. A uniform choice over all scalar values would give four-byte characters
// more than nine times in ten.
uint32_t randomScalar(Random& random) {
    switch (below(random, 4)) {
        case 0:
            return below(random, 0x80);
        case 1:
            return 0x80 + below(random, 0x800 - 0x80);
        case 2: {
            // The three-byte range less the 0x800 surrogates holds 0xF000 values, so value runs
            // from 0x800 to 0xF7FF. Those from 0xD800 up are moved past the surrogates by the next
            // line: 0xD800 becomes 0xE000 and 0xF7FF becomes 0xFFFF.
            const uint32_t value = 0x800 + below(random, 0x10000 - 0x800 - 0x800);
            return value < 0xD800 ? value : value + 0x800;
        }
        default:
            return 0x10000 + below(random, 0x110000 - 0x10000);
    }
}

// Appends 1 to 40 units from 0x00 to 0x7F. Zero is among them, so a converter that took it for the
// end of the text would differ from the reference.
template <typename Unit>
void appendASCIIRun(Random& random, std::vector<Unit>& units) {
    const uint32_t length = 1 + below(random, 40);
    for (uint32_t k = 0; k < length; ++k) units.push_back(static_cast<Unit>(below(random, 0x80)));
}

// Joins 0 to 9 pieces, so an empty source occurs too. Two choices in six are ASCII runs; the
// others add one unit that is legal, a surrogate, just above the range or arbitrary.
std::vector<uint32_t> randomUTF32(Random& random) {
    std::vector<uint32_t> units;
    for (uint32_t piece = below(random, 10); piece > 0; --piece) {
        switch (below(random, 6)) {
            case 0:
            case 1:
                appendASCIIRun(random, units);
                break;
            case 2:
                units.push_back(randomScalar(random));
                break;
            case 3:
                // Any of the 0x800 surrogates, high or low. In UTF-32 two of them in a row do not
                // form a pair, so each stands for itself.
                units.push_back(0xD800 + below(random, 0x800));
                break;
            case 4:
                // 0x110000 to 0x110003, the first values past the last legal one, to catch a limit
                // that is off by one.
                units.push_back(0x110000 + below(random, 4));
                break;
            default:
                // Any 32-bit value. Nearly all of them lie above 0x10FFFF, many with the top bit
                // set, which a signed comparison would take for negative.
                units.push_back(static_cast<uint32_t>(random()));
                break;
        }
    }
    return units;
}

// Built from pieces like randomUTF32(), but neighbouring pieces can interact: a lone high
// surrogate followed by a lone low one becomes a legal pair, and a high surrogate as the last
// piece makes a source that is cut short.
std::vector<uint16_t> randomUTF16(Random& random) {
    std::vector<uint16_t> units;
    for (uint32_t piece = below(random, 10); piece > 0; --piece) {
        switch (below(random, 6)) {
            case 0:
            case 1:
                appendASCIIRun(random, units);
                break;
            case 2: {
                const std::vector<uint16_t> character = encode_utf16(randomScalar(random));
                units.insert(units.end(), character.begin(), character.end());
                break;
            }
            case 3:
                units.push_back(static_cast<uint16_t>(0xD800 + below(random, 0x400)));
                break;
            case 4:
                units.push_back(static_cast<uint16_t>(0xDC00 + below(random, 0x400)));
                break;
            default:
                units.push_back(static_cast<uint16_t>(random()));
                break;
        }
    }
    return units;
}

// Mixes legal sequences with single bytes, cut sequences and a fixed list of ill-formed ones. A
// uniform choice of bytes would seldom produce the near misses of that list.
std::vector<uint8_t> randomUTF8(Random& random) {
    // Overlong forms, an encoded surrogate, values above 0x10FFFF, ASCII in the place of a second
    // byte, and the old five- and six-byte forms. Several sit right at a limit: E0 9F BF would be
    // 0x7FF, the last value that fits in two bytes, and F0 8F BF BF would be 0xFFFF, the last that
    // fits in three.
    static const std::vector<std::vector<uint8_t>> kTricky = {
        {0xC0, 0x80},
        {0xC1, 0xBF},
        {0xE0, 0x80, 0x80},
        {0xE0, 0x9F, 0xBF},
        {0xED, 0xA0, 0x80},
        {0xED, 0x41, 0x80},
        {0xF0, 0x8F, 0xBF, 0xBF},
        {0xF4, 0x90, 0x80, 0x80},
        {0xF4, 0x41, 0x80, 0x80},
        {0xF8, 0x88, 0x80, 0x80, 0x80},
        {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80},
    };
    std::vector<uint8_t> units;
    for (uint32_t piece = below(random, 10); piece > 0; --piece) {
        std::vector<uint8_t> bytes;
        switch (below(random, 7)) {
            case 0:
            case 1:
                appendASCIIRun(random, units);
                break;
            case 2:
            case 3:
                bytes = encode_utf8(randomScalar(random));
                break;
            case 4:
                // One byte from 0x80 to 0xFF, either a continuation byte without an opening one or
                // an opening byte whose followers are whatever piece comes next.
                bytes = {static_cast<uint8_t>(0x80 + below(random, 0x80))};
                break;
            case 5:
                // Values from 0x800 to 0x107FF take three bytes, or four from 0x10000 on. Dropping
                // the last byte leaves a sequence that is cut at the end of the source if this is
                // the last piece, and interrupted by the next piece otherwise.
                bytes = encode_utf8(0x800 + below(random, 0x10000));
                bytes.pop_back();
                break;
            default:
                bytes = kTricky[below(random, static_cast<uint32_t>(kTricky.size()))];
                break;
        }
        // After an ASCII run bytes is still empty, because the run went straight into units, so
        // this adds nothing.
        units.insert(units.end(), bytes.begin(), bytes.end());
    }
    return units;
}

// Non-ASCII units to plant among ASCII ones: lone bytes and sequences, values
// with bit 7 clear but higher bits set, surrogates, and values above 0x10FFFF.
std::vector<std::vector<uint8_t>> intruders(uint8_t) {
    // The unnamed parameter only selects the overload; callers write intruders(In{}) to get the
    // list for their source type.
    return {{0x80}, {0xBF}, {0xFF}, {0xC2, 0xA9}, {0xE4, 0xB8, 0xAD}, {0xF0, 0x9F, 0x98, 0x80}};
}
std::vector<std::vector<uint16_t>> intruders(uint16_t) {
    // 0x100 and 0x8000 have a zero low byte, so a check that looked at low bytes alone would let
    // them pass as ASCII. 0x8000 and 0xFF80 are negative when read as signed 16-bit values. The
    // last two entries are a surrogate pair and a lone low surrogate.
    return {{0x80}, {0xFF}, {0x100}, {0x7FF}, {0x8000}, {0xFF80}, {0xD83D, 0xDE00}, {0xDC00}};
}
std::vector<std::vector<uint32_t>> intruders(uint32_t) {
    // 0x10000 has sixteen zero low bits and would be lost by a check on the lower half. 0xFFFFFF80
    // reads as -128 when signed, so a signed test for "below 0x80" would accept it.
    return {{0x80}, {0x100}, {0x8000}, {0x10000}, {0x110000}, {0x80000000}, {0xFFFFFF80}, {0xD800}};
}

// ---------------------------------------------------------------------------
// One character in its three forms, for the resumption tests.

struct Sample {
    std::vector<uint8_t> utf8;
    std::vector<uint16_t> utf16;
    std::vector<uint32_t> utf32;
};

// Copies each literal up to its terminating zero, so U+0000 cannot be a sample. The first
// parameter takes a u8 literal as const char*, which holds up to C++17; from C++20 on such a
// literal has the type char8_t.
Sample sampleOf(const char* utf8, const char16_t* utf16, const char32_t* utf32) {
    Sample sample;
    for (; *utf8 != 0; ++utf8) sample.utf8.push_back(static_cast<uint8_t>(*utf8));
    for (; *utf16 != 0; ++utf16) sample.utf16.push_back(*utf16);
    for (; *utf32 != 0; ++utf32) sample.utf32.push_back(*utf32);
    return sample;
}

// The compiler's own encodings of one character of every length.
const std::vector<Sample>& legalSamples() {
    // Built once and shared, so the references handed out by unitsOf() stay valid. "A" must stay
    // first, because items() takes front() as its separating letter. Characters of different
    // lengths are mixed so that a small change of room cuts at a different kind of character.
    static const std::vector<Sample> samples = {
        sampleOf(u8"A", u"A", U"A"),
        sampleOf(u8"\u00E9", u"\u00E9", U"\u00E9"),
        sampleOf(u8"\u007F", u"\u007F", U"\u007F"),
        sampleOf(u8"\U0001F600", u"\U0001F600", U"\U0001F600"),
        sampleOf(u8"\u07FF", u"\u07FF", U"\u07FF"),
        sampleOf(u8"\u0800", u"\u0800", U"\u0800"),
        sampleOf(u8"z", u"z", U"z"),
        sampleOf(u8"\u4E2D", u"\u4E2D", U"\u4E2D"),
        sampleOf(u8"\U00010000", u"\U00010000", U"\U00010000"),
        sampleOf(u8"\uFFFD", u"\uFFFD", U"\uFFFD"),
        sampleOf(u8"\U0010FFFF", u"\U0010FFFF", U"\U0010FFFF"),
        sampleOf(u8"\uD7FF", u"\uD7FF", U"\uD7FF"),
        sampleOf(u8"\uE000", u"\uE000", U"\uE000"),
    };
    return samples;
}

// The unnamed second argument selects the form by its type, so that templates can write
// unitsOf(sample, In{}) without naming a member.
const std::vector<uint8_t>& unitsOf(const Sample& sample, uint8_t) { return sample.utf8; }
const std::vector<uint16_t>& unitsOf(const Sample& sample, uint16_t) { return sample.utf16; }
const std::vector<uint32_t>& unitsOf(const Sample& sample, uint32_t) { return sample.utf32; }

// One character as source units and as the target units it must become. The two lengths differ in
// general, so a resumption test adds them up separately.
template <typename In, typename Out>
struct Item {
    std::vector<In> source;
    std::vector<Out> target;
};

// ---------------------------------------------------------------------------
// The six directions.

template <typename In, typename Out, Converter<In, Out> Convert,
          Outcome<Out> (*Reference)(const std::vector<In>&, std::size_t, UtfConvMode),
          std::vector<In> (*RandomSource)(Random&)>
struct Direction {
    using Source = In;
    using Target = Out;
    // Converter, reference and random source are all part of the type, so each direction can be
    // listed in ::testing::Types and a typed test reaches all three through TypeParam.
    static constexpr Converter<In, Out> convert = Convert;
    static Outcome<Out> reference(const std::vector<In>& source, std::size_t room,
                                  UtfConvMode mode) {
        return Reference(source, room, mode);
    }
    static std::vector<In> randomSource(Random& random) { return RandomSource(random); }
};

struct From32To16
    : Direction<uint32_t, uint16_t, kConvertUTF32toUTF16, plain::utf32_to_utf16, randomUTF32> {
    // In lenient mode a surrogate and a value above 0x10FFFF both become one 0xFFFD, and the call
    // still returns utfConvOk.
    static std::vector<Item<uint32_t, uint16_t>> lenientItems() {
        return {{{0xD800}, {0xFFFD}},
                {{0xDFFF}, {0xFFFD}},
                {{0x110000}, {0xFFFD}},
                {{0xFFFFFFFF}, {0xFFFD}}};
    }
};
struct From16To32
    : Direction<uint16_t, uint32_t, kConvertUTF16toUTF32, plain::utf16_to_utf32, randomUTF16> {
    // Lenient mode passes a lone surrogate on with its value unchanged instead of replacing it.
    static std::vector<Item<uint16_t, uint32_t>> lenientItems() {
        // clang-format off
        return {{{0xD800}, {0xD800}},
                {{0xDBFF}, {0xDBFF}},
                {{0xDC00}, {0xDC00}},
                {{0xDFFF}, {0xDFFF}}};
        // clang-format on
    }
};
struct From16To8
    : Direction<uint16_t, uint8_t, kConvertUTF16toUTF8, plain::utf16_to_utf8, randomUTF16> {
    static std::vector<Item<uint16_t, uint8_t>> lenientItems() {
        // A lone surrogate is written as if it were an ordinary three-byte value: 0xD800 gives E0
        // | 0xD = ED, then 80 | 0x20 = A0 from the middle six bits, then 80.
        return {{{0xD800}, {0xED, 0xA0, 0x80}},
                {{0xDBFF}, {0xED, 0xAF, 0xBF}},
                {{0xDC00}, {0xED, 0xB0, 0x80}},
                {{0xDFFF}, {0xED, 0xBF, 0xBF}}};
    }
};
struct From8To16
    : Direction<uint8_t, uint16_t, kConvertUTF8toUTF16, plain::utf8_to_utf16, randomUTF8> {
    // No items, because the mode makes no difference to a UTF-8 source: a bad sequence stops the
    // call in lenient mode too.
    static std::vector<Item<uint8_t, uint16_t>> lenientItems() { return {}; }
};
struct From32To8
    : Direction<uint32_t, uint8_t, kConvertUTF32toUTF8, plain::utf32_to_utf8, randomUTF32> {
    static std::vector<Item<uint32_t, uint8_t>> lenientItems() {
        // Only surrogates are listed. A value above 0x10FFFF makes this converter return
        // utfSourceBad even in lenient mode, while the resumption test needs a source that ends
        // with utfConvOk.
        return {{{0xD800}, {0xED, 0xA0, 0x80}}, {{0xDFFF}, {0xED, 0xBF, 0xBF}}};
    }
};
struct From8To32
    : Direction<uint8_t, uint32_t, kConvertUTF8toUTF32, plain::utf8_to_utf32, randomUTF8> {
    static std::vector<Item<uint8_t, uint32_t>> lenientItems() { return {}; }
};

// Any mode other than 0 is lenient, not only utfLenient.
constexpr UtfConvMode kLenientModes[] = {utfLenient, -7};
// For tests whose expected result is the same in each mode or comes from a reference that is given
// the mode.
constexpr UtfConvMode kAllModes[] = {utfStrict, utfLenient, -7};

// ---------------------------------------------------------------------------
// Properties every converter has.

template <typename D>
class EveryConverter : public ::testing::Test {
  protected:
    // Single characters: every legal sample, and in lenient mode the values that
    // only lenient mode converts, each followed by an "A" so that a lone high
    // surrogate is never last and never meets a low one.
    static std::vector<Item<typename D::Source, typename D::Target>> items(UtfConvMode mode) {
        using In = typename D::Source;
        using Out = typename D::Target;
        std::vector<Item<In, Out>> result;
        const Sample& letter = legalSamples().front();
        if (mode != utfStrict) {
            for (const auto& item : D::lenientItems()) {
                result.push_back(item);
                // In the UTF-16 lists 0xDBFF comes right before 0xDC00. Without a letter in
                // between the two would be read as one pair, 0x10FC00, and the expected units
                // would be wrong.
                result.push_back({unitsOf(letter, In{}), unitsOf(letter, Out{})});
            }
        }
        for (const Sample& sample : legalSamples()) {
            result.push_back({unitsOf(sample, In{}), unitsOf(sample, Out{})});
        }
        return result;
    }
};

using Directions =
    ::testing::Types<From32To16, From16To32, From16To8, From8To16, From32To8, From8To32>;

// GoogleTest calls GetName<D>() to label each instance of the typed suite, which otherwise would
// carry only its index in the type list.
class DirectionNames {
  public:
    template <typename D>
    static std::string GetName(int) {
        if (std::is_same<D, From32To16>()) return "UTF32toUTF16";
        if (std::is_same<D, From16To32>()) return "UTF16toUTF32";
        if (std::is_same<D, From16To8>()) return "UTF16toUTF8";
        if (std::is_same<D, From8To16>()) return "UTF8toUTF16";
        if (std::is_same<D, From32To8>()) return "UTF32toUTF8";
        // The last direction is what remains after the tests above. A direction added to the list
        // needs its own line here, or it would carry this name.
        return "UTF8toUTF32";
    }
};
TYPED_TEST_SUITE(EveryConverter, Directions, DirectionNames);

TYPED_TEST(EveryConverter, EmptySourceIsOkWithCursorsUnmovedWhateverTheRoom) {
    using In = typename TypeParam::Source;
    using Out = typename TypeParam::Target;
    for (const UtfConvMode mode : kAllModes) {
        // The same result with no room at all shows that an exhausted source is noticed before a
        // full target.
        for (const std::size_t room : {0u, 4u}) {
            EXPECT_EQ(convertOnce(TypeParam::convert, {}, room, mode),
                      (Outcome<Out>{utfConvOk, 0, {}}));
        }
        // A source end before the cursor is an empty source too.
        const In source[2] = {0x41, 0x41};
        // These calls bypass Transcoding, which always passes an end at or after the cursor.
        Out target[2] = {sentinel<Out>(), sentinel<Out>()};
        // With the cursor beyond the end, a loop that ran until the two were equal would not stop,
        // and a length taken as an unsigned difference would wrap to a huge number.
        const In* from = source + 1;
        Out* to = target;
        EXPECT_EQ(TypeParam::convert(&from, source, &to, target + 2, mode), utfConvOk);
        EXPECT_EQ(from, source + 1);
        EXPECT_EQ(to, target);
        EXPECT_EQ(target[0], sentinel<Out>());
    }
}

TYPED_TEST(EveryConverter, NoRoomStopsWithCursorsUnmoved) {
    using In = typename TypeParam::Source;
    using Out = typename TypeParam::Target;
    for (const UtfConvMode mode : kAllModes) {
        // One unit of source is waiting, so a room of 0 must give utfTargetFull and not utfConvOk.
        EXPECT_EQ(convertOnce(TypeParam::convert, {0x41}, 0, mode),
                  (Outcome<Out>{utfTargetFull, 0, {}}));
        // A target end before the cursor leaves no room.
        const In source[1] = {0x41};
        Out target[2] = {sentinel<Out>(), sentinel<Out>()};
        const In* from = source;
        // The target end handed over below lies one unit before this cursor, so the room computed
        // as a difference is -1. Taken as unsigned it would look almost unlimited.
        Out* to = target + 1;
        EXPECT_EQ(TypeParam::convert(&from, source + 1, &to, target, mode), utfTargetFull);
        EXPECT_EQ(from, source);
        EXPECT_EQ(to, target + 1);
        EXPECT_EQ(target[0], sentinel<Out>());
        EXPECT_EQ(target[1], sentinel<Out>());
    }
}

// A first call into the room up to k, then a second from the moved cursors into
// the rest, gives what one call gives, for every k; the first call stops after
// the longest run of whole characters that fits.
TYPED_TEST(EveryConverter, ResumesFromMovedCursorsAtEveryTargetSize) {
    using In = typename TypeParam::Source;
    using Out = typename TypeParam::Target;
    for (const UtfConvMode mode : {utfStrict, utfLenient}) {
        SCOPED_TRACE(mode);
        const auto items = TestFixture::items(mode);
        std::vector<In> source;
        std::vector<Out> whole;
        for (const auto& item : items) {
            source.insert(source.end(), item.source.begin(), item.source.end());
            whole.insert(whole.end(), item.target.begin(), item.target.end());
        }
        // Checks first that one call over the joined items gives the joined targets. The loops
        // below take whole as the truth, so the test stops here if that fails.
        ASSERT_EQ(convertOnce(TypeParam::convert, source, whole.size(), mode),
                  (Outcome<Out>{utfConvOk, source.size(), whole}));

        for (std::size_t room = 0; room <= whole.size(); ++room) {
            SCOPED_TRACE(room);
            std::size_t fits_source = 0;
            std::size_t fits_target = 0;
            std::size_t fitting = 0;
            // Works out by hand how many whole characters fit. For UTF-8 output in strict mode the
            // first samples take 1, 2, 1 and 4 bytes: with a room of 5, three of them fit in 4
            // bytes, the fourth would need 8, and the call must leave the fifth byte unwritten.
            for (; fitting < items.size(); ++fitting) {
                if (fits_target + items[fitting].target.size() > room) break;
                fits_source += items[fitting].source.size();
                fits_target += items[fitting].target.size();
            }
            Transcoding<In, Out> transcoding(source, whole.size());
            const UtfConvStatus first = transcoding.run(TypeParam::convert, room, mode);
            // utfConvOk is due only when the last item fits too. This includes a room that is
            // filled exactly, where nothing is left over to ask for more.
            EXPECT_EQ(first, fitting == items.size() ? utfConvOk : utfTargetFull);
            EXPECT_EQ(transcoding.consumed(), fits_source);
            EXPECT_EQ(transcoding.written(),
                      std::vector<Out>(whole.begin(), whole.begin() + fits_target));

            // whole.size() is again an index from the start of the target, so this call gets just
            // the units that the first one left.
            EXPECT_EQ(transcoding.run(TypeParam::convert, whole.size(), mode), utfConvOk);
            EXPECT_EQ(transcoding.consumed(), source.size());
            EXPECT_EQ(transcoding.written(), whole);
        }

        // Many calls, each with a fixed amount of fresh room that holds any
        // character, also add up to one call.
        for (std::size_t chunk = 4; chunk <= whole.size(); ++chunk) {
            Transcoding<In, Out> transcoding(source, whole.size());
            // Starts as utfTargetFull only so that the loop is entered.
            UtfConvStatus status = utfTargetFull;
            // Each call has room for at least one character, so whole.size() calls are enough. The
            // bound ends the loop if a converter keeps reporting a full target without moving.
            for (std::size_t calls = 0; status == utfTargetFull && calls <= whole.size(); ++calls) {
                // The last chunk is clamped to the capacity. What is then left of the room is
                // exactly what the remaining characters need, even if it is less than four units.
                const std::size_t end = std::min(transcoding.produced() + chunk, whole.size());
                status = transcoding.run(TypeParam::convert, end, mode);
            }
            EXPECT_EQ(status, utfConvOk) << "chunk " << chunk;
            EXPECT_EQ(transcoding.written(), whole) << "chunk " << chunk;
        }
    }
}

// The converters, block copies of ASCII included, leave exactly the status and
// cursors that converting one character at a time does.
TYPED_TEST(EveryConverter, MatchesOneCharacterAtATimeReference) {
    // A fixed seed makes the run repeatable, so the round number in a failure message is enough to
    // find the source again.
    Random random(20240611);
    for (int round = 0; round < 2500; ++round) {
        const auto source = TypeParam::randomSource(random);
        // One source unit gives at most four target units, the case of UTF-32 to UTF-8, so this
        // room does not run out. The added 4 leaves some room for an empty source as well.
        const std::size_t full = 4 * source.size() + 4;
        // Next to the ample room come one anywhere from 0 to full and one from 0 to 39. The small
        // one often ends inside the first ASCII run, even when the source is long.
        const std::size_t rooms[] = {full, below(random, static_cast<uint32_t>(full + 1)),
                                     below(random, 40)};
        for (const std::size_t room : rooms) {
            for (const UtfConvMode mode : kAllModes) {
                const auto expected = TypeParam::reference(source, room, mode);
                const auto actual = convertOnce(TypeParam::convert, source, room, mode);
                ASSERT_EQ(actual, expected)
                    << "round " << round << ", room " << room << ", mode " << mode;
            }
        }
    }
}

// One non-ASCII character at every position of a run of ASCII, over fillers with
// and without bit 6, so that every block copy meets it at every offset.
TYPED_TEST(EveryConverter, MatchesReferenceAroundEveryBlockPosition) {
    using In = typename TypeParam::Source;
    constexpr std::size_t kLength = 40;
    for (const uint32_t filler_base : {0x00u, 0x40u}) {
        std::vector<In> ascii(kLength);
        for (std::size_t k = 0; k < kLength; ++k) {
            // 7 and 64 have no common factor, so the 40 fillers all differ, and a unit copied to
            // the wrong place shows. The base moves them from 0x00-0x3F to 0x40-0x7F.
            ascii[k] = static_cast<In>(filler_base + (k * 7) % 0x40);
        }
        for (const auto& intruder : intruders(In{})) {
            // Both ends are included: at 0 the intruder comes before all the ASCII units, and at
            // kLength it comes last, where a lone unit may also be a cut sequence.
            for (std::size_t at = 0; at <= kLength; ++at) {
                std::vector<In> source(ascii.begin(), ascii.begin() + at);
                source.insert(source.end(), intruder.begin(), intruder.end());
                source.insert(source.end(), ascii.begin() + at, ascii.end());
                const std::size_t full = 4 * source.size();
                // A room of at ends right before the intruder, and at + 1 gives it a single unit,
                // too little for a longer form. The fixed sizes lie around 16 and at 32 and 33, so
                // that the room ends just before, at or just after such a block of units.
                for (const std::size_t room : {full, at, at + 1, std::size_t{15}, std::size_t{16},
                                               std::size_t{17}, std::size_t{32}, std::size_t{33}}) {
                    for (const UtfConvMode mode : {utfStrict, utfLenient}) {
                        ASSERT_EQ(convertOnce(TypeParam::convert, source, room, mode),
                                  TypeParam::reference(source, room, mode))
                            << "intruder at " << at << ", room " << room << ", mode " << mode;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Edge cases, by converter.

enum class Modes { kStrict, kLenient, kEither };

// Rows of the tables below fill these fields by position, so their order is part of each table.
// room, consumed and written count units of the target or source type, not bytes or characters.
template <typename In, typename Out>
struct Case {
    const char* name;
    Modes modes;
    std::vector<In> source;
    std::size_t room;
    UtfConvStatus status;
    std::size_t consumed;
    std::vector<Out> written;
};

// Runs each row in the modes it names. kEither passes both tests below and so runs strict mode and
// both lenient values, which must all give the same outcome.
template <typename In, typename Out>
void checkCases(Converter<In, Out> convert, const std::vector<Case<In, Out>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UtfConvMode> modes;
        if (c.modes != Modes::kLenient) modes.push_back(utfStrict);
        if (c.modes != Modes::kStrict)
            modes.insert(modes.end(), std::begin(kLenientModes), std::end(kLenientModes));
        for (const UtfConvMode mode : modes) {
            EXPECT_EQ(convertOnce(convert, c.source, c.room, mode),
                      (Outcome<Out>{c.status, c.consumed, c.written}))
                << "mode " << mode;
        }
    }
}

constexpr auto kStrict = Modes::kStrict;
constexpr auto kLenient = Modes::kLenient;
constexpr auto kEither = Modes::kEither;
// Ample room: the rows that use it write at most four units, so a stop there comes from the source
// and not from the target.
constexpr std::size_t kRoom = 16;

// In strict mode a surrogate stops the call, but a value above 0x10FFFF is passed over with
// nothing written, and utfSourceBad is returned at the end. A later full target hides it: for
// 0x110000, 0x41, 0x1F600 with room 2 the first is skipped, 0x41 is written, and the pair finds
// one unit left, so the status is utfTargetFull with 2 consumed.
TEST(ConvertUTF32toUTF16, EdgeCases) {
    // clang-format off
    checkCases<uint32_t, uint16_t>(
        kConvertUTF32toUTF16,
        {
            {"ascii", kEither, {0x41}, 1, utfConvOk, 1, {0x41}},
            {"first supplementary", kEither, {0x10000}, 2, utfConvOk, 1, {0xD800, 0xDC00}},
            {"last legal", kEither, {0x10FFFF}, 2, utfConvOk, 1, {0xDBFF, 0xDFFF}},
            {"last single unit", kEither, {0xFFFF}, 1, utfConvOk, 1, {0xFFFF}},
            {"pair needs two units", kEither, {0x41, 0x1F600}, 2, utfTargetFull, 1, {0x41}},
            {"pair into no room", kEither, {0x1F600}, 0, utfTargetFull, 0, {}},
            {"surrogate strict", kStrict, {0x41, 0xD800, 0x42}, kRoom, utfSourceBad, 1, {0x41}},
            {"surrogate lenient", kLenient, {0x41, 0xDFFF, 0x42}, kRoom, utfConvOk, 3, {0x41, 0xFFFD, 0x42}},
            {"room is tested before the value", kStrict, {0xD800}, 0, utfTargetFull, 0, {}},
            {"above 0x10FFFF strict", kStrict, {0x110000}, kRoom, utfSourceBad, 1, {}},
            {"above 0x10FFFF lenient", kLenient, {0x110000}, kRoom, utfConvOk, 1, {0xFFFD}},
            {"passed over, then converted", kStrict, {0xFFFFFFFF, 0x41}, kRoom, utfSourceBad, 2, {0x41}},
            {"passed over lenient", kLenient, {0xFFFFFFFF, 0x41}, kRoom, utfConvOk, 2, {0xFFFD, 0x41}},
            {"passed over, then a stopping surrogate", kStrict, {0x110000, 0xD800}, kRoom, utfSourceBad, 1, {}},
            {"passed over, then target full", kStrict, {0x110000, 0x41, 0x1F600}, 2, utfTargetFull, 2, {0x41}},
            {"above 0x10FFFF into no room", kStrict, {0x41, 0x110000}, 1, utfTargetFull, 1, {0x41}},
        });
    // clang-format on
}

// The rows fix the order of the checks: a high surrogate at the end of the source comes first,
// then an illegal surrogate in strict mode, then the room. In the lenient row 0xD800, 0xD800,
// 0xDC00 the first is followed by another high one and stands alone, while the second joins the
// low one to give 0x10000.
TEST(ConvertUTF16toUTF32, EdgeCases) {
    // clang-format off
    checkCases<uint16_t, uint32_t>(
        kConvertUTF16toUTF32,
        {
            {"pair", kEither, {0xD83D, 0xDE00}, 1, utfConvOk, 2, {0x1F600}},
            {"last pair", kEither, {0xDBFF, 0xDFFF}, 1, utfConvOk, 2, {0x10FFFF}},
            {"pair into no room", kEither, {0x41, 0xD83D, 0xDE00}, 1, utfTargetFull, 1, {0x41}},
            {"high surrogate last", kEither, {0x41, 0xD800}, kRoom, utfSourcePartial, 1, {0x41}},
            {"cut before room is tested", kEither, {0xD800}, 0, utfSourcePartial, 0, {}},
            {"high then other strict", kStrict, {0xD800, 0x41}, kRoom, utfSourceBad, 0, {}},
            {"high then other lenient", kLenient, {0xD800, 0x41}, kRoom, utfConvOk, 2, {0xD800, 0x41}},
            {"high then high and low lenient", kLenient, {0xD800, 0xD800, 0xDC00}, kRoom, utfConvOk, 3, {0xD800, 0x10000}},
            {"lone low strict", kStrict, {0xDC00}, kRoom, utfSourceBad, 0, {}},
            {"lone low lenient", kLenient, {0xDC00}, kRoom, utfConvOk, 1, {0xDC00}},
            {"bad before room is tested", kStrict, {0x41, 0xDC00}, 1, utfSourceBad, 1, {0x41}},
            {"lone low into no room", kLenient, {0x41, 0xDC00}, 1, utfTargetFull, 1, {0x41}},
        });
    // clang-format on
}

// Each length is tried with just enough room and with one byte less. "three bytes into two" has a
// room of 3, of which the leading 0x41 takes one. A lone surrogate in lenient mode needs three
// bytes like any value of its size, so two are refused.
TEST(ConvertUTF16toUTF8, EdgeCases) {
    // clang-format off
    checkCases<uint16_t, uint8_t>(
        kConvertUTF16toUTF8,
        {
            {"one byte", kEither, {0x7F}, 1, utfConvOk, 1, {0x7F}},
            {"two bytes", kEither, {0x80}, 2, utfConvOk, 1, {0xC2, 0x80}},
            {"two bytes into one", kEither, {0x80}, 1, utfTargetFull, 0, {}},
            {"three bytes", kEither, {0x800}, 3, utfConvOk, 1, {0xE0, 0xA0, 0x80}},
            {"three bytes into two", kEither, {0x41, 0xFFFF}, 3, utfTargetFull, 1, {0x41}},
            {"four bytes", kEither, {0xD83D, 0xDE00}, 4, utfConvOk, 2, {0xF0, 0x9F, 0x98, 0x80}},
            {"four bytes into three", kEither, {0xD83D, 0xDE00}, 3, utfTargetFull, 0, {}},
            {"last legal", kEither, {0xDBFF, 0xDFFF}, kRoom, utfConvOk, 2, {0xF4, 0x8F, 0xBF, 0xBF}},
            {"high surrogate last", kEither, {0xD800}, kRoom, utfSourcePartial, 0, {}},
            {"high then other strict", kStrict, {0x41, 0xD800, 0x41}, kRoom, utfSourceBad, 1, {0x41}},
            {"high then other lenient", kLenient, {0xD800, 0x41}, kRoom, utfConvOk, 2, {0xED, 0xA0, 0x80, 0x41}},
            {"lone low strict", kStrict, {0xDC00}, kRoom, utfSourceBad, 0, {}},
            {"lone low lenient", kLenient, {0xDC00}, kRoom, utfConvOk, 1, {0xED, 0xB0, 0x80}},
            {"lone high into two bytes", kLenient, {0xD800, 0x41}, 2, utfTargetFull, 0, {}},
        });
    // clang-format on
}

// The UTF-8 readers take no notice of the mode.
template <typename Out>
std::vector<Case<uint8_t, Out>> utf8SourceCases(const std::vector<Out>& smiley) {
    // clang-format off
    std::vector<Case<uint8_t, Out>> cases = {
        {"ascii", kEither, {0x41}, 1, utfConvOk, 1, {0x41}},
        {"three bytes", kEither, {0xE4, 0xB8, 0xAD}, kRoom, utfConvOk, 3, {0x4E2D}},
        {"before the surrogates", kEither, {0xED, 0x9F, 0xBF}, kRoom, utfConvOk, 3, {0xD7FF}},
        {"after the surrogates", kEither, {0xEE, 0x80, 0x80}, kRoom, utfConvOk, 3, {0xE000}},
        {"four bytes", kEither, {0xF0, 0x9F, 0x98, 0x80}, kRoom, utfConvOk, 4, smiley},
        {"overlong two", kEither, {0xC0, 0x80}, kRoom, utfSourceBad, 0, {}},
        {"overlong three", kEither, {0x41, 0xE0, 0x80, 0x80}, kRoom, utfSourceBad, 1, {0x41}},
        {"overlong four", kEither, {0xF0, 0x8F, 0xBF, 0xBF}, kRoom, utfSourceBad, 0, {}},
        {"encoded surrogate", kEither, {0xED, 0xA0, 0x80}, kRoom, utfSourceBad, 0, {}},
        {"above 0x10FFFF", kEither, {0xF4, 0x90, 0x80, 0x80}, kRoom, utfSourceBad, 0, {}},
        {"opening byte F5", kEither, {0xF5, 0x80, 0x80, 0x80}, kRoom, utfSourceBad, 0, {}},
        {"lone continuation", kEither, {0x80}, kRoom, utfSourceBad, 0, {}},
        {"ascii after ED is not swallowed", kEither, {0xED, 0x41, 0x80}, kRoom, utfSourceBad, 0, {}},
        {"ascii after F4 is not swallowed", kEither, {0xF4, 0x41, 0x80, 0x80}, kRoom, utfSourceBad, 0, {}},
        {"ascii as third byte", kEither, {0xE4, 0xB8, 0x41}, kRoom, utfSourceBad, 0, {}},
        {"five bytes", kEither, {0xF8, 0x88, 0x80, 0x80, 0x80}, kRoom, utfSourceBad, 0, {}},
        {"six bytes", kEither, {0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}, kRoom, utfSourceBad, 0, {}},
        {"bad before room is tested", kEither, {0x80}, 0, utfSourceBad, 0, {}},
        {"cut three", kEither, {0x41, 0xE4, 0xB8}, kRoom, utfSourcePartial, 1, {0x41}},
        {"cut six", kEither, {0xFC, 0x80}, kRoom, utfSourcePartial, 0, {}},
        {"cut never-legal C0", kEither, {0xC0}, kRoom, utfSourcePartial, 0, {}},
        {"cut never-legal FF", kEither, {0xFF, 0x80, 0x80}, kRoom, utfSourcePartial, 0, {}},
        {"cut before room is tested", kEither, {0xE4}, 0, utfSourcePartial, 0, {}},
        {"two bytes into no room", kEither, {0xC2, 0x80}, 0, utfTargetFull, 0, {}},
    };
    // clang-format on
    return cases;
}

TEST(ConvertUTF8toUTF16, EdgeCases) {
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten bits 0x200
    // give 0xDE00. The shared rows need this argument because the four-byte character is the only
    // one among them whose target form depends on the width.
    auto cases = utf8SourceCases<uint16_t>({0xD83D, 0xDE00});
    // clang-format off
    cases.push_back({"pair into one unit", kEither, {0xF0, 0x9F, 0x98, 0x80}, 1, utfTargetFull, 0, {}});
    // These bytes are 0x10FFFF; less 0x10000 that is 0xFFFFF, whose halves are both 0x3FF, so the
    // pair has the highest high and the highest low surrogate.
    cases.push_back({"last legal", kEither, {0xF4, 0x8F, 0xBF, 0xBF}, 2, utfConvOk, 4, {0xDBFF, 0xDFFF}});
    cases.push_back({"first four-byte", kEither, {0xF0, 0x90, 0x80, 0x80}, 2, utfConvOk, 4, {0xD800, 0xDC00}});
    // clang-format on
    checkCases<uint8_t, uint16_t>(kConvertUTF8toUTF16, cases);
}

TEST(ConvertUTF8toUTF32, EdgeCases) {
    // One unit holds any character here, so a room of 1 is enough for the last legal value, where
    // the UTF-16 test needs 2.
    auto cases = utf8SourceCases<uint32_t>({0x1F600});
    // clang-format off
    cases.push_back({"four bytes into no room", kEither, {0x41, 0xF0, 0x9F, 0x98, 0x80}, 1, utfTargetFull, 1, {0x41}});
    cases.push_back({"last legal", kEither, {0xF4, 0x8F, 0xBF, 0xBF}, 1, utfConvOk, 4, {0x10FFFF}});
    // clang-format on
    checkCases<uint8_t, uint32_t>(kConvertUTF8toUTF32, cases);
}

// Unlike the conversion to UTF-16, a value above 0x10FFFF is replaced by EF BF BD in strict mode
// too, and the call still returns utfSourceBad at its end. The replacement needs three bytes of
// room: with two, the value is not consumed and the status is utfTargetFull, and a target that
// fills up later gives that status as well.
TEST(ConvertUTF32toUTF8, EdgeCases) {
    // clang-format off
    checkCases<uint32_t, uint8_t>(
        kConvertUTF32toUTF8,
        {
            {"two bytes into one", kEither, {0x80}, 1, utfTargetFull, 0, {}},
            {"three bytes into two", kEither, {0x800}, 2, utfTargetFull, 0, {}},
            {"four bytes into three", kEither, {0x10000}, 3, utfTargetFull, 0, {}},
            {"four bytes", kEither, {0x10000}, 4, utfConvOk, 1, {0xF0, 0x90, 0x80, 0x80}},
            {"last legal", kEither, {0x10FFFF}, 4, utfConvOk, 1, {0xF4, 0x8F, 0xBF, 0xBF}},
            {"above 0x10FFFF", kEither, {0x110000}, kRoom, utfSourceBad, 1, {0xEF, 0xBF, 0xBD}},
            {"largest value", kEither, {0xFFFFFFFF, 0x41}, kRoom, utfSourceBad, 2, {0xEF, 0xBF, 0xBD, 0x41}},
            {"replacement then target full", kEither, {0x110000, 0x41}, 3, utfTargetFull, 1, {0xEF, 0xBF, 0xBD}},
            {"replacement into two bytes", kEither, {0x110000}, 2, utfTargetFull, 0, {}},
            {"surrogate strict", kStrict, {0x41, 0xD800}, kRoom, utfSourceBad, 1, {0x41}},
            {"surrogate lenient", kLenient, {0xD800}, kRoom, utfConvOk, 1, {0xED, 0xA0, 0x80}},
            {"last surrogate lenient", kLenient, {0xDFFF}, kRoom, utfConvOk, 1, {0xED, 0xBF, 0xBF}},
            {"surrogate into two bytes", kLenient, {0xD800}, 2, utfTargetFull, 0, {}},
            {"passed over, then a stopping surrogate", kStrict, {0x110000, 0xD800}, kRoom, utfSourceBad, 1, {0xEF, 0xBF, 0xBD}},
        });
    // clang-format on
}

// ---------------------------------------------------------------------------
// isLegalUTF8Sequence

// Runs the test on the bytes in a heap buffer of exactly their size.
unsigned char legal(const std::vector<uint8_t>& bytes) {
    const auto buffer = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    // For no bytes the start and the end are the same pointer, which the table below expects to be
    // judged 0.
    return isLegalUTF8Sequence(buffer.get(), buffer.get() + bytes.size());
}

TEST(IsLegalUTF8Sequence, EdgeCases) {
    const struct {
        std::vector<uint8_t> bytes;
        unsigned char expected;
    } cases[] = {
        {{0x41}, 1},
        {{0xC2, 0x80}, 1},
        {{0xE4, 0xB8, 0xAD}, 1},
        {{0xED, 0x9F, 0xBF}, 1},
        {{0xF4, 0x8F, 0xBF, 0xBF}, 1},
        {{0x41, 0x80}, 1},  // only the first sequence is judged
        {{}, 0},
        {{0x80}, 0},
        {{0xC1, 0xBF}, 0},
        {{0xED, 0xA0, 0x80}, 0},
        {{0xF4, 0x90, 0x80, 0x80}, 0},
        {{0xE4, 0xB8}, 0},
        {{0xED, 0x41, 0x80}, 0},
        {{0xF4, 0x41, 0x80, 0x80}, 0},
        {{0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(legal(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
    }
    // The source starts one past the end, so the available length is -1; read as unsigned it would
    // seem long enough for the 0x41 that is there.
    const uint8_t bytes[2] = {0x41, 0x41};
    EXPECT_EQ(isLegalUTF8Sequence(bytes + 1, bytes), 0) << "end before the source";
}

// Every buffer of one, two and three bytes, and many of four, judged against the
// table of well-formed sequences: legal exactly when a well-formed sequence
// starts the buffer.
TEST(IsLegalUTF8Sequence, MatchesTheWellFormedTable) {
    for (std::size_t length = 1; length <= 3; ++length) {
        const auto buffer = std::make_unique<uint8_t[]>(length);
        // 256, 65536 and 16777216 buffers for the three lengths.
        const uint32_t count = 1u << (8 * length);
        for (uint32_t bits = 0; bits < count; ++bits) {
            uint8_t bytes[3];
            for (std::size_t k = 0; k < length; ++k) {
                // The highest byte of bits goes first, so for length 3 the number 0xE4B8AD stands
                // for the bytes E4 B8 AD and the hexadecimal number in a failure message reads in
                // buffer order.
                bytes[k] = static_cast<uint8_t>(bits >> (8 * (length - 1 - k)));
            }
            std::copy(bytes, bytes + length, buffer.get());
            const bool expected = well_formed_length(bytes, length) > 0;
            // The result is compared as a number with 0 or 1, so any other nonzero value counts as
            // a mismatch too. A plain test that returns at the first mismatch keeps one fault from
            // being reported for millions of buffers.
            if (isLegalUTF8Sequence(buffer.get(), buffer.get() + length) != expected) {
                ADD_FAILURE() << "length " << length << ", bytes " << std::hex << bits;
                return;
            }
        }
    }
    // Four bytes: every opening byte, F0-F7 most often, the rest mostly near the
    // edges of the continuation range.
    Random random(7);
    const auto buffer = std::make_unique<uint8_t[]>(4);
    // Half of the bytes come from the twelve edge values and half are arbitrary. Three arbitrary
    // bytes in a row would all be continuation bytes only once in 64 tries, so well-formed
    // sequences would be rare.
    const auto nearEdge = [&random]() -> uint8_t {
        constexpr uint8_t kEdges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                      0x9F, 0xA0, 0xBF, 0xC0, 0xF4, 0xFF};
        if (below(random, 2) == 0) return kEdges[below(random, sizeof kEdges)];
        return static_cast<uint8_t>(random());
    };
    for (uint32_t round = 0; round < 600000; ++round) {
        // Even rounds step through F0 to F7, odd rounds through all 256 values as round / 2 is cut
        // to a byte. Round 6 gives F3 and round 7 gives 03.
        buffer[0] = static_cast<uint8_t>(round % 2 == 0 ? 0xF0 + round / 2 % 8 : round / 2);
        for (std::size_t k = 1; k < 4; ++k) buffer[k] = nearEdge();
        const bool expected = well_formed_length(buffer.get(), 4) > 0;
        if (isLegalUTF8Sequence(buffer.get(), buffer.get() + 4) != expected) {
            // The unary plus turns each byte into an int; streamed as uint8_t it would print as a
            // character.
            ADD_FAILURE() << std::hex << +buffer[0] << ' ' << +buffer[1] << ' ' << +buffer[2] << ' '
                          << +buffer[3];
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Against glibc's iconv.

template <typename Out, typename In>
std::vector<Out> iconvConvert(const char* to_code, const char* from_code,
                              const std::vector<In>& input) {
    // The target encoding is the first argument. Names that end in LE fix the byte order, so no
    // byte order mark is added to the output, which would show as an extra first unit.
    const iconv_t cd = iconv_open(to_code, from_code);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv cannot convert " << from_code << " to " << to_code;
        return {};
    }
    // Closes the descriptor on each way out, including the return after a failed conversion. It is
    // made only after the check above, so the error value -1 is not passed to iconv_close.
    const std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    std::vector<char> in(input.size() * sizeof(In));
    // The test avoids memcpy with the null pointer that an empty vector may give, which is
    // undefined even for a length of 0.
    if (!in.empty()) std::memcpy(in.data(), input.data(), in.size());
    // The largest growth is ASCII from UTF-8 to UTF-32, one byte to four, so the output does not
    // run out of room.
    std::vector<char> out(in.size() * 4 + 16);
    char* in_cursor = in.data();
    char* out_cursor = out.data();
    std::size_t in_left = in.size();
    std::size_t out_left = out.size();
    // iconv moves both cursors and lowers both counts as it goes, so after an error in_cursor is
    // at the input that it refused.
    if (iconv(cd, &in_cursor, &in_left, &out_cursor, &out_left) == static_cast<std::size_t>(-1)) {
        ADD_FAILURE() << "iconv failed at input byte " << (in_cursor - in.data()) << ": "
                      << std::strerror(errno);
        return {};
    }
    // out_left is counted in bytes, so the bytes written are divided by the unit size.
    std::vector<Out> result((out.size() - out_left) / sizeof(Out));
    if (!result.empty()) std::memcpy(result.data(), out.data(), result.size() * sizeof(Out));
    return result;
}

// For sources that must convert completely: any status but utfConvOk, or a source not used up, is
// recorded as a failure. The checks do not end the test, so callers still get whatever was
// written.
template <typename In, typename Out>
std::vector<Out> convertWhole(Converter<In, Out> convert, const std::vector<In>& source,
                              std::size_t room, UtfConvMode mode = utfStrict) {
    const Outcome<Out> outcome = convertOnce(convert, source, room, mode);
    EXPECT_EQ(outcome.status, utfConvOk);
    EXPECT_EQ(outcome.consumed, source.size());
    return outcome.written;
}

// Every scalar value through every converter, compared with iconv.
TEST(Transcoders, EveryScalarValueMatchesIconv) {
    std::vector<uint32_t> utf32;
    // 0x110000 values less 0x800 surrogates leave 1112064 scalars, in rising order, so the text
    // passes through all lengths of sequence.
    for (uint32_t value = 0; value <= 0x10FFFF; ++value) {
        if (!is_surrogate(value)) utf32.push_back(value);
    }
    const auto utf8 = iconvConvert<uint8_t>("UTF-8", "UTF-32LE", utf32);
    const auto utf16 = iconvConvert<uint16_t>("UTF-16LE", "UTF-32LE", utf32);
    // iconvConvert() returns nothing when it fails, and an empty reference would make the
    // comparisons below meaningless.
    ASSERT_FALSE(utf8.empty());
    ASSERT_FALSE(utf16.empty());

    // Each call gets exactly the room that its result needs. A converter that asked for more than
    // the next character takes would stop with utfTargetFull near the end.
    EXPECT_TRUE(convertWhole(kConvertUTF32toUTF8, utf32, utf8.size()) == utf8);
    EXPECT_TRUE(convertWhole(kConvertUTF32toUTF16, utf32, utf16.size()) == utf16);
    EXPECT_TRUE(convertWhole(kConvertUTF16toUTF8, utf16, utf8.size()) == utf8);
    EXPECT_TRUE(convertWhole(kConvertUTF16toUTF32, utf16, utf32.size()) == utf32);
    EXPECT_TRUE(convertWhole(kConvertUTF8toUTF16, utf8, utf16.size()) == utf16);
    EXPECT_TRUE(convertWhole(kConvertUTF8toUTF32, utf8, utf32.size()) == utf32);
}

// Random legal text, in runs of ASCII and of every length of sequence, survives
// UTF-8 -> UTF-16 -> UTF-8 and UTF-8 -> UTF-32 -> UTF-8 unchanged.
TEST(Transcoders, RoundTripsOfRandomLegalText) {
    Random random(1234567);
    for (int text = 0; text < 300; ++text) {
        std::vector<uint32_t> scalars;
        for (uint32_t piece = below(random, 60); piece > 0; --piece) {
            // One piece in three is an ASCII run, the others are single characters of random
            // length. A text has 0 to 59 pieces, so it may be empty.
            if (below(random, 3) == 0) {
                appendASCIIRun(random, scalars);
            } else {
                scalars.push_back(randomScalar(random));
            }
        }
        const auto utf8 = iconvConvert<uint8_t>("UTF-8", "UTF-32LE", scalars);
        // An empty result is right only for an empty text; otherwise it means that iconv failed,
        // and the text is not used further.
        ASSERT_EQ(utf8.size() == 0, scalars.empty());

        // The number of UTF-8 bytes is enough room for UTF-16, since sequences of 1, 2, 3 and 4
        // bytes become 1, 1, 1 and 2 units. The same room serves UTF-32 below, with one unit for
        // each sequence.
        const auto utf16 = convertWhole(kConvertUTF8toUTF16, utf8, utf8.size());
        EXPECT_EQ(utf16, (iconvConvert<uint16_t>("UTF-16LE", "UTF-8", utf8)));
        EXPECT_EQ(convertWhole(kConvertUTF16toUTF8, utf16, utf8.size()), utf8);

        const auto utf32 = convertWhole(kConvertUTF8toUTF32, utf8, utf8.size());
        // scalars is what the UTF-8 text was made from, so this direction needs no second call to
        // iconv.
        EXPECT_EQ(utf32, scalars);
        EXPECT_EQ(convertWhole(kConvertUTF32toUTF8, utf32, utf8.size()), utf8);
    }
}

// ---------------------------------------------------------------------------
// Markus Kuhn's decoder stress test, line by line.

std::vector<std::vector<uint8_t>> stressTestLines() {
    // PCA_TEST_DATA_DIR must be defined as a string literal, because it is joined to the file name
    // by the compiler. Binary mode keeps the bytes as they are in the file.
    std::ifstream file(PCA_TEST_DATA_DIR "/UTF-8-test.txt", std::ios::binary);
    EXPECT_TRUE(file) << "cannot open " PCA_TEST_DATA_DIR "/UTF-8-test.txt";
    // The extra parentheses around the first iterator keep this line from being read as the
    // declaration of a function.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // Starts with one empty line, so back() is valid from the first byte. If the file cannot be
    // opened this line is all there is, and the caller's check on the number of lines fails.
    std::vector<std::vector<uint8_t>> lines(1);
    for (const uint8_t byte : bytes) {
        // The newline is left out of the line, so a sequence cut by it ends at the end of the
        // source and must be reported as utfSourcePartial.
        if (byte == '\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back(byte);
        }
    }
    return lines;
}

// Converts a line as a tolerant reader would, stepping over one byte at each
// stop, and checks each stop: utfSourceBad only where no well-formed sequence
// starts and the announced bytes are all there, utfSourcePartial only where
// fewer bytes remain than announced. Everything converted is well formed and
// converts back to the same bytes.
template <typename Out>
std::vector<std::size_t> checkStressLine(Converter<uint8_t, Out> convert,
                                         Converter<Out, uint8_t> back,
                                         const std::vector<uint8_t>& line) {
    std::vector<std::size_t> stops;
    std::size_t at = 0;
    while (true) {
        const std::vector<uint8_t> rest(line.begin() + at, line.end());
        // A room of one unit for each byte is sufficient in either target width, so utfTargetFull
        // cannot be a correct status here; the last branch below reports it as a failure.
        const Outcome<Out> outcome = convertOnce(convert, rest, rest.size(), utfStrict);

        const std::vector<uint8_t> accepted(rest.begin(), rest.begin() + outcome.consumed);
        // Walks the consumed bytes sequence by sequence with the reference table. A length of 0
        // means that the converter accepted something ill-formed, and the walk ends there because
        // it could not advance.
        for (std::size_t k = 0; k < accepted.size();) {
            const std::size_t length = well_formed_length(&accepted[k], accepted.size() - k);
            if (length == 0) {
                ADD_FAILURE() << "accepted an ill-formed sequence at byte " << at + k;
                break;
            }
            k += length;
        }
        EXPECT_EQ(convertWhole(back, outcome.written, accepted.size()), accepted);

        // The only way out of the loop. It is reached in the end because at grows by at least one
        // with each stop and an empty rest converts with utfConvOk.
        if (outcome.status == utfConvOk) return stops;
        const std::size_t stop = outcome.consumed;
        const std::size_t left = rest.size() - stop;
        const std::size_t announced = announced_length(rest[stop]);
        // Shortness is judged before legality: a sequence that is both cut and ill-formed, such as
        // a single FF, must come out as partial.
        if (outcome.status == utfSourceBad) {
            EXPECT_GE(left, announced) << "byte " << at + stop;
            EXPECT_EQ(well_formed_length(&rest[stop], left), 0u) << "byte " << at + stop;
        } else {
            EXPECT_EQ(outcome.status, utfSourcePartial) << "byte " << at + stop;
            EXPECT_LT(left, announced) << "byte " << at + stop;
        }
        stops.push_back(at + stop);
        // stop counts from at, so the sum is the offset in the line. For 41 80 42 the first call
        // consumes one byte and stops at offset 1, at becomes 2, the second call converts 42, and
        // the stops are {1}.
        at += stop + 1;
    }
}

TEST(Transcoders, StressTestFileStopsOnlyAtIllFormedOrCutSequences) {
    const auto lines = stressTestLines();
    // A missing or truncated data file ends the test here instead of passing with nothing to
    // check.
    ASSERT_GT(lines.size(), 250u);
    std::size_t stops = 0;
    std::size_t clean_lines = 0;
    for (std::size_t number = 0; number < lines.size(); ++number) {
        SCOPED_TRACE("line " + std::to_string(number + 1));
        const auto to16 =
            checkStressLine<uint16_t>(kConvertUTF8toUTF16, kConvertUTF16toUTF8, lines[number]);
        const auto to32 =
            checkStressLine<uint32_t>(kConvertUTF8toUTF32, kConvertUTF32toUTF8, lines[number]);
        // The two UTF-8 readers must stop at the same offsets on each line, whatever the width of
        // their output.
        EXPECT_EQ(to16, to32);
        stops += to32.size();
        clean_lines += to32.empty();
    }
    // The file is mostly well-formed text around a few hundred bad bytes.
    EXPECT_GT(stops, 300u);
    // With the check on stops, this rules out a run in which the converters stopped almost nowhere
    // or almost everywhere.
    EXPECT_GT(clean_lines, 150u);
}

}  // namespace

// ---------------------------------------------------------------------------
// The instruction-set levels.

// Every converter call above ran on each level that this CPU supports as well as
// through the exported functions; this names those levels and marks the run as
// skipped where the CPU lacks a level, so that a run on a narrower CPU says what
// it did not test.
TEST(TranscoderLevels, EveryLevelThisCpuRunsIsTested) {
    using cpu_level::level;
    std::string tested;
    std::string skipped;
    for (const level built : cpu_level::kBuiltLevels) {
        // A reference to one of the two lists, so the separator and the name below are added to
        // the right one.
        std::string& list = cpu_level::level_supported(built) ? tested : skipped;
        list += list.empty() ? "" : ", ";
        list += cpu_level::level_name(built);
    }
    std::printf("transcoder levels tested: %s; the exported functions use %s\n", tested.c_str(),
                cpu_level::level_name(cpu_level::chosen_level()));
    // The baseline of every CPU of the architecture.
    EXPECT_TRUE(cpu_level::level_supported(level::scalar));
#if defined(__x86_64__)
    EXPECT_TRUE(cpu_level::level_supported(level::sse2));
#elif defined(__aarch64__)
    EXPECT_TRUE(cpu_level::level_supported(level::neon));
    // Compares addresses: looking up the level must lead to the very table that neon_converters()
    // returns, not to that of another level.
    EXPECT_EQ(&transcode_paths::converters_of(level::neon), &transcode_paths::neon_converters());
#endif
    // Comes last because GTEST_SKIP returns from the test, and the checks above have to run on a
    // CPU without all the levels too.
    if (!skipped.empty()) GTEST_SKIP() << "levels this CPU does not run: " << skipped;
}

// ---------------------------------------------------------------------------
// A resumed loop over a value above 0x10FFFF, as ConvertUTF.h states it: the
// value is reported only by the call that passed over it, when nothing stops
// that call later; a call resumed after a full target never reports it.

namespace {

// rooms and statuses run in parallel, one entry for each call, while written is checked once after
// the last call.
template <class Unit>
struct ResumedCase {
    const char* name;
    UtfConvStatus (*convert)(const uint32_t**, const uint32_t*, Unit**, Unit*, UtfConvMode);
    UtfConvMode mode;
    std::vector<std::size_t> rooms;  // the room of each call, in units
    std::vector<UtfConvStatus> statuses;
    std::vector<Unit> written;  // by all the calls together
};

// Converts the whole source in calls of the given rooms, each resuming from the
// cursors the previous one left.
template <class Unit>
void expect_resumed(const ResumedCase<Unit>& c) {
    // The value above the range sits second, with one unit before it and two after it, so a first
    // call can pass over it and still be stopped by a full target.
    const std::vector<uint32_t> source = {0x41, 0x110000, 0x42, 0x43};
    const uint32_t* from = source.data();
    // The rooms of a case must not add up to more than these 16 units, since each one is counted
    // from wherever the cursor has got to.
    std::vector<Unit> target(16);
    Unit* to = target.data();
    std::vector<UtfConvStatus> statuses;
    for (const std::size_t room : c.rooms) {
        // The end is to + room, so each call gets fresh room, unlike Transcoding::run(), which
        // takes an index from the start of the target. Both cursors carry over to the next call.
        statuses.push_back(c.convert(&from, source.data() + source.size(), &to, to + room, c.mode));
    }
    EXPECT_EQ(statuses, c.statuses) << c.name;
    EXPECT_EQ(std::vector<Unit>(target.data(), to), c.written) << c.name;
    // The calls together must use up the source; a case with too little room for its last call
    // fails here.
    EXPECT_EQ(from, source.data() + source.size()) << c.name;
}

}  // namespace

// In strict mode with rooms 2 and 8, the first call writes 0x41, passes over 0x110000, writes 0x42
// and finds no room for 0x43, so it returns utfTargetFull. The second sees only 0x43 and returns
// utfConvOk, so neither status tells of the lost value. In lenient mode 0xFFFD takes the second
// unit and the first call stops before 0x42.
TEST(TranscoderResumedLoop, AValueAboveTheRangeIsReportedOnlyByTheCallThatPassedIt) {
    const std::vector<ResumedCase<uint16_t>> to_utf16 = {
        {"strict, one call",
         ConvertUTF32toUTF16,
         utfStrict,
         {8},
         {utfSourceBad},
         {0x41, 0x42, 0x43}},
        {"strict, room 2 then 8",
         ConvertUTF32toUTF16,
         utfStrict,
         {2, 8},
         {utfTargetFull, utfConvOk},
         {0x41, 0x42, 0x43}},
        // The check a caller who must know can make: lenient mode leaves 0xFFFD.
        {"lenient, room 2 then 8",
         ConvertUTF32toUTF16,
         utfLenient,
         {2, 8},
         {utfTargetFull, utfConvOk},
         {0x41, 0xFFFD, 0x42, 0x43}},
    };
    for (const auto& c : to_utf16) expect_resumed(c);
    // The replacement takes three bytes in both modes, so a room of 4 is filled by 41 EF BF BD and
    // the first call stops before 0x42. The expected bytes are the same in all three cases; only
    // the single call, which reaches the end of the source itself, returns utfSourceBad.
    const std::vector<ResumedCase<uint8_t>> to_utf8 = {
        {"one call",
         ConvertUTF32toUTF8,
         utfStrict,
         {8},
         {utfSourceBad},
         {0x41, 0xEF, 0xBF, 0xBD, 0x42, 0x43}},
        {"room 4 then 8",
         ConvertUTF32toUTF8,
         utfStrict,
         {4, 8},
         {utfTargetFull, utfConvOk},
         {0x41, 0xEF, 0xBF, 0xBD, 0x42, 0x43}},
        {"lenient, room 4 then 8",
         ConvertUTF32toUTF8,
         utfLenient,
         {4, 8},
         {utfTargetFull, utfConvOk},
         {0x41, 0xEF, 0xBF, 0xBD, 0x42, 0x43}},
    };
    for (const auto& c : to_utf8) expect_resumed(c);
}
