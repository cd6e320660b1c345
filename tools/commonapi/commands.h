// The command table of the commonapi tool: each command's name, synopsis and
// help text, with the handler that runs it.
#ifndef COMMONAPI_COMMANDS_H
#define COMMONAPI_COMMANDS_H

#include <string>
#include <vector>

#include "arguments.h"
#include "handlers.h"

namespace commonapi {

struct Command {
    std::string name;      // the words that select it, e.g. "ini get"
    std::string alias;     // a second name, or empty
    std::string synopsis;  // what follows the name
    std::string summary;   // one line for the list of commands
    std::string help;      // what it prints and which call of the library answers
    OptionNames options;
    Handler run;
};

// Every command, in the order of the tool's help.
const std::vector<Command>& commands();

// What `commonapi --help` says before the list of commands.
extern const char* const kToolHelp;

// What `commonapi key --help` says before the list of the key builders.
extern const char* const kKeyHelp;

}  // namespace commonapi

#endif  // COMMONAPI_COMMANDS_H
