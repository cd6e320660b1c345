// A caller of the installed library: one call of each header, checked, and the
// folder the library was loaded from, so that a build can be seen to use the
// installed tree. Exits 1 if a result is not the one documented.
#include <cstdint>
#include <cstdio>
#include <string>

#include "ConvertUTF.h"
#include "public_common.h"

namespace {

bool expect(const char* what, const std::string& actual, const std::string& wanted) {
    if (actual == wanted) return true;
    std::fprintf(stderr, "consumer: %s gave \"%s\", not \"%s\"\n", what, actual.c_str(),
                 wanted.c_str());
    return false;
}

// UTF-8 "中" (U+4E2D) to UTF-16 through the C interface.
bool utf16_round() {
    const uint8_t text[] = {0xE4, 0xB8, 0xAD};
    const uint8_t* source = text;
    uint16_t units[2] = {0, 0};
    uint16_t* target = units;
    const UtfConvStatus status =
        ConvertUTF8toUTF16(&source, text + sizeof text, &target, units + 2, utfStrict);
    if (status == utfConvOk && target == units + 1 && units[0] == 0x4E2D) return true;
    std::fprintf(stderr, "consumer: ConvertUTF8toUTF16 gave status %d\n", status);
    return false;
}

}  // namespace

int main() {
    bool ok = expect("Make_Track_TrainNum_2", Make_Track_TrainNum_2(3, 1024), "3_1024");
    ok = expect("GBK2UTF8", GBK2UTF8("\xD6\xD0\xCE\xC4"), "\xE4\xB8\xAD\xE6\x96\x87") && ok;
    ok = utf16_round() && ok;
    std::printf("library folder: %s\n", GetFolder_Module_2().c_str());
    std::printf("%s\n", ok ? "consumer: all results as documented" : "consumer: FAILED");
    return ok ? 0 : 1;
}
