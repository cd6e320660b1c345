// date and time: the calendar and clock calls. date text and date number answer
// only for dates of the calendar; the library's functions read and write any
// numbers.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "handlers.h"
#include "output.h"
#include "public_common.h"
#include "text.h"

namespace commonapi {
namespace {

bool is_leap_year(long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

long days_in_month(long year, long month) {
    constexpr long kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Why year, month and day are no date of the (Gregorian) calendar, or nothing.
std::optional<std::string> off_calendar(long year, long month, long day) {
    if (year < 0) return "the year " + std::to_string(year) + " is negative";
    if (month < 1 || month > 12) return "the month " + std::to_string(month) + " is not 1 to 12";
    const long days = days_in_month(year, month);
    if (day < 1 || day > days) {
        return "the day " + std::to_string(day) + " is not 1 to " + std::to_string(days) +
               " in month " + std::to_string(month) + " of " + std::to_string(year);
    }
    return std::nullopt;
}

}  // namespace

int run_date_today(const Arguments& args) {
    args.expect({});
    print_line(std::to_string(Get_Number_Date_2()));
    return kExitOk;
}

int run_date_tomorrow(const Arguments& args) {
    args.expect({});
    print_line(std::to_string(Get_Number_Date_Next_2()));
    return kExitOk;
}

int run_date_text(const Arguments& args) {
    args.expect({"N"});
    const int date = parse_int(args.positional()[0], "N");
    if (const auto why = off_calendar(date / 10000, date % 10000 / 100, date % 100)) {
        complain("date text", std::to_string(date) + " is not a date of the calendar: " + *why);
        return kExitRejected;
    }
    print_line(IntData_To_StrDate_2(date));
    return kExitOk;
}

int run_date_number(const Arguments& args) {
    args.expect({"TEXT"});
    const std::string& text = args.positional()[0];
    const int date = StrDate_To_IntDate_2(text);
    // The pieces read as the library reads them, to tell the month and the day apart
    // where the packed number cannot (2024-1-129 packs as 20240229).
    const std::vector<std::string> pieces = str_split_2(text, "-");
    if (date == -1 || pieces.size() != 3) {
        complain("date number", quoted(text) +
                                    " is not a date: it needs three numbers split at '-' "
                                    "whose packed date fits an int");
        return kExitRejected;
    }
    const auto read = [](const std::string& piece) {
        return std::strtol(piece.c_str(), nullptr, 10);
    };
    if (const auto why = off_calendar(read(pieces[0]), read(pieces[1]), read(pieces[2]))) {
        complain("date number", quoted(text) + " is not a date of the calendar: " + *why);
        return kExitRejected;
    }
    print_line(std::to_string(date));
    return kExitOk;
}

int run_time_now(const Arguments& args) {
    args.expect({});
    print_line(double_text(GetNowTime(args.has("--ms") ? 1 : 0)));
    return kExitOk;
}

}  // namespace commonapi
