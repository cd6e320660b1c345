// date and time: the calendar and clock calls.
#include <string>

#include "handlers.h"
#include "output.h"
#include "public_common.h"
#include "text.h"

namespace commonapi {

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
    print_line(IntData_To_StrDate_2(parse_int(args.positional()[0], "N")));
    return kExitOk;
}

int run_date_number(const Arguments& args) {
    args.expect({"TEXT"});
    print_line(std::to_string(StrDate_To_IntDate_2(args.positional()[0])));
    return kExitOk;
}

int run_time_now(const Arguments& args) {
    args.expect({});
    print_line(double_text(GetNowTime(args.has("--ms") ? 1 : 0)));
    return kExitOk;
}

}  // namespace commonapi
