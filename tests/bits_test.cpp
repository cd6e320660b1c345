/*
 * Checks the two bit setters against a std::bitset model and against fixed results, and
 * GetReverse_Direct against a small table. Each setter call goes through Apply, which also watches
 * the neighbouring bytes, while Expected computes the model's answer. kVariants ties a setter to
 * the end it counts from, so one loop covers both.
 */
#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <climits>

#include "public_common.h"

namespace {

using SetBit = void (*)(unsigned char&, unsigned char, unsigned char);

// The rule, stated through std::bitset, whose position 0 is the least
// significant bit: SetByteBitH counts from the other end.
unsigned char Expected(unsigned char start, unsigned bit, unsigned char value, bool from_high) {
    // An index above 7 must leave the byte as it was. Returning here also keeps 7 - bit from
    // wrapping and bits.set from throwing std::out_of_range.
    if (bit > 7) {
        return start;
    }
    std::bitset<8> bits(start);
    // Any nonzero value sets the bit: start 0x00, bit 3, value 2 from the high end sets position
    // 4, giving 0x10.
    bits.set(from_high ? 7 - bit : bit, value != 0);
    return static_cast<unsigned char>(bits.to_ulong());
}

// Calls set_bit on the middle byte of three, so that a write beside it shows.
unsigned char Apply(SetBit set_bit, unsigned char start, unsigned bit, unsigned char value) {
    // The neighbours are complements, so at each bit position one holds 0 and the other 1.
    std::array<unsigned char, 3> bytes = {0xA5, start, 0x5A};
    set_bit(bytes[1], static_cast<unsigned char>(bit), value);
    EXPECT_EQ(bytes[0], 0xA5);
    EXPECT_EQ(bytes[2], 0x5A);
    return bytes[1];
}

struct Variant {
    const char* name;
    SetBit set_bit;
    bool from_high;
};

constexpr Variant kVariants[] = {{"SetByteBitH", SetByteBitH, true},
                                 {"SetByteBitL", SetByteBitL, false}};

TEST(SetByteBit, EveryIndexAndValueOnSeveralBytes) {
    constexpr unsigned char kStarts[] = {0x00, 0xFF, 0x01, 0x80, 0x5A, 0xA5, 0x3C};
    constexpr unsigned char kValues[] = {0, 1, 2, 255};
    for (const Variant& variant : kVariants) {
        for (unsigned char start : kStarts) {
            // The counter is wider than the parameter it feeds: an unsigned char would wrap from
            // 255 to 0 and the loop would never end.
            for (unsigned bit = 0; bit <= 255; ++bit) {
                for (unsigned char value : kValues) {
                    ASSERT_EQ(Apply(variant.set_bit, start, bit, value),
                              Expected(start, bit, value, variant.from_high))
                        << variant.name << " start 0x" << std::hex << unsigned{start} << std::dec
                        << " bit " << bit << " value " << unsigned{value};
                }
            }
        }
    }
}

// Fixed points that pin which end each function counts from, independently of
// the bitset statement above.
TEST(SetByteBit, CountsFromTheNamedEnd) {
    struct Case {
        SetBit set_bit;
        unsigned char start, bit, value, expected;
    };
    // Clearing index 7 of 0xFF gives 0xFE from the high end but 0x7F from the low end. Values 2
    // and 255 must set just as 1 does.
    const Case cases[] = {
        {SetByteBitH, 0x00, 0, 1, 0x80}, {SetByteBitL, 0x00, 0, 1, 0x01},
        {SetByteBitH, 0xFF, 7, 0, 0xFE}, {SetByteBitL, 0xFF, 7, 0, 0x7F},
        {SetByteBitH, 0x00, 7, 2, 0x01}, {SetByteBitL, 0x00, 7, 255, 0x80},
        {SetByteBitH, 0xFF, 0, 0, 0x7F}, {SetByteBitL, 0xFF, 0, 0, 0xFE},
        {SetByteBitH, 0x00, 3, 1, 0x10}, {SetByteBitL, 0x00, 3, 1, 0x08},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Apply(c.set_bit, c.start, c.bit, c.value), c.expected)
            << "start " << unsigned{c.start} << " bit " << unsigned{c.bit};
    }
}

TEST(GetReverse_Direct, SwapsOneAndTwoAndRejectsTheRest) {
    const std::pair<int, int> cases[] = {{1, 2},   {2, 1},   {0, -1},       {3, -1},
                                         {-1, -1}, {-2, -1}, {INT_MIN, -1}, {INT_MAX, -1}};
    for (const auto& [direction, expected] : cases) {
        EXPECT_EQ(GetReverse_Direct(direction), expected) << direction;
    }
}

}  // namespace
