// key: the key builders, their numbers read first, in order, so that the first bad
// one is named.
#include <string>

#include "handlers.h"
#include "output.h"
#include "public_common.h"

namespace commonapi {
namespace {

// Does not check index itself, so each handler calls expect before it. name is the label handed to
// parse_int, spelled as in the handler's expect list.
int number(const Arguments& args, std::size_t index, const char* name) {
    return parse_int(args.positional()[index], name);
}

// Refers to the argument held by args without copying it, so the result must not outlive args.
const std::string& text(const Arguments& args, std::size_t index) {
    return args.positional()[index];
}

int print_key(const std::string& key) {
    print_line(key);
    return kExitOk;
}

}  // namespace

int run_key_two_int(const Arguments& args) {
    args.expect({"FIRST", "SECOND"});
    // Separate statements fix the order: C++ leaves the evaluation order of function arguments
    // open, so parsing inside the call could report SECOND before FIRST when both are bad.
    const int first = number(args, 0, "FIRST");
    const int second = number(args, 1, "SECOND");
    return print_key(Make2IntKey_2(first, second));
}

int run_key_text_int(const Arguments& args) {
    args.expect({"TEXT", "NUMBER"});
    // With a single number there is no order to keep, so it can be parsed inside the call.
    return print_key(MakeCStr_IntKey_2(text(args, 0), number(args, 1, "NUMBER")));
}

int run_key_two_text(const Arguments& args) {
    args.expect({"FIRST", "SECOND"});
    return print_key(Make2StrKey_2(text(args, 0), text(args, 1)));
}

int run_key_three_int(const Arguments& args) {
    args.expect({"FIRST", "SECOND", "THIRD"});
    const int first = number(args, 0, "FIRST");
    const int second = number(args, 1, "SECOND");
    const int third = number(args, 2, "THIRD");
    return print_key(Make3IntKey_2(first, second, third));
}

int run_key_two_int_text(const Arguments& args) {
    args.expect({"FIRST", "SECOND", "TEXT"});
    const int first = number(args, 0, "FIRST");
    const int second = number(args, 1, "SECOND");
    // The text needs no parsing, so it is fetched only once both numbers have passed.
    return print_key(Make2Int1CStrKey_2(first, second, text(args, 2)));
}

int run_key_track_train(const Arguments& args) {
    args.expect({"TRACK", "TRAIN"});
    const int track = number(args, 0, "TRACK");
    const int train = number(args, 1, "TRAIN");
    return print_key(Make_Track_TrainNum_2(track, train));
}

int run_key_two_int_text_int(const Arguments& args) {
    args.expect({"FIRST", "SECOND", "TEXT", "THIRD"});
    const int first = number(args, 0, "FIRST");
    const int second = number(args, 1, "SECOND");
    // THIRD is the third number but the fourth argument, hence index 3; index 2 is TEXT.
    const int third = number(args, 3, "THIRD");
    return print_key(Make2Int_CStr_IntKey_2(first, second, text(args, 2), third));
}

int run_key_text_two_int(const Arguments& args) {
    args.expect({"TEXT", "FIRST", "SECOND"});
    // TEXT takes index 0 here, which moves the numbers to 1 and 2.
    const int first = number(args, 1, "FIRST");
    const int second = number(args, 2, "SECOND");
    return print_key(MakeCStr_Int_IntKey_2(text(args, 0), first, second));
}

}  // namespace commonapi
