// Writes through OutDebugString what the debug-output tests ask for:
//   debug_writer message TEXT   one call, OutDebugString("%s", TEXT)
//   debug_writer CASE           one of the fixed cases below
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "public_common.h"

namespace {

// Each thread writes numbered lines of a fixed length; the test checks that no
// line is broken up or mixed with another.
void WriteFromThreads() {
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int line = 0; line < kLines; ++line) {
                OutDebugString("%d:%04d:%0200d\n", t, line, 0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "message" && argc == 3) {
        OutDebugString("%s", argv[2]);
    } else if (mode == "two_calls") {
        OutDebugString("%c", 'a');
        OutDebugString("%c", 'b');
    } else if (mode == "number_percent") {
        OutDebugString("%d%%", 5);
    } else if (mode == "empty_format") {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
        OutDebugString("");
#pragma GCC diagnostic pop
    } else if (mode == "embedded_nul") {
        OutDebugString("ab%ccd", '\0');
    } else if (mode == "unflushed") {
        // Written to fd 1 directly, this overtakes whatever stdio still holds.
        OutDebugString("buffered");
        if (write(STDOUT_FILENO, "direct|", 7) != 7) {
            return 1;
        }
    } else if (mode == "threads") {
        WriteFromThreads();
    } else {
        std::fprintf(stderr, "debug_writer: unknown case\n");
        return 2;
    }
    return 0;
}
