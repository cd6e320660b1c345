#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "calendar_internal.h"
#include "public_common.h"

namespace {

constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

bool fits_int(std::int64_t value) { return value >= kIntMin && value <= kIntMax; }

// A piece read as strtol reads it: blanks, a sign, then digits up to the first
// other byte; no digits read as 0. A value beyond the int range is refused. Read
// with strtoll, whose 64-bit range lies beyond the int range on every
// architecture: a 32-bit long would clamp 4294967296 to LONG_MAX, which on such
// a machine is INT_MAX and would be taken as a fitting piece.
bool read_date_number(const std::string& piece, std::int64_t& value) {
    const long long number = std::strtoll(piece.c_str(), nullptr, 10);
    if (!fits_int(number)) {
        return false;
    }
    value = number;
    return true;
}

}  // namespace

int Get_Number_Date_Next_2() {
    // The clock's 16-bit year keeps tomorrow well inside the int range.
    return static_cast<int>(calendar_internal::next_packed_date(Get_Number_Date_2()));
}

std::string IntData_To_StrDate_2(int date) {
    return Str_Format("%04d-%02d-%02d", date / 10000, date % 10000 / 100, date % 100);
}

int StrDate_To_IntDate_2(std::string text) {
    const std::vector<std::string> pieces = str_split_2(std::move(text), "-");
    if (pieces.size() != 3) {
        return -1;
    }
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    if (!read_date_number(pieces[0], year) || !read_date_number(pieces[1], month) ||
        !read_date_number(pieces[2], day)) {
        return -1;
    }
    const std::int64_t packed = calendar_internal::pack_date(year, month, day);
    return fits_int(packed) ? static_cast<int>(packed) : -1;
}
