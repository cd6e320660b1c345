// What every command of the commonapi tool shares: its exit statuses, the
// failure of the work, and its output and messages.
#ifndef COMMONAPI_OUTPUT_H
#define COMMONAPI_OUTPUT_H

#include <stdexcept>
#include <string>
#include <string_view>

namespace commonapi {

constexpr int kExitOk = 0;
constexpr int kExitDefaultOnly = 1;
constexpr int kExitFindings = 1;
constexpr int kExitRejected = 1;  // a date off the calendar, a byte that --strict refuses
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;

// The work failed (not the command line): a file, a directory, the output.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Writes bytes to standard output; false once the stream has failed (a full
// disk, say), so that a streaming command stops at its first failed write rather
// than reading on through an endless input. main reports the failure.
bool write_out(std::string_view bytes);

bool print_line(std::string_view text);

// "commonapi COMMAND: MESSAGE" on standard error. Messages name files and echo
// arguments: their control bytes are escaped.
void complain(std::string_view command, const std::string& message);

std::string quoted(const std::string& text);

}  // namespace commonapi

#endif  // COMMONAPI_OUTPUT_H
