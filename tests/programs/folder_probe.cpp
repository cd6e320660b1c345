// Prints three lines: what /proc/self/exe reads as (or "<unreadable>"), then
// GetFolder_AppEXE_2() and GetFolder_Module_2() of the library it is linked with.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "public_common.h"

int main() {
    char link[4096];
    const ssize_t count = readlink("/proc/self/exe", link, sizeof link);
    const std::string exe = count < 0 ? "<unreadable>" : std::string(link, count);
    std::printf("%s\n%s\n%s\n", exe.c_str(), GetFolder_AppEXE_2().c_str(),
                GetFolder_Module_2().c_str());
    // Leave without exit handlers: a leak checker that runs at exit needs /proc,
    // which one test hides from this program.
    std::fflush(stdout);
    _exit(0);
}
