// Runs a program in a child process and collects its standard output, for tests
// of what a process sees of itself or writes to its own stdout.
#ifndef PCA_TESTS_RUN_PROGRAM_H
#define PCA_TESTS_RUN_PROGRAM_H

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

struct ProgramResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string output;  // everything written to its stdout
};

// The test's own environment, with the NAME=value entries of overrides in place
// of any of the same names.
inline std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> environment = overrides;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string inherited = *entry;
        const std::string name = inherited.substr(0, inherited.find('=') + 1);  // "NAME="
        const bool overridden = std::any_of(
            overrides.begin(), overrides.end(), [&name](const std::string& replacement) {
                return replacement.compare(0, name.size(), name) == 0;
            });
        if (!overridden) environment.push_back(inherited);
    }
    return environment;
}

// The ASAN_OPTIONS entry for a child run under faketime: its preloaded library
// comes before the AddressSanitizer run-time, which that run-time refuses unless
// told to accept it.
inline std::string AsanOptionsBesideFaketime() {
    const char* own = std::getenv("ASAN_OPTIONS");
    std::string entry = "ASAN_OPTIONS=";
    if (own != nullptr && *own != '\0') entry += std::string(own) + ":";
    return entry + "verify_asan_link_order=0";
}

// Runs argv[0] with the arguments argv (no shell involved; a name without a slash
// is looked for in PATH), in working_folder when one is given, with the
// environment entries of ChildEnvironment(environment); its stderr stays the
// test's.
inline ProgramResult RunProgram(const std::vector<std::string>& argv,
                                const std::string& working_folder = {},
                                const std::vector<std::string>& environment = {}) {
    ProgramResult result;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return result;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const std::vector<std::string> entries = ChildEnvironment(environment);
    std::vector<char*> envp;
    for (const std::string& entry : entries) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        if (!working_folder.empty() && chdir(working_folder.c_str()) != 0) {
            _exit(126);
        }
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    if (child < 0) {
        close(pipe_ends[0]);
        return result;
    }
    char chunk[65536];
    ssize_t count;
    while ((count = read(pipe_ends[0], chunk, sizeof chunk)) > 0) {
        result.output.append(chunk, static_cast<std::size_t>(count));
    }
    close(pipe_ends[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

#endif  // PCA_TESTS_RUN_PROGRAM_H
