// Runs a program in a child process and collects its standard output, for tests
// of what a process sees of itself or writes to its own stdout.
#ifndef PCA_TESTS_RUN_PROGRAM_H
#define PCA_TESTS_RUN_PROGRAM_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct ProgramResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string output;  // everything written to its stdout
};

// Runs argv[0] with the arguments argv (no shell involved), in working_folder
// when one is given; its stderr stays the test's.
inline ProgramResult RunProgram(const std::vector<std::string>& argv,
                                const std::string& working_folder = {}) {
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
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        if (!working_folder.empty() && chdir(working_folder.c_str()) != 0) {
            _exit(126);
        }
        execv(args[0], args.data());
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
