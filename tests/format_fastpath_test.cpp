// Str_Format and the key builders against the plain algorithm: vsnprintf with the
// key's own format into a zero-filled 4096-byte buffer offered as 4095 bytes, the
// text taken up to its first NUL.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "public_common.h"

namespace {

using namespace std::string_literals;

// The plain algorithm; its last result of vsnprintf is kept so that tests can see
// which path a case takes.
int last_count = 0;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Offering 4095 bytes leaves room for 4094 and a NUL, so 5000 letters give 4094 here while
// last_count becomes 5000. The last byte of the buffer stays zero, so strnlen finds an end even
// after an output error. The attribute lets the compiler check callers' arguments against their
// format.
__attribute__((format(printf, 1, 2))) std::string plain_format(const char* format, ...) {
    char buffer[4096] = {};
    va_list arguments;
    va_start(arguments, format);
    last_count = std::vsnprintf(buffer, 4095, format, arguments);
    va_end(arguments);
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}
#pragma GCC diagnostic pop

// Values on both sides of the field widths, with the sign counted: 99999 and -9999 just fill five
// places, 100000 and -10000 need six. INT_MIN is included because its magnitude does not fit an
// int.
const int kEdgeNumbers[] = {0,       1,           -1,          9,       -9,      10,       -10,
                            99,      9999,        -9999,       10000,   -10000,  99999,    -99999,
                            100000,  -100000,     999999,      -999999, 1000000, -1000000, INT_MAX,
                            INT_MIN, INT_MIN + 1, INT_MAX - 1, 12,      345,     1234567};

// The fixed seed gives the same list on every run, so a failure can be repeated.
std::vector<int> numbers() {
    std::vector<int> all(std::begin(kEdgeNumbers), std::end(kEdgeNumbers));
    std::mt19937 rng(23);
    for (int i = 0; i < 40; ++i) {
        // Magnitudes of every count of digits, both signs.
        const unsigned digits = 1 + rng() % 10;
        long long value = static_cast<long long>(rng()) % 10000000000LL;
        // Cuts the number down by dividing 10 - digits times: for digits = 3, 4012345678 is
        // divided seven times and leaves 401.
        for (unsigned d = digits; d < 10; ++d) value /= 10;
        if (rng() % 2 == 0) value = -value;
        // Ten-digit values may lie outside the range of int and are dropped, so fewer than 40 may
        // be added.
        if (value >= INT_MIN && value <= INT_MAX) all.push_back(static_cast<int>(value));
    }
    return all;
}

// Strings of every length 0 to 64 from all non-NUL bytes, strings with a NUL at
// every place, and strings around the 4094-byte cut.
std::vector<std::string> strings() {
    std::mt19937 rng(29);
    std::vector<std::string> all;
    for (std::size_t length = 0; length <= 64; ++length) {
        std::string text;
        // The remainder runs from 0 to 254, so adding 1 gives every byte value but NUL.
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(1 + rng() % 255);
        all.push_back(text);
    }
    for (std::size_t place = 0; place < 12; ++place) {
        std::string text = "K1024_track3";
        text[place] = '\0';
        all.push_back(text);
    }
    // Some lengths make a whole key end right at the cut: 4088 bytes and "_00001" are 4094, as are
    // 4083 bytes, "_" and a field of ten.
    for (const std::size_t length : {4070, 4077, 4082, 4083, 4084, 4088, 4093, 4094, 4095, 5000}) {
        all.push_back(std::string(length, 'k'));
    }
    return all;
}

TEST(KeyBuilderFastPath, NumberKeysMatchTheirFormats) {
    const std::vector<int> all = numbers();
    for (const int a : all) {
        for (const int b : all) {
            ASSERT_EQ(Make2IntKey_2(a, b), plain_format("%06d_%06d", a, b)) << a << " " << b;
            ASSERT_EQ(Make_Track_TrainNum_2(a, b), plain_format("%d_%d", a, b)) << a << " " << b;
            // A third number derived from the pair, which varies in sign and size without a third
            // loop; it is 0 where a equals b.
            const int c = a ^ b;
            ASSERT_EQ(Make3IntKey_2(a, b, c), plain_format("%05d_%05d_%05d", a, b, c))
                << a << " " << b << " " << c;
        }
    }
}

TEST(KeyBuilderFastPath, StringKeysMatchTheirFormats) {
    const std::vector<int> all = numbers();
    const std::vector<std::string> texts = strings();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& s = texts[i];
        // There are 87 strings, and 7 shares no factor with 87, so t also passes through each
        // string once, in another order than s.
        const std::string& t = texts[(i * 7 + 3) % texts.size()];
        SCOPED_TRACE(testing::Message() << "string " << i << " of " << s.size() << " bytes");
        // Every third number with two others at fixed distances keeps the run short; the remainder
        // wraps the index at the end of the list.
        for (std::size_t k = 0; k < all.size(); k += 3) {
            const int a = all[k];
            const int b = all[(k + 5) % all.size()];
            const int c = all[(k + 11) % all.size()];
            // The builder gets the whole string, the plain format only the bytes before its first
            // NUL. They agree only if the builder stops there too.
            ASSERT_EQ(MakeCStr_IntKey_2(s, a), plain_format("%s_%05d", s.c_str(), a));
            ASSERT_EQ(Make2Int1CStrKey_2(a, b, s), plain_format("%05d_%05d_%5s", a, b, s.c_str()));
            ASSERT_EQ(Make2Int_CStr_IntKey_2(a, b, s, c),
                      plain_format("%05d_%05d_%5s_%05d", a, b, s.c_str(), c));
            ASSERT_EQ(MakeCStr_Int_IntKey_2(s, a, b),
                      plain_format("%5s_%05d_%05d", s.c_str(), a, b));
        }
        // Both orders, so that a long or cut string is tried in either field.
        ASSERT_EQ(Make2StrKey_2(s, t), plain_format("%10s_%10s", s.c_str(), t.c_str()));
        ASSERT_EQ(Make2StrKey_2(t, s), plain_format("%10s_%10s", t.c_str(), s.c_str()));
    }
}

TEST(StrFormatFastPath, TextsOfEveryLengthAndEveryCutMatchThePlainAlgorithm) {
    for (const std::string& text : strings()) {
        ASSERT_EQ(Str_Format("%s", text.c_str()), plain_format("%s", text.c_str()));
        // The brackets move the cut: with 4093 bytes of text, "<" and the text fill the 4094 and
        // ">" is lost.
        ASSERT_EQ(Str_Format("<%s>", text.c_str()), plain_format("<%s>", text.c_str()));
    }
    // At width 4093 the bar is the last byte kept; from 4094 on it is cut away.
    for (const int width : {0, 1, 63, 64, 65, 4093, 4094, 4095, 4096, 6000}) {
        ASSERT_EQ(Str_Format("%*d|", width, 42), plain_format("%*d|", width, 42)) << width;
    }
}

TEST(StrFormatFastPath, NulFromACharacterConversionEndsTheTextAnywhere) {
    const std::string text(80, 'x');
    // The NUL counts in the result of vsnprintf, as does the text behind it: for place 3 it
    // returns 84, yet the text is 3 bytes long. The count therefore cannot serve as the length.
    for (std::size_t place = 0; place <= text.size(); ++place) {
        const std::string before = text.substr(0, place);
        ASSERT_EQ(Str_Format("%s%c%s", before.c_str(), 0, text.c_str()),
                  plain_format("%s%c%s", before.c_str(), 0, text.c_str()));
    }
    const std::string long_text(4090, 'y');
    ASSERT_EQ(Str_Format("%s%c", long_text.c_str(), 0), plain_format("%s%c", long_text.c_str(), 0));
    // Here 4090 + 6 bytes already pass the cut, so the text ends at 4094 and the NUL is never
    // reached.
    ASSERT_EQ(Str_Format("%s%s%c", long_text.c_str(), "abcdef", 0),
              plain_format("%s%s%c", long_text.c_str(), "abcdef", 0));
}

// A wide character that the C locale cannot write makes vsnprintf fail; the text is
// then whatever the formatter left in the cleared buffer.
TEST(StrFormatFastPath, OutputErrorsMatchThePlainAlgorithm) {
    const wchar_t unwritable[] = {L'a', static_cast<wchar_t>(0x4E2D), L'b', L'\0'};
    const std::string long_text(4090, 'z');
    for (const std::string& before : {""s, "abc"s, long_text}) {
        ASSERT_EQ(Str_Format("%s%ls|", before.c_str(), unwritable),
                  plain_format("%s%ls|", before.c_str(), unwritable));
        // Reads what the plain_format call just above left behind, so it must stay ahead of the
        // next one.
        ASSERT_LT(last_count, 0) << "the case must take the error path";
        ASSERT_EQ(Str_Format("%s%lc", before.c_str(), static_cast<wint_t>(0x4E2D)),
                  plain_format("%s%lc", before.c_str(), static_cast<wint_t>(0x4E2D)));
    }
}

}  // namespace
