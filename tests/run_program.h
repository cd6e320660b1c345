// Runs a program in a child process and collects its standard output, for tests
// of what a process sees of itself or writes to its own stdout.
#ifndef PCA_TESTS_RUN_PROGRAM_H
#define PCA_TESTS_RUN_PROGRAM_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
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

// The emulator that runs this build's programs in a cross build, as words (none in
// a native build). A child is started with posix_spawn, never with fork: under the
// user-mode emulator a forked guest hangs or crashes, a spawned one does not.
inline std::vector<std::string> EmulatorWords() {
    std::vector<std::string> words;
#if defined(PCA_TEST_EMULATOR)
    std::istringstream command(PCA_TEST_EMULATOR);
    for (std::string word; command >> word;) words.push_back(word);
#endif
    return words;
}

inline bool UnderEmulation() { return !EmulatorWords().empty(); }

// Why a test that starts threads is skipped under emulation.
inline constexpr const char* kThreadsUnderEmulation =
    "starts threads, and a guest's thread creation hangs or crashes under this user-mode "
    "emulator; the native and ThreadSanitizer suites run it";

// True when the build machine's faketime can fake the clock of this build's
// programs: it cannot when they are 32-bit programs run natively, which would
// preload a 32-bit libfaketime that the build machine's faketime does not bring.
// Through the emulator the fake clock is the emulator's, which is a 64-bit program.
inline bool FaketimeReachesBuiltPrograms() { return sizeof(void*) == 8 || UnderEmulation(); }

inline constexpr const char* kFaketimeOf32BitPrograms =
    "a natively run 32-bit program would need a 32-bit libfaketime, which the build "
    "machine's faketime does not bring; the 64-bit and the emulated suites run it";

#if defined(PCA_FAKETIME)
// The environment entries that hold a child's clock still at `faked` (a date in
// faketime's format): faketime's library preloaded directly, from where the
// faketime wrapper (PCA_FAKETIME, PREFIX/bin/faketime) takes it, $LIB being the
// loader's library folder of the child's architecture. The wrapper itself is not
// run: it keeps a semaphore in /dev/shm named after its own process id, and one
// left there by a killed run makes a later wrapper of the same id fail to start.
inline std::vector<std::string> FrozenClock(const std::string& faked) {
    const std::string wrapper = PCA_FAKETIME;
    const std::string prefix = wrapper.substr(0, wrapper.rfind("/bin/"));
    return {"LD_PRELOAD=" + prefix + "/$LIB/faketime/libfaketime.so.1", "FAKETIME=" + faked};
}
#endif

// The command that runs one of this build's own programs (argv[0]) with its
// arguments: through the emulator in a cross build. Other programs (iconv,
// faketime, python3) are the build machine's and run as they are.
inline std::vector<std::string> BuiltProgram(std::vector<std::string> argv) {
    std::vector<std::string> command = EmulatorWords();
    command.insert(command.end(), std::make_move_iterator(argv.begin()),
                   std::make_move_iterator(argv.end()));
    return command;
}

// The NUL-ended pointer array that posix_spawn takes, over words that outlive it.
inline std::vector<char*> SpawnArray(const std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (const std::string& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Runs argv[0] with the arguments argv (no shell involved; a name without a slash
// is looked for in PATH), in working_folder when one is given, with the
// environment entries of ChildEnvironment(environment); its stderr stays the
// test's. A program of this build is named through BuiltProgram.
inline ProgramResult RunProgram(const std::vector<std::string>& argv,
                                const std::string& working_folder = {},
                                const std::vector<std::string>& environment = {}) {
    ProgramResult result;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return result;
    }
    const std::vector<std::string> entries = ChildEnvironment(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    if (!working_folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
    }
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0].c_str(), &actions, nullptr,
                                     SpawnArray(argv).data(), SpawnArray(entries).data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (spawned != 0) {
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
