// The parent's own program: one call of the library, checked.
#include <cstdio>

#include "public_common.h"

int main() {
    const bool ok = Make_Track_TrainNum_2(3, 1024) == "3_1024";
    std::puts(ok ? "parent_app: the library answers" : "parent_app: wrong key");
    return ok ? 0 : 1;
}
