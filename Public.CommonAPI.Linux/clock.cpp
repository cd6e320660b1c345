#include <time.h>

#include <cstdint>
#include <ctime>

#include "public_common.h"

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr std::int64_t kNanosPerMilli = 1000000;

// One reading of the real-time clock, in nanoseconds since 1970-01-01 00:00:00 UTC,
// read through the C library rather than std::chrono: on a 32-bit
// target built with a 64-bit time_t this call reads past 2038, while the standard
// library there may have been built with a 32-bit one.
std::int64_t clock_nanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

std::int64_t floor_divide(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

SYSTEMTIME local_time_now() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return now;
}

}  // namespace

void GetLocalTime(SYSTEMTIME* record) {
    const std::int64_t nanoseconds = clock_nanoseconds();
    const std::int64_t seconds = floor_divide(nanoseconds, kNanosPerSecond);
    const std::int64_t milliseconds = floor_divide(nanoseconds, kNanosPerMilli) - seconds * 1000;

    // Should the conversion fail, the cleared record is what gets reported.
    std::tm local{};
    const auto whole_seconds = static_cast<std::time_t>(seconds);
    localtime_r(&whole_seconds, &local);

    record->wYear = static_cast<std::uint16_t>(local.tm_year + 1900);
    record->wMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
    record->wDayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    record->wDay = static_cast<std::uint16_t>(local.tm_mday);
    record->wHour = static_cast<std::uint16_t>(local.tm_hour);
    record->wMinute = static_cast<std::uint16_t>(local.tm_min);
    record->wSecond = static_cast<std::uint16_t>(local.tm_sec);
    record->wMilliseconds = static_cast<std::uint16_t>(milliseconds);
}

double GetNowTime(unsigned char flag) {
    const double seconds =
        static_cast<double>(clock_nanoseconds()) / static_cast<double>(kNanosPerSecond);
    // Milliseconds are scaled from the seconds quotient, not from the count.
    return flag == 1 ? seconds * 1000.0 : seconds;
}

// Each packed value comes from one reading, so its fields belong to one instant.
int Get_Number_Date_2() {
    const SYSTEMTIME now = local_time_now();
    return now.wYear * 10000 + now.wMonth * 100 + now.wDay;
}

int GetSys_SecondTime_2() {
    const SYSTEMTIME now = local_time_now();
    return now.wHour * 3600 + now.wMinute * 60 + now.wSecond;
}

int GetNumTime_Second_2() {
    const SYSTEMTIME now = local_time_now();
    return now.wHour * 10000 + now.wMinute * 100 + now.wSecond;
}

int GetNumTime_MillSec_2() {
    const SYSTEMTIME now = local_time_now();
    return now.wHour * 10000000 + now.wMinute * 100000 + now.wSecond * 1000 + now.wMilliseconds;
}

int GetDay_Of_Week_2() { return local_time_now().wDayOfWeek; }
