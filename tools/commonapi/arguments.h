// Argument handling of the commonapi tool: options and positional arguments of
// one command, and strict number parsing.
#ifndef COMMONAPI_ARGUMENTS_H
#define COMMONAPI_ARGUMENTS_H

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace commonapi {

// A bad command line. The message names the bad argument; it is shown as one line.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The options a command accepts: flags stand alone, valued options take the next
// word (or the text after "=") as their value.
struct OptionNames {
    std::vector<std::string> flags;
    std::vector<std::string> valued;
};

// The words after a command's name, sorted into options and positional words.
// "--" ends the options; "-" and words such as "-12" (a minus and a digit) are
// positional, so negative numbers need no "--".
class Arguments {
  public:
    // Throws UsageError for an unknown option, a valued option without its value
    // or an option given twice, unless --help (or -h) is among the options.
    Arguments(const std::vector<std::string>& words, const OptionNames& known);

    bool help_requested() const { return help_; }
    bool has(const std::string& flag) const { return options_.count(flag) != 0; }
    std::optional<std::string> value(const std::string& option) const;
    const std::vector<std::string>& positional() const { return positional_; }

    // Throws UsageError naming the first missing or the first extra positional
    // word; `names` lists them all, the last `optional` of them may be left out.
    void expect(const std::vector<std::string>& names, std::size_t optional = 0) const;

  private:
    bool help_ = false;
    std::map<std::string, std::string> options_;
    std::vector<std::string> positional_;
};

// The whole of text as a decimal int (an optional minus, digits only); throws
// UsageError naming `what` for anything else or for a number outside int.
int parse_int(const std::string& text, const std::string& what);

// The whole of text as a double (decimal or exponent form, inf, nan; the point is
// always "."); throws UsageError naming `what` for anything else.
double parse_double(const std::string& text, const std::string& what);

}  // namespace commonapi

#endif  // COMMONAPI_ARGUMENTS_H
