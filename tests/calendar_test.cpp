/*
 * Tests date arithmetic on dates packed as year * 10000 + month * 100 + day, and their conversion
 * to and from dashed text. next_packed_date is walked day by day beside the C library's calendar,
 * then tried on chosen edges. The two text conversions are pinned by tables, including odd input,
 * and finally joined in a round trip.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "calendar_internal.h"
#include "public_common.h"

namespace {

using namespace std::string_literals;
using calendar_internal::next_packed_date;

// tm_year counts from 1900 and tm_mon from 0, hence the offsets: 29 February 2024 has 124, 1 and
// 29, which pack to 20240229. Using UTC keeps the result independent of the local time zone.
std::int64_t packed_utc_date(std::time_t instant) {
    std::tm fields{};
    gmtime_r(&instant, &fields);
    return (fields.tm_year + 1900) * 10000 + (fields.tm_mon + 1) * 100 + fields.tm_mday;
}

// Every day of two centuries against the C library's own calendar.
TEST(NextDate, AgreesWithStandardCalendarFrom1900To2100) {
    std::tm first{};
    first.tm_year = 0;
    first.tm_mon = 0;
    first.tm_mday = 1;
    first.tm_hour = 12;
    constexpr std::time_t kDay = 86400;
    int days = 0;
    // Packed dates sort in calendar order, so the bound can be compared as a number. The last pass
    // checks the step from 20001231's century end, 21001231, to 21010101.
    for (std::time_t noon = timegm(&first); packed_utc_date(noon) <= 21001231; noon += kDay) {
        const std::int64_t today = packed_utc_date(noon);
        ASSERT_EQ(next_packed_date(today), packed_utc_date(noon + kDay)) << today;
        ++days;
    }
    // 201 * 365 + 49 = 73414; the count would expose a loop that ended early.
    EXPECT_EQ(days, 73414);  // 201 years, 49 of them leap years
}

TEST(NextDate, EdgeDates) {
    // 2000 is a leap year, being divisible by 400, while 2100 is not. Day 0 in 19000100 simply
    // counts up to 1.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {20240228, 20240229},   {20230228, 20230301}, {20000228, 20000229}, {21000228, 21000301},
        {20240229, 20240301},   {20241231, 20250101}, {20241031, 20241101}, {20241015, 20241016},
        {20240430, 20240501},   {20240131, 20240201}, {20240629, 20240630}, {19000100, 19000101},
        {655351231, 655360101},  // the clock's largest year still rolls over
    };
    for (const auto& [today, tomorrow] : cases) {
        EXPECT_EQ(next_packed_date(today), tomorrow) << today;
    }
}

TEST(IntDataToStrDate, WritesZeroFilledFieldsUnchecked) {
    // The sign shows in each nonzero field: -20240209 splits into -2024, -2 and -9. The smallest
    // int is written as a subtraction because 2147483648 does not fit an int.
    const std::vector<std::pair<int, std::string>> cases = {
        {20240209, "2024-02-09"},
        {51231, "0005-12-31"},
        {0, "0000-00-00"},
        {-1, "0000-00--1"},
        {123456789, "12345-67-89"},
        {-20240209, "-2024--2--9"},
        {2147483647, "214748-36-47"},
        {-2147483647 - 1, "-214748--36--48"},
    };
    for (const auto& [date, text] : cases) {
        EXPECT_EQ(IntData_To_StrDate_2(date), text) << date;
    }
}

TEST(StrDateToIntDate, ReadsThreePiecesLikeStrtol) {
    // Empty pieces between dashes are skipped, a piece without digits counts as 0, and month and
    // day are not range-checked. The s suffix keeps the bytes after the embedded NUL in the
    // string.
    const std::vector<std::pair<std::string, int>> cases = {
        {"2024-02-09", 20240209},     {"2024-2-9", 20240209},         {"2024--02-09", 20240209},
        {"-2024-02-09-", 20240209},   {"2024-13-45", 20241345},       {"x-y-z", 0},
        {" 2024-+2-9x", 20240209},    {"\t2024-\n02-09", 20240209},   {"0-0-0", 0},
        {"0005-12-31", 51231},        {"2024-02\0-09"s, 20240209},  // strtol stops at the NUL
        {"214748-36-47", 2147483647}, {"0-0-2147483647", 2147483647},
    };
    for (const auto& [text, date] : cases) {
        EXPECT_EQ(StrDate_To_IntDate_2(text), date) << '"' << text << '"';
    }
}

TEST(StrDateToIntDate, RefusesOtherShapesAndValuesBeyondInt) {
    // 214748-36-48 packs to 2147483648, one above the largest int. In the last case the year fits
    // an int, but its product with 10000 does not.
    const std::vector<std::string> cases = {
        "2024-02",
        "2024-02-09-01",
        "2024/02/09",
        "",
        "-",
        "---",
        "2024",
        // Packed values or pieces outside the int range.
        "214748-36-48",
        "214749-01-01",
        "0-0-2147483648",
        "2147483648-0-0",
        "99999999999999999999-1-1",
        "1-99999999999999999999-1",
        "+2147483647-0-0",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(StrDate_To_IntDate_2(text), -1) << '"' << text << '"';
    }
}

TEST(StrDateToIntDate, ReadsWhatIntDataToStrDateWrites) {
    // Negative dates do not survive the trip: -1 is written as 0000-00--1, whose doubled dash
    // reads as a separator, giving 1.
    for (const int date : {20240209, 19000101, 21001231, 51231, 101, 0}) {
        EXPECT_EQ(StrDate_To_IntDate_2(IntData_To_StrDate_2(date)), date) << date;
    }
}

}  // namespace
