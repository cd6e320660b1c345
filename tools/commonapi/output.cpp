/*
 * Sends results to standard output byte for byte, reporting failure to the caller, and diagnostics
 * to standard error.
 */
#include "output.h"

#include <cstdio>

#include "escape.h"

namespace commonapi {

bool write_out(std::string_view bytes) {
    // For empty bytes the counts match, 0 == 0, so only the stream's sticky error flag can report
    // an earlier failure.
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
           std::ferror(stdout) == 0;
}

bool print_line(std::string_view text) { return write_out(text) && write_out("\n"); }

void complain(std::string_view command, const std::string& message) {
    // The precision bounds command, since a string_view need not end in a null.
    std::fprintf(stderr, "commonapi %.*s: %s\n", static_cast<int>(command.size()), command.data(),
                 escape_controls(message).c_str());
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace commonapi
