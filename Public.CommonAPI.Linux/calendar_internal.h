// Date arithmetic behind the calendar functions, apart from the clock so that any
// date can be checked. Not installed and nothing here is exported: everything has
// internal linkage.
#ifndef PUBLIC_COMMONAPI_LINUX_CALENDAR_INTERNAL_H
#define PUBLIC_COMMONAPI_LINUX_CALENDAR_INTERNAL_H

#include <cstdint>

namespace calendar_internal {
namespace {

// A packed date, yyyymmdd, in 64 bits so that no year can overflow it.
using PackedDate = std::int64_t;

inline bool is_leap_year(PackedDate year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

inline PackedDate pack_date(PackedDate year, PackedDate month, PackedDate day) {
    return year * 10000 + month * 100 + day;
}

// The date after `date`. Remainders keep the sign of the date, as C++ division
// does. The last day of each month rolls over; any other day, day 0 included,
// simply counts on, since the clock gives nothing else but real dates and, when
// its local-time conversion fails, 1900-01-00.
inline PackedDate next_packed_date(PackedDate date) {
    const PackedDate year = date / 10000;
    const PackedDate month = date % 10000 / 100;
    const PackedDate day = date % 100;
    switch (month) {
        case 4:
        case 6:
        case 9:
        case 11:
            if (day == 30) {
                return pack_date(year, month + 1, 1);
            }
            break;
        case 12:
            if (day == 31) {
                return pack_date(year + 1, 1, 1);
            }
            break;
        case 1:
        case 3:
        case 5:
        case 7:
        case 8:
        case 10:
            if (day == 31) {
                return pack_date(year, month + 1, 1);
            }
            break;
        case 2:
            if (day == 28) {
                return is_leap_year(year) ? pack_date(year, 2, 29) : pack_date(year, 3, 1);
            }
            if (day == 29) {
                return pack_date(year, 3, 1);
            }
            break;
        default:
            break;
    }
    return pack_date(year, month, day + 1);
}

}  // namespace
}  // namespace calendar_internal

#endif  // PUBLIC_COMMONAPI_LINUX_CALENDAR_INTERNAL_H
