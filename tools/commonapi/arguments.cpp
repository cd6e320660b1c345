/*
 * Splits command-line words into options and positional words, then checks and converts them. The
 * constructor does all the sorting in one pass and throws UsageError for the first mistake found,
 * unless help was asked for. After that, value() looks up what was stored, expect() checks the
 * number of positional words, and the parse functions turn text into numbers, reporting bad input
 * with the same exception type.
 */
#include "arguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

namespace commonapi {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// A lone "-" is too short to be an option and stays positional, while "--" passes and is handled
// by the constructor.
bool looks_like_option(const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return false;
    // A negative number is a positional word.
    return std::isdigit(static_cast<unsigned char>(word[1])) == 0;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

template <typename Number>
bool parse_whole(const std::string& text, Number& number) {
    // from_chars stops at the first character it can't use, so "12x" parses as 12 with stop at the
    // x. Comparing stop with end rejects such text, and empty text fails with an error code.
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return error == std::errc() && stop == end;
}

}  // namespace

Arguments::Arguments(const std::vector<std::string>& words, const OptionNames& known) {
    std::optional<std::string> first_error;
    // Errors are held until the loop ends, so a help word later in the list can still suppress
    // them.
    auto note_error = [&first_error](std::string message) {
        if (!first_error) first_error = std::move(message);
    };
    bool options_ended = false;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        if (options_ended || !looks_like_option(word)) {
            positional_.push_back(word);
            continue;
        }
        if (word == "--") {
            options_ended = true;
            continue;
        }
        if (word == "--help" || word == "-h") {
            help_ = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        // Without an equals sign, find gives npos and substr returns the whole word. "--out=a=b"
        // splits at the first sign into "--out" and "a=b".
        const std::string name = word.substr(0, equals);
        std::optional<std::string> inline_value;
        if (equals != std::string::npos) inline_value = word.substr(equals + 1);

        if (contains(known.flags, name) && !inline_value) {
            if (!options_.emplace(name, std::string()).second) {
                note_error("option " + name + " is given twice");
            }
        } else if (contains(known.valued, name)) {
            if (!inline_value) {
                if (index + 1 == words.size()) {
                    note_error("option " + name + " needs a value");
                    continue;
                }
                // The next word is taken as the value whatever it looks like, even "--" or
                // "--help", and advancing index keeps the loop from reading it again.
                inline_value = words[++index];
            }
            // emplace leaves an existing entry alone, so a repeated option keeps its first value.
            if (!options_.emplace(name, *inline_value).second) {
                note_error("option " + name + " is given twice");
            }
        } else if (contains(known.flags, name)) {
            note_error("option " + name + " takes no value");
        } else {
            note_error("unknown option " + quoted(word));
        }
    }
    if (first_error && !help_) throw UsageError(*first_error);
}

std::optional<std::string> Arguments::value(const std::string& option) const {
    const auto found = options_.find(option);
    if (found == options_.end()) return std::nullopt;
    return found->second;
}

void Arguments::expect(const std::vector<std::string>& names, std::size_t optional) const {
    // The trailing optional names may be absent. Three names with optional 1 require two words;
    // min keeps the unsigned subtraction from wrapping when optional exceeds the count.
    const std::size_t required = names.size() - std::min(optional, names.size());
    if (positional_.size() < required) {
        throw UsageError("missing " + names[positional_.size()]);
    }
    if (positional_.size() > names.size()) {
        throw UsageError("unexpected argument " + quoted(positional_[names.size()]));
    }
}

// Out-of-range values fail like malformed text, and so do a leading plus sign or space.
int parse_int(const std::string& text, const std::string& what) {
    int number = 0;
    if (!parse_whole(text, number)) {
        throw UsageError(what + ": " + quoted(text) +
                         " is not a whole number from -2147483648 to 2147483647");
    }
    return number;
}

double parse_double(const std::string& text, const std::string& what) {
    double number = 0.0;
    if (!parse_whole(text, number)) {
        throw UsageError(what + ": " + quoted(text) + " is not a number");
    }
    return number;
}

}  // namespace commonapi
