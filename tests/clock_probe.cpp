// Prints, one "name value" line each, what the clock functions give at the instant
// this process runs (held still by faketime in clock_test), and the instant itself
// as this program reads it, so that the test can tell that the clock was faked.
#include <time.h>

#include <cstdio>

#include "public_common.h"

int main() {
    // Read through the C library, whose 64-bit time_t reaches past 2038 on a
    // 32-bit target too.
    timespec instant{};
    clock_gettime(CLOCK_REALTIME, &instant);
    const long long clock_ns =
        static_cast<long long>(instant.tv_sec) * 1000000000LL + instant.tv_nsec;
    SYSTEMTIME now{};
    GetLocalTime(&now);

    std::printf("clock_ns %lld\n", clock_ns);
    std::printf("wYear %u\nwMonth %u\nwDayOfWeek %u\nwDay %u\n", now.wYear, now.wMonth,
                now.wDayOfWeek, now.wDay);
    std::printf("wHour %u\nwMinute %u\nwSecond %u\nwMilliseconds %u\n", now.wHour, now.wMinute,
                now.wSecond, now.wMilliseconds);
    std::printf("Get_Number_Date_2 %d\n", Get_Number_Date_2());
    std::printf("GetSys_SecondTime_2 %d\n", GetSys_SecondTime_2());
    std::printf("GetNumTime_Second_2 %d\n", GetNumTime_Second_2());
    std::printf("GetNumTime_MillSec_2 %d\n", GetNumTime_MillSec_2());
    std::printf("GetDay_Of_Week_2 %d\n", GetDay_Of_Week_2());
    std::printf("Get_Number_Date_Next_2 %d\n", Get_Number_Date_Next_2());
    for (const unsigned flag : {0u, 1u, 2u, 255u}) {
        std::printf("GetNowTime_%u %.17g\n", flag, GetNowTime(static_cast<unsigned char>(flag)));
    }
    return 0;
}
