// commonapi: tells operators what Public.CommonAPI.Linux sees. Every answer comes
// from the library's own calls; the tool only reads its arguments and its input
// and prints what the library returns. This file finds the command the words
// name and runs it, or prints the help asked for.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "cpu_level.h"
#include "escape.h"
#include "output.h"
#include "public_common.h"

namespace commonapi {
namespace {

// A name without a space makes find return npos, and substr then returns the whole name: "a b"
// gives "a", while "a" gives "a". A one-word command therefore counts as its own group, which
// is_group has to rule out.
std::string group_of(const Command& command) {
    return command.name.substr(0, command.name.find(' '));
}

void print_synopsis(const Command& command) {
    std::string line = "  " + command.name;
    if (!command.synopsis.empty()) line += " " + command.synopsis;
    print_line(line);
    print_line("      " + command.summary);
}

void print_tool_help() {
    print_line(
        "Usage: commonapi COMMAND [ARGUMENT...]\n"
        "       commonapi [COMMAND] --help\n"
        "       commonapi --version\n");
    // fputs adds no newline of its own, so the help text has to bring its line ends with it.
    std::fputs(kToolHelp, stdout);
    print_line("\nCommands:");
    for (const Command& command : commands()) print_synopsis(command);
}

void print_group_help(const std::string& group) {
    print_line("Usage: commonapi " + group + " COMMAND [ARGUMENT...]\n");
    if (group == "key") {
        std::fputs(kKeyHelp, stdout);
        print_line("Each builder also answers to the name of its function.\n");
    }
    print_line("Commands (each with --help):");
    for (const Command& command : commands()) {
        if (group_of(command) == group) print_synopsis(command);
    }
}

void print_command_help(const Command& command) {
    std::string usage = "Usage: commonapi " + command.name;
    if (!command.synopsis.empty()) usage += " " + command.synopsis;
    print_line(usage);
    // The alias replaces only the second word of the name; the group stays in front, as
    // find_command requires.
    if (!command.alias.empty()) {
        print_line("   or: commonapi " + group_of(command) + " " + command.alias + " " +
                   command.synopsis);
    }
    print_line("");
    std::fputs(command.help.c_str(), stdout);
}

// The length test leaves out one-word commands, whose group_of equals their full name. Without it
// such a command would pass for a group that has commands below it.
bool is_group(const std::string& word) {
    return std::any_of(commands().begin(), commands().end(), [&word](const Command& command) {
        return command.name.size() > word.size() && group_of(command) == word;
    });
}

// The command named by the first words, and how many words name it.
const Command* find_command(const std::vector<std::string>& words, std::size_t& name_words) {
    // words must not be empty; dispatch checks that first. The first match in table order wins,
    // and name_words is left untouched when nothing matches.
    for (const Command& command : commands()) {
        // This also accepts a two-word name passed as one shell argument: 'a b' in quotes matches
        // here and counts as one word.
        if (command.name == words[0]) {
            name_words = 1;
            return &command;
        }
        // The group must match as well, since the alias is compared with the second word alone and
        // would otherwise answer under another group.
        if (words.size() >= 2 && group_of(command) == words[0] &&
            (command.name == words[0] + " " + words[1] ||
             (!command.alias.empty() && command.alias == words[1]))) {
            name_words = 2;
            return &command;
        }
    }
    return nullptr;
}

// An empty context stands for the tool itself, so the hint points to 'commonapi --help' instead of
// the help of one command or group.
void usage_error(const std::string& context, const std::string& message) {
    const std::string prefix = context.empty() ? "commonapi" : "commonapi " + context;
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", prefix.c_str(),
                 escape_controls(message).c_str(), escape_controls(prefix).c_str());
}

bool is_help(const std::string& word) { return word == "--help" || word == "-h"; }

int run_command(const Command& command, const std::vector<std::string>& words) {
    try {
        const Arguments args(words, command.options);
        // Help is answered before the handler runs, so asking for it never starts the command's
        // work.
        if (args.help_requested()) {
            print_command_help(command);
            return kExitOk;
        }
        return command.run(args);
    } catch (const UsageError& error) {
        // Handlers are tried in order, so this one has to stay ahead of the general one to keep
        // its own exit status and the hint at the help.
        usage_error(command.name, error.what());
        return kExitUsage;
    } catch (const std::exception& error) {
        // InputError, Failure, and what the library lets through (a directory
        // that cannot be created, no GBK converter, memory exhausted).
        complain(command.name, error.what());
        return kExitFailure;
    }
}

int dispatch(const std::vector<std::string>& words) {
    if (words.empty()) {
        usage_error("", "missing command");
        return kExitUsage;
    }
    if (is_help(words[0])) {
        print_tool_help();
        return kExitOk;
    }
    if (words[0] == "--version") {
        // The macros are joined to the text at compile time, so they must expand to string
        // literals.
        print_line("commonapi " PCA_VERSION);
        print_line("library: libPublic.CommonAPI.Linux.so." PCA_SOVERSION ", loaded from " +
                   GetFolder_Module_2());
        // The library's choice, made the same way in this process: the widest level
        // that the CPU runs and the system's tunables leave.
        print_line(std::string("simd: ") + cpu_level::level_name(cpu_level::chosen_level()));
        return kExitOk;
    }
    std::size_t name_words = 0;
    if (const Command* command = find_command(words, name_words)) {
        // Only the words after the name are passed on: with name_words 2, "a b c d" leaves {"c",
        // "d"}.
        return run_command(*command,
                           std::vector<std::string>(words.begin() + name_words, words.end()));
    }
    if (!is_group(words[0])) {
        usage_error("", "unknown command " + quoted(words[0]));
        return kExitUsage;
    }
    if (words.size() >= 2 && is_help(words[1])) {
        print_group_help(words[0]);
        return kExitOk;
    }
    // A bare group lacks a command; otherwise its second word is the unknown one. words[1] is read
    // only when it exists.
    usage_error(words[0],
                words.size() < 2 ? "missing command" : "unknown command " + quoted(words[1]));
    return kExitUsage;
}

}  // namespace
}  // namespace commonapi

int main(int argc, char** argv) {
    // Starting from failure gives an exception that escapes dispatch the right exit status, while
    // the output check below still runs.
    int status = commonapi::kExitFailure;
    try {
        status = commonapi::dispatch(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "commonapi: %s\n", commonapi::escape_controls(error.what()).c_str());
    }
    // Output is buffered, so a full disk may show only at this flush; ferror also catches a write
    // that failed earlier. Either one replaces the command's status, so truncated output is not
    // reported as success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "commonapi: cannot write standard output: %s\n", std::strerror(errno));
        return commonapi::kExitFailure;
    }
    return status;
}
