/*
 * Checks the texts of Str_Format and the key builders against results written out by hand, and the
 * bytes that Str_To_CharBuf_2 puts into a buffer. The global operator new and delete are replaced
 * for the whole program, so that one test can see what Str_Format returns when memory runs out; a
 * flag switches the failure on and has to be cleared before the test goes on. The buffer tests
 * place guard bytes behind the target, which shows any write beyond the given size.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "public_common.h"

// Allocation that can be made to fail on demand, for the library's string building
// too: the executable's operator new takes the place of the C++ library's.
namespace {
// Per thread, so that allocations of other threads go on working while one test makes its own
// fail.
thread_local bool fail_allocations = false;
}  // namespace

// malloc may answer a request for 0 bytes with null, while operator new must return a usable
// pointer or throw, so one byte is requested instead. The default array form of new calls this one
// and so fails with it.
void* operator new(std::size_t size) {
    if (!fail_allocations) {
        if (void* memory = std::malloc(size == 0 ? 1 : size)) {
            return memory;
        }
    }
    throw std::bad_alloc();
}

// GCC takes the free() inside a replacement operator delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
// The compiler may call this form where it knows the size. It has to release with free() as well,
// since the memory came from malloc.
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

using namespace std::string_literals;

TEST(StrFormat, FormatsLikePrintf) {
    // The width of 5 covers the whole number with its point: 3.14159 is rounded to 3.1 and filled
    // up to 003.1.
    EXPECT_EQ(Str_Format("%d-%s-%05.1f", 42, "ab", 3.14159), "42-ab-003.1");
    EXPECT_EQ(Str_Format("100%%"), "100%");
}

TEST(StrFormat, CutsTextAt4094Bytes) {
    const std::string long_text(5000, 'x');
    EXPECT_EQ(Str_Format("%s", long_text.c_str()), long_text.substr(0, 4094));
    // The lengths around the limit: 4094 bytes fit whole, 4095 lose one, 4093 are left alone.
    EXPECT_EQ(Str_Format("%s", long_text.substr(0, 4094).c_str()).size(), 4094u);
    EXPECT_EQ(Str_Format("%s", long_text.substr(0, 4095).c_str()).size(), 4094u);
    EXPECT_EQ(Str_Format("%s", long_text.substr(0, 4093).c_str()).size(), 4093u);
    // The digit would stand at byte 5000, so only the padding before it is left.
    EXPECT_EQ(Str_Format("%5000d", 7), std::string(4094, ' '));
}

TEST(StrFormat, EndsAtFirstNulByte) {
    // The %c writes a zero byte, and the "def" behind it is dropped although it was formatted.
    EXPECT_EQ(Str_Format("abc%cdef", 0), "abc");
    EXPECT_EQ(Str_Format("%c", 0), "");
}

TEST(StrFormat, EmptyFormatGivesEmptyText) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    EXPECT_EQ(Str_Format(""), "");
#pragma GCC diagnostic pop
}

TEST(StrFormat, GivesEmptyTextWhenMemoryRunsOut) {
    const std::string long_text(100, 'x');  // too long for the string's own storage
    // Set only after the long text has been built, and cleared before the comparison, because both
    // may allocate.
    fail_allocations = true;
    const std::string formatted = Str_Format("%s", long_text.c_str());
    fail_allocations = false;
    EXPECT_EQ(formatted, "");
}

// One built key with the text it must equal; the name tells the cases apart in a failure message.
struct KeyCase {
    const char* name;
    std::string key;
    std::string expected;
};

// The sign counts towards the width: -12 in six places is -00012. A width is a minimum, so a
// longer value is kept whole, as the twelve letters in the field of ten are. Strings are padded
// with spaces on the left.
TEST(KeyBuilders, MatchFixedFieldFormats) {
    const std::string twelve = "ABCDEFGHIJKL";
    const std::vector<KeyCase> cases = {
        {"Make2IntKey_2", Make2IntKey_2(12, 345), "000012_000345"},
        {"Make2IntKey_2 wide and negative", Make2IntKey_2(-12, 1234567), "-00012_1234567"},
        {"MakeCStr_IntKey_2", MakeCStr_IntKey_2("K12", 7), "K12_00007"},
        {"MakeCStr_IntKey_2 negative", MakeCStr_IntKey_2("", -3), "_-0003"},
        {"Make2StrKey_2", Make2StrKey_2("K12", "T7"), "       K12_        T7"},
        {"Make2StrKey_2 empty", Make2StrKey_2("", ""),
         std::string(10, ' ') + "_" + std::string(10, ' ')},
        {"Make2StrKey_2 long", Make2StrKey_2(twelve, "T"), twelve + "_         T"},
        {"Make3IntKey_2", Make3IntKey_2(1, 22, 333), "00001_00022_00333"},
        {"Make3IntKey_2 wide", Make3IntKey_2(100000, -1, 0), "100000_-0001_00000"},
        {"Make2Int1CStrKey_2", Make2Int1CStrKey_2(1, 22, "K12"), "00001_00022_  K12"},
        {"Make_Track_TrainNum_2", Make_Track_TrainNum_2(3, 1024), "3_1024"},
        {"Make_Track_TrainNum_2 negative", Make_Track_TrainNum_2(-1, 0), "-1_0"},
        {"Make2Int_CStr_IntKey_2", Make2Int_CStr_IntKey_2(1, 22, "K12", 4),
         "00001_00022_  K12_00004"},
        {"MakeCStr_Int_IntKey_2", MakeCStr_Int_IntKey_2("K12", 1, -2), "  K12_00001_-0002"},
        {"MakeCStr_Int_IntKey_2 wide", MakeCStr_Int_IntKey_2("ABCDEFG", 100000, 2),
         "ABCDEFG_100000_00002"},
        // Widths count bytes: a GBK character is two, a UTF-8 Chinese character three.
        {"GBK string field", Make2Int1CStrKey_2(1, 2, "\xB1\xB1"), "00001_00002_   \xB1\xB1"},
        {"UTF-8 string field", Make2Int1CStrKey_2(1, 2, "\xE5\x8C\x97"),
         "00001_00002_  \xE5\x8C\x97"},
        // Only the bytes before a NUL inside a string take part.
        {"NUL inside string", MakeCStr_IntKey_2("K1\0Z"s, 5), "K1_00005"},
        {"NUL inside padded string", Make2StrKey_2("ab\0cd"s, "\0"s),
         "        ab_" + std::string(10, ' ')},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(c.key, c.expected) << c.name;
    }
}

TEST(KeyBuilders, LongKeysAreCutLikeAnyFormattedText) {
    const std::string long_text(5000, 'k');
    // The text alone fills the 4094 bytes, so the underscore and the number are lost without a
    // sign.
    EXPECT_EQ(MakeCStr_IntKey_2(long_text, 1), long_text.substr(0, 4094));
    // The padded "a" and the underscore take 11 bytes, which leaves 4094 - 11 = 4083 for the
    // second string.
    EXPECT_EQ(Make2StrKey_2("a", long_text), "         a_" + long_text.substr(0, 4083));
}

// Copies into a buffer of `size` bytes followed by guard bytes and returns it all.
std::string copy_with_guard(const std::string& text, int size) {
    constexpr std::size_t kGuard = 8;
    // A negative size gives a target of no bytes, but the size itself is passed on unchanged, so
    // the function has to cope with it.
    const std::size_t capacity = size > 0 ? static_cast<std::size_t>(size) : 0;
    // The filler differs from zero, so a byte that was zero-filled can be told from one that was
    // not touched.
    std::string buffer(capacity + kGuard, '#');
    Str_To_CharBuf_2(text, buffer.data(), size);
    return buffer;
}

// A text as long as the buffer fills it without a closing NUL, as "abc" in 3 bytes shows. The copy
// goes by the length of the string, so a NUL inside it is carried over with what follows, unlike
// in the key builders.
TEST(StrToCharBuf, CopiesAndZeroFillsWithinSize) {
    const std::string guard(8, '#');
    EXPECT_EQ(copy_with_guard("abc", 8), "abc\0\0\0\0\0"s + guard);
    EXPECT_EQ(copy_with_guard("abc", 4), "abc\0"s + guard);
    EXPECT_EQ(copy_with_guard("abc", 3), "abc" + guard);
    EXPECT_EQ(copy_with_guard("abc", 2), "ab" + guard);
    EXPECT_EQ(copy_with_guard("", 3), "\0\0\0"s + guard);
    EXPECT_EQ(copy_with_guard("a\0b"s, 5), "a\0b\0\0"s + guard);
}

TEST(StrToCharBuf, SizeZeroOrNegativeWritesNothing) {
    const std::string guard(8, '#');
    EXPECT_EQ(copy_with_guard("abc", 0), guard);
    EXPECT_EQ(copy_with_guard("abc", -1), guard);
    // The smallest int, written as a difference because 2147483648 does not fit an int. Taken as
    // an unsigned size it would be huge.
    EXPECT_EQ(copy_with_guard("abc", -2147483647 - 1), guard);
}

}  // namespace
