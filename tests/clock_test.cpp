/*
 * Checks the library's clock functions in two ways. At fixed instants it starts the probe as a
 * child process with a frozen clock and a chosen zone, reads its "name value" lines into a map,
 * and compares them with a table of hand-written values; the probe's own nanosecond reading is
 * asserted first, so a clock that was not held fails before the library is judged. At the real
 * time it calls the library in this process, once between two readings of the system clock and
 * once from several threads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "public_common.h"
#include "run_program.h"

namespace {

// ---------------------------------------------------------------------------
// At fixed instants: clock_probe under faketime, which holds the clock still at
// the local time it is given, read in the zone of TZ.
// ---------------------------------------------------------------------------

struct Instant {
    // Goes unchanged into TZ for the probe, so it has to agree with utc_offset_hours, which
    // intended_clock_ns uses in its place.
    const char* zone;
    int utc_offset_hours;  // the zone's offset at that instant
    // Local time for faketime. It reads the fraction as a binary floating-point
    // number and truncates the nanoseconds, so ".004" would land at 3999999 ns;
    // a few more digits land it on the intended nanosecond.
    const char* faked;
    // Counts forward from the whole second, before 1970 too, so it stays within 0 to 999999999.
    std::int64_t nanosecond;  // the intended nanosecond within the second
    std::uint16_t year, month, day_of_week, day, hour, minute, second, millisecond;
    // Packed decimals lose their leading zeros: 09:05:07.004 is second 9*3600 + 5*60 + 7 = 32707
    // of the day, hhmmss 90507 and hhmmssmmm 90507004, and midnight is 0 in all three.
    int date, second_of_day, hhmmss, hhmmssmmm, next_date;
};

// Built on the first call and shared by both tests; the static outlives them, so the returned
// reference stays valid.
const std::vector<Instant>& instants() {
    static const std::vector<Instant> all = [] {
        std::vector<Instant> list;
        for (const auto& [zone, offset] : {std::pair{"UTC", 0}, std::pair{"Asia/Shanghai", 8}}) {
            const std::vector<Instant> in_zone = {
                {zone, offset, "2024-01-05 00:00:00", 0,  //
                 2024, 1, 5, 5, 0, 0, 0, 0, 20240105, 0, 0, 0, 20240106},
                {zone, offset, "2024-02-28 23:59:59.999", 999000000,  //
                 2024, 2, 3, 28, 23, 59, 59, 999, 20240228, 86399, 235959, 235959999, 20240229},
                {zone, offset, "2023-06-15 09:05:07.0040000005", 4000000,  //
                 2023, 6, 4, 15, 9, 5, 7, 4, 20230615, 32707, 90507, 90507004, 20230616},
                // 999999999 ns past a second: still that second, 999 ms.
                {zone, offset, "2024-03-01 12:00:00.9999999995", 999999999,  //
                 2024, 3, 5, 1, 12, 0, 0, 999, 20240301, 43200, 120000, 120000999, 20240302},
                {zone, offset, "2100-02-28 06:30:00", 0,  //
                 2100, 2, 0, 28, 6, 30, 0, 0, 21000228, 23400, 63000, 63000000, 21000301},
            };
            // The same five local times go in once for each zone: the expected fields are equal,
            // while the intended clock differs by eight hours.
            list.insert(list.end(), in_zone.begin(), in_zone.end());
        }
        // One instant in both zones: different local fields, the same GetNowTime.
        list.push_back({"UTC", 0, "2024-02-28 16:00:00", 0,  //
                        2024, 2, 3, 28, 16, 0, 0, 0, 20240228, 57600, 160000, 160000000, 20240229});
        // 00:00 less eight hours is 16:00 UTC of the day before, so this row and the one above
        // both come to second 1709136000.
        list.push_back({"Asia/Shanghai", 8, "2024-02-29 00:00:00", 0,  //
                        2024, 2, 4, 29, 0, 0, 0, 0, 20240229, 0, 0, 0, 20240301});
        // Half a second before the epoch belongs to the second before it.
        list.push_back({"UTC", 0, "1969-12-31 23:59:59.5", 500000000,  //
                        1969, 12, 3, 31, 23, 59, 59, 500, 19691231, 86399, 235959, 235959500,
                        19700101});
        // 07:59:59 is second 28799 of the day; less 28800 for the zone it is -1, and with the half
        // second the clock reads -500000000 ns.
        list.push_back({"Asia/Shanghai", 8, "1970-01-01 07:59:59.5", 500000000,  //
                        1970, 1, 4, 1, 7, 59, 59, 500, 19700101, 28799, 75959, 75959500, 19700102});
        return list;
    }();
    return all;
}

// Works from the table's numeric fields and not from the faked string, so a slip in either one
// shows as a mismatch with the probe's clock_ns.
std::int64_t intended_clock_ns(const Instant& instant) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0: January 2024 is 124 and 0.
    local.tm_year = instant.year - 1900;
    local.tm_mon = instant.month - 1;
    local.tm_mday = instant.day;
    local.tm_hour = instant.hour;
    local.tm_min = instant.minute;
    local.tm_sec = instant.second;
    // timegm reads the fields as UTC whatever the zone of this process, so the offset alone turns
    // local time into UTC.
    const std::int64_t utc_seconds =
        static_cast<std::int64_t>(timegm(&local)) - instant.utc_offset_hours * 3600;
    // Needs 64 bits: the instants in 2100 come to about 4.1e18 ns, still below the limit of about
    // 9.2e18.
    return utc_seconds * 1000000000 + instant.nanosecond;
}

using ProbeOutput = std::map<std::string, std::string>;

// The probe with its clock held at the instant faked.
ProbeOutput run_probe(const Instant& instant) {
    std::vector<std::string> environment = FrozenClock(instant.faked);
    environment.push_back(std::string("TZ=") + instant.zone);
    environment.push_back(AsanOptionsBesideFaketime());
    const ProgramResult result = RunProgram(BuiltProgram({PCA_CLOCK_PROBE}), {}, environment);
    // Not fatal, so the lines printed before a failure are still parsed and a missing one shows up
    // under its own name.
    EXPECT_EQ(result.exit_code, 0) << "TZ=" << instant.zone << " FAKETIME=" << instant.faked << "\n"
                                   << result.output;
    ProbeOutput output;
    std::istringstream lines(result.output);
    std::string name;
    std::string value;
    // Splits at white space, so neither a name nor a value may hold any; a name without a value
    // ends the loop.
    while (lines >> name >> value) {
        output[name] = value;
    }
    return output;
}

// A missing name gives -999999, which no row of the table expects, so a lost line fails its
// comparison. The result is long long because clock_ns does not fit 32 bits.
long long integer(const ProbeOutput& output, const std::string& name) {
    const auto found = output.find(name);
    return found == output.end() ? -999999 : std::stoll(found->second);
}

// The probe prints doubles with 17 significant digits, enough for stod to give back the same
// double, which lets the tests compare some of them exactly.
double real(const ProbeOutput& output, const std::string& name) {
    const auto found = output.find(name);
    return found == output.end() ? -999999.0 : std::stod(found->second);
}

TEST(ClockAtFixedInstants, FieldsAndPackedNumbersFromOneReading) {
    if (!FaketimeReachesBuiltPrograms()) GTEST_SKIP() << kFaketimeOf32BitPrograms;
    ASSERT_STRNE(PCA_FAKETIME, "PCA_FAKETIME-NOTFOUND") << "faketime is not installed";
    for (const Instant& instant : instants()) {
        SCOPED_TRACE(std::string(instant.zone) + " " + instant.faked);
        const ProbeOutput out = run_probe(instant);
        // The probe's own reading shows that faketime held the clock where meant.
        ASSERT_EQ(integer(out, "clock_ns"), intended_clock_ns(instant));

        EXPECT_EQ(integer(out, "wYear"), instant.year);
        EXPECT_EQ(integer(out, "wMonth"), instant.month);
        EXPECT_EQ(integer(out, "wDayOfWeek"), instant.day_of_week);
        EXPECT_EQ(integer(out, "wDay"), instant.day);
        EXPECT_EQ(integer(out, "wHour"), instant.hour);
        EXPECT_EQ(integer(out, "wMinute"), instant.minute);
        EXPECT_EQ(integer(out, "wSecond"), instant.second);
        EXPECT_EQ(integer(out, "wMilliseconds"), instant.millisecond);

        EXPECT_EQ(integer(out, "Get_Number_Date_2"), instant.date);
        EXPECT_EQ(integer(out, "GetSys_SecondTime_2"), instant.second_of_day);
        EXPECT_EQ(integer(out, "GetNumTime_Second_2"), instant.hhmmss);
        EXPECT_EQ(integer(out, "GetNumTime_MillSec_2"), instant.hhmmssmmm);
        EXPECT_EQ(integer(out, "GetDay_Of_Week_2"), instant.day_of_week);
        // The rows cross month ends both ways: 2024-02-28 leads to 20240229, but 2100-02-28 to
        // 21000301, as 2100 is no leap year.
        EXPECT_EQ(integer(out, "Get_Number_Date_Next_2"), instant.next_date);
    }
}

TEST(ClockAtFixedInstants, NowTimeInSecondsUnlessFlagIsOne) {
    if (!FaketimeReachesBuiltPrograms()) GTEST_SKIP() << kFaketimeOf32BitPrograms;
    ASSERT_STRNE(PCA_FAKETIME, "PCA_FAKETIME-NOTFOUND") << "faketime is not installed";
    for (const Instant& instant : instants()) {
        SCOPED_TRACE(std::string(instant.zone) + " " + instant.faked);
        const ProbeOutput out = run_probe(instant);
        const double expected_seconds = static_cast<double>(intended_clock_ns(instant)) / 1e9;
        const double seconds = real(out, "GetNowTime_0");
        // Near 4.1e9 neighbouring doubles lie about 4.8e-7 apart, so a microsecond allows for
        // rounding and little more.
        EXPECT_NEAR(seconds, expected_seconds, 1e-6);
        // Exact equality holds across separate calls because the probe's clock stands still
        // between them.
        EXPECT_EQ(real(out, "GetNowTime_2"), seconds);
        EXPECT_EQ(real(out, "GetNowTime_255"), seconds);
        // Milliseconds are scaled from the seconds, fraction kept.
        EXPECT_EQ(real(out, "GetNowTime_1"), seconds * 1000.0);
        EXPECT_NEAR(real(out, "GetNowTime_1"), expected_seconds * 1000.0, 1e-3);
    }
}

// ---------------------------------------------------------------------------
// In this process, at the real time.
// ---------------------------------------------------------------------------

double system_clock_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The order of the four readings is the test: both library values must fall between the outer two,
// give or take rounding. It relies on the clock not being set back meanwhile.
TEST(ClockNow, NowTimeLiesBetweenTwoReadingsOfTheSystemClock) {
    const double before = system_clock_seconds();
    const double seconds = GetNowTime(0);
    const double milliseconds = GetNowTime(1);
    const double after = system_clock_seconds();
    EXPECT_GE(seconds, before - 1e-6);
    EXPECT_LE(seconds, after + 1e-6);
    EXPECT_GE(milliseconds, before * 1000.0 - 1e-3);
    EXPECT_LE(milliseconds, after * 1000.0 + 1e-3);
}

// Many threads at once (a data race shows under ThreadSanitizer).
TEST(ClockNow, LocalTimeFromManyThreadsAtOnce) {
    if (UnderEmulation()) GTEST_SKIP() << kThreadsUnderEmulation;
    std::vector<std::thread> threads;
    // One counter per thread, all made before the first thread starts; the vector is not resized
    // afterwards, so the captured references stay valid and no two threads write the same element.
    std::vector<int> bad_records(8, 0);
    for (int& bad : bad_records) {
        threads.emplace_back([&bad] {
            for (int round = 0; round < 200; ++round) {
                SYSTEMTIME now{};
                GetLocalTime(&now);
                // The fields are unsigned, so those that may be 0 need only an upper bound. A
                // second of 60 leaves room for a leap second.
                const bool in_range = now.wYear >= 2024 && now.wMonth >= 1 && now.wMonth <= 12 &&
                                      now.wDay >= 1 && now.wDay <= 31 && now.wDayOfWeek <= 6 &&
                                      now.wHour <= 23 && now.wMinute <= 59 && now.wSecond <= 60 &&
                                      now.wMilliseconds <= 999;
                bad += in_range ? 0 : 1;
                const int hhmmssmmm = GetNumTime_MillSec_2();
                // Even 23:59:60.999 packs to 235960999, below the bound.
                bad += (hhmmssmmm >= 0 && hhmmssmmm < 236000000) ? 0 : 1;
            }
        });
    }
    // The counters may be read only after every thread has been joined.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(bad_records, std::vector<int>(8, 0));
}

}  // namespace
