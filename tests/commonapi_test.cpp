// The commonapi tool, run as a separate process: output, exit status and the
// one-line messages of every command, bad arguments and unreadable files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cpu_level.h"
#include "public_common.h"
#include "run_program.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// What one run of the tool left behind. Tests compare whole outputs, so both streams are kept as
// raw bytes and apart from each other.
struct Result {
    int status;  // the exit status, or -1 when the tool did not exit by itself
    std::string out;
    std::string err;
};

// Binary mode and stream-buffer iterators keep NULs, CRs and white space as they are. A file that
// cannot be opened reads as an empty string, with no error of its own.
std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Counts line feeds, so a last line without one is not counted. Expecting 1 for a message
// therefore also checks that the message ends its line.
size_t count_lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Runs the built tool in a child process for each check. Google Test makes a new fixture object
// per test, so each test has its own temporary folder; runs within one test share the names stdin,
// stdout and stderr there and overwrite them, which is why run() hands back contents and not
// paths.
class CommonApiTool : public ::testing::Test {
  protected:
    // Runs commonapi with args, the input on its standard input and its output
    // in files (nothing can block). `launcher` runs before it, `out_path`
    // replaces the file of standard output, and `environment_entries` add to or
    // replace those of its environment (a frozen clock).
    Result run(const std::vector<std::string>& args, const std::string& input = {},
               const std::vector<std::string>& launcher = {}, const std::string& out_path = {},
               const std::vector<std::string>& environment_entries = {}) const {
        // The input is complete on disk before the child starts, so a long input cannot deadlock
        // against a long output as two pipes could.
        const fs::path in = folder_.write("stdin", input), out = dir_ / "stdout",
                       err = dir_ / "stderr";
        const std::string stdout_path = out_path.empty() ? out.string() : out_path;

        // The launcher's words come first and the tool follows as their arguments; with no
        // launcher, the tool's own first word is argv[0].
        std::vector<std::string> words = launcher;
        const std::vector<std::string> tool = BuiltProgram({PCA_COMMONAPI});
        words.insert(words.end(), tool.begin(), tool.end());
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv holds pointers into these strings, so words must not be changed or destroyed before
        // the spawn call. The closing null pointer marks the end of the list.
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);

        // A fixed zone for the clock commands, whose clock may be frozen.
        std::vector<std::string> overrides = {"TZ=UTC", AsanOptionsBesideFaketime()};
        // The caller's entries go in after the defaults, so a test can give its own value for a
        // name set here.
        overrides.insert(overrides.end(), environment_entries.begin(), environment_entries.end());
        std::vector<std::string> environment = ChildEnvironment(overrides);
        std::vector<char*> envp;
        // As with argv, these pointers borrow from environment, which has to outlive the spawn.
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in this order and give it descriptors 0, 1 and 2, leaving
        // those of the test process alone. O_TRUNC clears what an earlier run in the same test
        // wrote, so a shorter output cannot keep an old tail.
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = 0;
        // The p variant looks a bare name up in PATH, which the "timeout" launcher needs. The call
        // returns the error number instead of setting errno, so the result itself is checked.
        const int spawned =
            posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
        // Without a child there is nothing to wait for. The -1 then fails the caller's status
        // check as well.
        if (spawned != 0) return {-1, {}, {}};
        int wait_status = 0;
        // The output files are complete only once the child has ended, so this wait has to come
        // before they are read.
        waitpid(pid, &wait_status, 0);
        // The exit code has a meaning only if WIFEXITED holds. A run ended by a signal becomes -1,
        // which equals none of the statuses the tests expect.
        const int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        // A replaced standard output is not read back: /dev/full, for one, supplies zero bytes
        // without end, so reading it would not finish.
        return {status, out_path.empty() ? read_file(out) : std::string(), read_file(err)};
    }

    // Writes a file into the test's folder and returns its path, ready to be passed as an
    // argument.
    std::string profile(const std::string& name, const std::string& text) const {
        return folder_.write(name, text);
    }

    TempFolder folder_;
    // Has to be declared after folder_, because members are initialised in order of declaration
    // and this one is taken from it.
    const fs::path dir_ = folder_.path();
};

// A usage error: status 2, nothing on standard output, and one line on standard
// error that names the bad argument.
void expect_usage_error(const Result& result, const std::string& named) {
    // Status 2 sets a wrong command line apart from 1, a negative answer or a refused date, and 3,
    // a failure to read or write.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(count_lines(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
}

// --- the tool ----------------------------------------------------------------

TEST_F(CommonApiTool, HelpListsEveryCommandAndVersionNamesTheLoadedLibrary) {
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* command :
         {"ini get", "ini lint", "charset sniff", "charset to-utf8", "charset to-gbk", "date today",
          "date tomorrow", "date text", "date number", "time now", "key track-train", "key two-int",
          "mkdirs"}) {
        // The two leading spaces match an entry of the indented command list, so a mention of the
        // command in running text does not count.
        EXPECT_NE(help.out.find(std::string("  ") + command), std::string::npos) << command;
    }

    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the start, so this means "begins with", and the
    // version has to be the whole of the first line.
    EXPECT_EQ(version.out.rfind("commonapi " PCA_VERSION "\n", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("libPublic.CommonAPI.Linux.so.1, loaded from /"), std::string::npos)
        << version.out;
    // The level chosen in the tool's process is the one chosen in this one.
    const std::string simd =
        std::string("\nsimd: ") + cpu_level::level_name(cpu_level::chosen_level()) + "\n";
    // The line feeds on both sides make this a comparison of the whole line, not of a level name
    // that merely begins alike.
    EXPECT_NE(version.out.find(simd), std::string::npos) << version.out;
}

TEST_F(CommonApiTool, EveryCommandHasItsHelp) {
    for (const std::string command :
         {"ini get", "ini lint", "charset sniff", "charset to-utf8", "charset to-gbk", "date today",
          "date tomorrow", "date text", "date number", "time now", "key two-int", "key text-int",
          "key two-text", "key three-int", "key two-int-text", "key track-train",
          "key two-int-text-int", "key text-two-int", "mkdirs"}) {
        // A command of two words must arrive as two arguments: "ini get" becomes ini, get, --help,
        // while "mkdirs" gives just two words in all.
        std::vector<std::string> args;
        std::istringstream words(command);
        for (std::string word; words >> word;) args.push_back(word);
        args.push_back("--help");
        const Result result = run(args);
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_EQ(result.out.rfind("Usage: commonapi " + command, 0), 0u) << result.out;
        // Operators read it: the library's public calls, never its internal namespaces.
        EXPECT_EQ(result.out.find("::"), std::string::npos) << result.out;
    }
    // A group alone also takes --help, and lists its commands with the names of their arguments.
    const Result group = run({"key", "--help"});
    EXPECT_EQ(group.status, 0);
    EXPECT_NE(group.out.find("  key track-train TRACK TRAIN"), std::string::npos) << group.out;
}

TEST_F(CommonApiTool, BadArgumentsAreUsageErrorsNamingThem) {
    // Each row pairs a command line with the part of the message that must name the culprit. No
    // test writes f.ini, yet its rows expect status 2 and not the 3 of a profile that cannot be
    // loaded: arguments have to be judged before the file is opened.
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{}, "missing command"},
        {{"frobnicate"}, "'frobnicate'"},
        {{"ini"}, "missing command"},
        {{"ini", "put"}, "'put'"},
        {{"ini", "get", "f.ini", "net"}, "missing KEY"},
        {{"ini", "get", "f.ini", "net", "port", "extra"}, "'extra'"},
        {{"ini", "get", "f.ini", "net", "port", "--bogus"}, "'--bogus'"},
        {{"ini", "get", "f.ini", "net", "port", "--default"}, "--default needs a value"},
        {{"ini", "get", "f.ini", "net", "port", "--as", "float"}, "'float'"},
        {{"ini", "get", "f.ini", "net", "port", "--as=int", "--as", "int"}, "--as is given twice"},
        {{"ini", "get", "f.ini", "net", "port", "--as", "int", "--default", "12x"}, "'12x'"},
        {{"ini", "get", "f.ini", "net", "port", "--as", "bool", "--default", "true"}, "'true'"},
        {{"ini", "get", "f.ini", "net", "port", "--as", "double", "--default", "1,5"}, "'1,5'"},
        {{"ini", "lint"}, "missing FILE"},
        {{"ini", "lint", "--quiet"}, "missing FILE"},
        {{"ini", "lint", "f.ini", "--bogus"}, "'--bogus'"},
        {{"ini", "lint", "f.ini", "--quiet=yes"}, "--quiet takes no value"},
        {{"ini", "lint", "f.ini", "--format", "xml"}, "'xml'"},
        {{"ini", "lint", "f.ini", "--format"}, "--format needs a value"},
        {{"charset", "sniff", "a.txt", "b.txt"}, "'b.txt'"},
        {{"charset", "sniff", "--all"}, "'--all'"},
        {{"date", "today", "x"}, "'x'"},
        {{"date", "text"}, "missing N"},
        {{"date", "text", "20240209x"}, "'20240209x'"},
        {{"date", "text", " 5"}, "' 5'"},
        {{"date", "text", "2147483648"}, "'2147483648'"},
        {{"time", "now", "--ms=1"}, "--ms takes no value"},
        {{"key", "no-such"}, "'no-such'"},
        {{"key", "track-train", "3"}, "missing TRAIN"},
        {{"key", "track-train", "3", "1e3"}, "TRAIN: '1e3'"},
        {{"key", "track-train", "+3", "4"}, "TRACK: '+3'"},
        {{"key", "three-int", "1", "x", "y"}, "SECOND: 'x'"},
        {{"mkdirs"}, "missing PATH"},
        {{"mkdirs", "run.log"}, "'run.log'"},
    };
    // The trace prints the arguments with a failure, since all rows share the same check.
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.args));
        expect_usage_error(run(test.args), test.named);
    }
}

TEST_F(CommonApiTool, OutputThatCannotBeWrittenIsAFailure) {
    // /dev/full can be opened like any file but fails each write as a full disk does. The key
    // itself is valid, so status 3 can come only from the output.
    const Result result = run({"key", "track-train", "3", "1024"}, {}, {}, "/dev/full");
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("cannot write standard output"), std::string::npos) << result.err;
}

// yes feeds an endless input and standard output is a full disk: each streaming
// command stops at its first failed write. timeout only ends a tool that would
// read on for ever, which then fails the test by its status.
TEST_F(CommonApiTool, StreamingCommandsStopAtTheFirstFailedWrite) {
    // sh takes the first word after its script as $0 and the rest as "$@", so the tool's path and
    // arguments, which run() appends, land there intact. A pipeline has the status of its last
    // command, here the tool. If the time runs out, timeout exits with 124, which is not the
    // expected 3.
    const std::vector<std::string> endless_input = {"timeout", "60", "sh", "-c",
                                                    "yes | exec \"$0\" \"$@\""};
    for (const char* command : {"sniff", "to-utf8", "to-gbk"}) {
        SCOPED_TRACE(command);
        // The empty input given here goes to the launcher; the tool reads the pipe from yes as its
        // "-".
        const Result result = run({"charset", command, "-"}, {}, endless_input, "/dev/full");
        EXPECT_EQ(result.status, 3) << result.err;
        EXPECT_NE(result.err.find("cannot write standard output"), std::string::npos) << result.err;
        EXPECT_EQ(count_lines(result.err), 1u) << result.err;
    }
}

// A file name can hold an escape sequence for the terminal: every message shows
// its control bytes as \xNN, as values are shown.
TEST_F(CommonApiTool, ControlBytesOfFileNamesAreEscapedInMessages) {
    // C0 controls, the C1 control CSI as UTF-8 (C2 9B) and as a lone byte.
    const std::string raw =
        "a\x1B[2J\x07\xC2\x9B"
        "1m\x9B";
    // The doubled backslashes stand for the four visible characters of each escape. The raw name
    // is split into two literals because a hex escape takes in every hex digit that follows: \x9B
    // directly before "1m" would swallow the 1.
    const std::string escaped =
        "a\\x1B[2J\\x07\\xC2\\x9B"
        "1m\\x9B";
    // A regular file under the raw name makes it impossible to create "sub" beneath it, which is
    // what provokes the first mkdirs message below.
    profile(raw, "not a folder");
    const std::string missing = (dir_ / (raw + ".ini")).string();
    struct Case {
        std::vector<std::string> args;
        std::string shown;  // the name as a message must show it
    };
    // Each row makes a different message quote the name: a profile that cannot be loaded, a lint
    // finding, an unreadable input, a directory that cannot be created, and a path that mkdirs
    // refuses for having no directory part.
    const Case cases[] = {
        {{"ini", "get", missing, "s", "k"}, escaped + ".ini'"},
        {{"ini", "lint", missing}, escaped + ".ini:0: unreadable"},
        {{"charset", "sniff", missing}, escaped + ".ini'"},
        {{"mkdirs", (dir_ / raw / "sub" / "f.log").string()}, escaped + "/sub"},
        {{"mkdirs", raw}, "'" + escaped + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result result = run(c.args);
        EXPECT_NE(result.status, 0);
        // Lint findings go to standard output and the other messages to standard error, so both
        // are searched together.
        EXPECT_NE((result.out + result.err).find(c.shown), std::string::npos)
            << result.out << result.err;
        // find_first_of looks for any one of the three bytes, so a single control byte left raw in
        // either stream fails the case.
        EXPECT_EQ((result.out + result.err).find_first_of("\x1B\x07\x9B"), std::string::npos)
            << result.out << result.err;
    }
}

// --- ini get -----------------------------------------------------------------
// --- ini get -----------------------------------------------------------------

TEST_F(CommonApiTool, IniGetPrintsWhatTheReadersReturnAndWhetherItCameFromTheFile) {
    // One profile serves all rows. "Port" is asked for as "port" and [net] as "NET", as names
    // match without regard to case; [-dash] is a section name that looks like an option.
    const std::string file = profile("app.ini",
                                     "[net]\n"
                                     "Port = 8080\n"
                                     "host = train-host\n"
                                     "empty =\n"
                                     "zero = 0\n"
                                     "ratio = 2.5 ; km\n"
                                     "flag = 1\n"
                                     "word = true\n"
                                     "[-dash]\n"
                                     "k = v\n");
    // Status tells where the value came from: 0 from the file, 1 from the default. The text alone
    // cannot: "word = true" read as bool prints "true" with status 1, because the reader does not
    // accept the word and the default 1 is printed as true. "ratio" shows the types apart: as text
    // it is "2.5 ; km", as double 2.5. "--" ends the options, so "-dash" can be given as a
    // section.
    const struct {
        std::vector<std::string> args;  // after FILE
        std::string out;
        int status;
    } cases[] = {
        {{"NET", "port"}, "8080\n", 0},
        {{"net", "host"}, "train-host\n", 0},
        {{"net", "ratio"}, "2.5 ; km\n", 0},
        {{"net", "empty", "--default", "abc"}, "\n", 0},  // found, and empty
        {{"net", "missing"}, "\n", 1},
        {{"net", "missing", "--default", "abc"}, "abc\n", 1},
        {{"nosection", "port", "--default=-x"}, "-x\n", 1},
        {{"--", "-dash", "k"}, "v\n", 0},
        {{"net", "port", "--as", "int"}, "8080\n", 0},
        {{"net", "zero", "--as", "int"}, "0\n", 0},
        {{"net", "host", "--as", "int", "--default", "7"}, "7\n", 1},
        {{"net", "empty", "--as", "int", "--default", "-5"}, "-5\n", 1},
        {{"net", "missing", "--as", "int", "--default", "2147483647"}, "2147483647\n", 1},
        {{"net", "flag", "--as", "bool"}, "true\n", 0},
        {{"net", "zero", "--as", "bool", "--default", "1"}, "false\n", 0},
        {{"net", "word", "--as", "bool", "--default", "1"}, "true\n", 1},
        {{"net", "missing", "--as", "bool"}, "false\n", 1},
        {{"net", "ratio", "--as", "double"}, "2.5\n", 0},
        {{"net", "zero", "--as", "double"}, "0\n", 0},
        {{"net", "host", "--as", "double", "--default", "9.5"}, "9.5\n", 1},
        {{"net", "missing", "--as", "double", "--default", "nan"}, "nan\n", 1},
    };
    for (const auto& test : cases) {
        std::vector<std::string> args = {"ini", "get", file};
        args.insert(args.end(), test.args.begin(), test.args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result result = run(args);
        EXPECT_EQ(result.out, test.out);
        EXPECT_EQ(result.status, test.status);
        // Falling back on the default is an ordinary answer and leaves standard error empty.
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CommonApiTool, IniGetPrintsALongValueWhole) {
    // The value has to come through at its full 3000 bytes, with one line feed added after it.
    const std::string value(3000, 'v');
    const std::string file = profile("long.ini", "[s]\nk=" + value + "\n");
    const Result result = run({"ini", "get", file, "s", "k"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, value + "\n");
}

TEST_F(CommonApiTool, IniGetOpensAProfileNamedInGbkUnderItsUtf8Name) {
    // 车站.ini on disk in UTF-8; GBK programs spell it B3 B5 D5 BE.
    profile("\xE8\xBD\xA6\xE7\xAB\x99.ini", "[station]\nplatforms = 13\n");
    // On disk there is only the UTF-8 name, so opening this GBK spelling succeeds only if the name
    // is converted on the way.
    const std::string gbk_name = (dir_ / "\xB3\xB5\xD5\xBE.ini").string();
    const Result result = run({"ini", "get", gbk_name, "station", "platforms", "--as", "int"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "13\n");
}

TEST_F(CommonApiTool, IniGetReadsStandardInputForDash) {
    // "[line" lacks its closing bracket and so opens no section: host still belongs to [net],
    // where the second row looks it up.
    const std::string text = "[net]\nport = 8080\n[line\nhost = h\n";
    const struct {
        std::vector<std::string> args;  // after "ini get -"
        std::string out;
        int status;
    } cases[] = {
        {{"net", "port", "--as", "int"}, "8080\n", 0},
        {{"net", "host"}, "h\n", 0},  // the unclosed section line is ignored, as by the readers
        {{"net", "missing", "--default", "x"}, "x\n", 1},
    };
    for (const auto& test : cases) {
        std::vector<std::string> args = {"ini", "get", "-"};
        args.insert(args.end(), test.args.begin(), test.args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result result = run(args, text);
        EXPECT_EQ(result.out, test.out);
        EXPECT_EQ(result.status, test.status);
        EXPECT_EQ(result.err, "");
    }
    // Empty input still loads as a profile without keys, so the status is 1 for a missing key, not
    // 3 for a failed load.
    EXPECT_EQ(run({"ini", "get", "-", "net", "port"}, "").status, 1);

    // A file of that name is ./-.
    profile("-", "[net]\nport = 21\n");
    // Standard input offers port 8080 at the same time, so the answer 21 proves that the file was
    // read.
    const Result file = run({"ini", "get", (dir_ / "-").string(), "net", "port"}, text);
    EXPECT_EQ(file.out, "21\n");
    EXPECT_EQ(file.status, 0);
}

TEST_F(CommonApiTool, IniGetOnAProfileThatCannotBeLoadedPrintsTheDefaultAndFails) {
    fs::create_directory(dir_ / "folder.ini");
    // Two ways to fail: a name that does not exist, and one that exists but is a directory.
    for (const fs::path& file : {dir_ / "missing.ini", dir_ / "folder.ini"}) {
        const Result result = run({"ini", "get", file.string(), "net", "port", "--default", "80"});
        // The default is still printed, so a caller that reads only the output gets a value; the
        // status 3 keeps this apart from a key missing in a profile that did load, which gives 1.
        EXPECT_EQ(result.status, 3) << file;
        EXPECT_EQ(result.out, "80\n");
        EXPECT_EQ(count_lines(result.err), 1u) << result.err;
        EXPECT_NE(result.err.find("cannot load the profile '" + file.string() + "'"),
                  std::string::npos)
            << result.err;
    }
}

// --- ini lint ----------------------------------------------------------------

TEST_F(CommonApiTool, IniLintPrintsEachFindingAndExitsOneWhenThereIsAny) {
    const std::string clean = profile("clean.ini", "; fine\n[net]\nport = 80\n");
    const std::string flawed = profile("flawed.ini", "[net]\nport = 80\nport = 81\nhost\n");
    const std::string missing = (dir_ / "missing.ini").string();

    const Result none = run({"ini", "lint", clean});
    EXPECT_EQ(none.status, 0);
    // Joining both streams checks in one comparison that each of them is empty.
    EXPECT_EQ(none.out + none.err, "");

    // Every file in turn, each finding on one line: FILE:LINE: kind: message.
    const Result found = run({"ini", "lint", clean, flawed, missing, dir_.string()});
    EXPECT_EQ(found.status, 1);
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(found.out,
              flawed +
                  ":3: duplicate-key: key 'port' of section 'net' was given before at line 2: "
                  "the readers keep the value of its last line\n" +
                  flawed + ":4: ignored-line: no '=' on this line: the readers ignore it\n" +
                  missing +
                  ":0: unreadable: cannot be opened: No such file or directory; the readers "
                  "never load it\n" +
                  dir_.string() +
                  ":0: not-regular: is a directory, not a regular file: the readers never load "
                  "it\n");

    // With --quiet only the total over all files is printed: the last row is 0 + 2 + 1 = 3. The
    // status follows the same rule as without it.
    const struct {
        std::vector<std::string> files;
        std::string out;
        int status;
    } quiet[] = {
        {{clean}, "0\n", 0},
        {{flawed}, "2\n", 1},
        {{clean, flawed, missing}, "3\n", 1},
    };
    for (const auto& test : quiet) {
        std::vector<std::string> args = {"ini", "lint", "--quiet"};
        args.insert(args.end(), test.files.begin(), test.files.end());
        const Result result = run(args);
        EXPECT_EQ(result.out, test.out) << ::testing::PrintToString(test.files);
        EXPECT_EQ(result.status, test.status);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CommonApiTool, IniLintNeverWaitsOnAFifo) {
    const std::string fifo = (dir_ / "fifo.ini").string();
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. run()
    // sets no time limit of its own, so a tool that opened it that way would hang the test instead
    // of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Result result = run({"ini", "lint", fifo});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, fifo +
                              ":0: not-regular: is a FIFO, not a regular file: the readers "
                              "never load it\n");
}

TEST_F(CommonApiTool, IniLintReadsStandardInputForDash) {
    const Result flawed = run({"ini", "lint", "-"}, "[s]\nk\n");
    EXPECT_EQ(flawed.status, 1);
    // The findings use "-" itself as the file name.
    EXPECT_EQ(flawed.out, "-:2: ignored-line: no '=' on this line: the readers ignore it\n");
    EXPECT_EQ(flawed.err, "");

    const Result clean = run({"ini", "lint", "-"}, "[s]\nk=v\n");
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out + clean.err, "");

    // A file of that name is ./-.
    profile("-", "[s]\nk=\"v\"\n");
    // The clean text on standard input would give status 0, so the finding about the quotes shows
    // that the file was linted.
    const Result file = run({"ini", "lint", (dir_ / "-").string()}, "[s]\nk=v\n");
    EXPECT_EQ(file.status, 1);
    EXPECT_NE(file.out.find(":2: quoted-value: "), std::string::npos) << file.out;
}

// Python's JSON parser reads the output back: every finding of the text output,
// member for member (bytes of a message that are not UTF-8 become U+FFFD in both).
TEST_F(CommonApiTool, IniLintJsonReadsBackAsTheTextFindings) {
    // The script gets the JSON as its first argument and the text output as its second. It
    // rebuilds a text line from each JSON item and prints the number of items if all lines agree,
    // or both versions if not. Its assertions also limit the members an item may have and fix
    // their types; a failed one ends Python with a non-zero exit code.
    const char* const kCompare = R"(import json, sys
data = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))
assert isinstance(data, list), data
lines = []
names = ('file', 'section', 'key')
for item in data:
    assert set(item) <= {'line', 'kind', 'message'} | {n + e for n in names for e in ('', '_bytes')}, item
    assert type(item['line']) is int, item
    assert all(type(v) is str for k, v in item.items() if k != 'line'), item
    # The text output prints the name's own bytes.
    file = bytes.fromhex(item['file_bytes']).decode('utf-8', 'replace') if 'file_bytes' in item else item['file']
    lines.append('%s:%d: %s: %s' % (file, item['line'], item['kind'], item['message']))
text = open(sys.argv[2], 'rb').read().decode('utf-8', 'replace').splitlines()
print(len(lines) if lines == text else 'differ:\n' + '\n'.join(lines) + '\n--\n' + '\n'.join(text))
)";
    // The quote and the backslash in the name, the quoted backslashes in the value and the control
    // byte in the key line are all characters that JSON has to escape.
    const std::string flawed =
        profile("we\"ird\\name.ini", "[net] port=80\npath = \"C:\\rail\\data\"\nkey\x1B\n");
    profile("\xE8\xBD\xA6\xE7\xAB\x99.ini", "[station]\nname\n");  // 车站.ini, named in GBK below
    const std::string xml = "<?xml version=\"1.0\"?>\n<a b=\"c\">\n</a>\n";
    // One kind of source each: a name that needs escapes, a GBK name of a file stored under its
    // UTF-8 name, a missing file, and standard input, which gets the XML.
    const std::vector<std::string> files = {flawed, (dir_ / "\xB3\xB5\xD5\xBE.ini").string(),
                                            (dir_ / "missing.ini").string(), "-"};
    for (const bool all : {false, true}) {
        std::vector<std::string> args = {"ini", "lint"};
        args.insert(args.end(), files.begin(), files.end());
        if (all) args.push_back("--all");
        const Result text = run(args, xml);
        // Added only after the text run, so the two runs differ in nothing but the format.
        args.push_back("--format=json");
        const Result json = run(args, xml);
        EXPECT_EQ(json.status, 1);
        EXPECT_EQ(text.status, 1);
        EXPECT_EQ(json.err, "");
        const fs::path json_file = folder_.write("out.json", json.out),
                       text_file = folder_.write("out.txt", text.out);
        const ProgramResult compared =
            RunProgram({"/usr/bin/python3", "-c", kCompare, json_file, text_file});
        // The exit code catches a failed assertion or JSON that does not parse; the printed count
        // then catches differing lines.
        EXPECT_EQ(compared.exit_code, 0);
        // Six findings, and with --all the XML's three lines as well.
        EXPECT_EQ(compared.output, all ? "9\n" : "6\n") << text.out << json.out;
    }

    const Result clean = run({"ini", "lint", "--format", "json", "-"}, "[s]\nk=v\n");
    EXPECT_EQ(clean.status, 0);
    // No findings still give a complete JSON document, an empty array, where the text format
    // prints nothing at all.
    EXPECT_EQ(clean.out, "[]\n");
    const Result quiet = run({"ini", "lint", "--format", "json", "--quiet", flawed});
    // --quiet takes precedence over the format: a bare count comes out, not JSON.
    EXPECT_EQ(quiet.out, "3\n");
}

// File, section and key names read back by Python's JSON parser, each as the hex
// of its exact bytes (from its _bytes member where there is one) and of its text
// in UTF-8: a GBK file name opened under its UTF-8 name, a name of invalid bytes
// opened as given, a GBK section name, and names of invalid bytes in the file.
TEST_F(CommonApiTool, IniLintJsonGivesTheExactBytesOfNamesThatAreNotUtf8) {
    // For each item the script prints its kind, then name=raw/text for each name present. Without
    // a _bytes member, raw is the UTF-8 of the text, so the two halves are then equal.
    const char* const kNames = R"(import json, sys
for item in json.loads(open(sys.argv[1], 'rb').read().decode('utf-8')):
    fields = []
    for name in ('file', 'section', 'key'):
        if name not in item: continue
        text = item[name].encode('utf-8')
        raw = bytes.fromhex(item[name + '_bytes']) if name + '_bytes' in item else text
        fields.append('%s=%s/%s' % (name, raw.hex(), text.hex()))
    print(item['kind'], ' '.join(fields))
)";
    // The cast matters where char is signed: the byte B3 would otherwise reach the format as a
    // negative int and print as ffffffb3. The buffer holds two digits and the closing NUL.
    const auto hex = [](const std::string& bytes) {
        std::string digits;
        for (const char c : bytes) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(c));
            digits += byte;
        }
        return digits;
    };
    const std::string dir = dir_.string() + "/";
    // Both files repeat a key, so each yields one duplicate-key item that carries all three names.
    profile("\xE8\xBD\xA6\xE7\xAB\x99.ini", "[\xB3\xB5]\nk=1\nk=2\n");  // 车站.ini, [车]
    // FF cannot begin a character in UTF-8 or in GBK, so these names cannot be converted and test
    // the replacement of single bytes.
    profile("\xFF\xFE.ini", "[\xFF\xFEs]\n\xFFkey=1\n\xFFkey=2\n");
    // The first name is the GBK spelling of a file stored in UTF-8, the second is on disk byte for
    // byte, and the third is valid UTF-8 but does not exist.
    const Result json = run({"ini", "lint", "--format=json", dir + "\xB3\xB5\xD5\xBE.ini",
                             dir + "\xFF\xFE.ini", dir + "\xE8\xBD\xA6.ini"});
    EXPECT_EQ(json.status, 1);
    const fs::path json_file = folder_.write("names.json", json.out);
    const ProgramResult names = RunProgram({"/usr/bin/python3", "-c", kNames, json_file});
    EXPECT_EQ(names.exit_code, 0);
    // U+FFFD in UTF-8. Each invalid byte becomes one of these, so FF FE turns into two.
    const std::string replacement = "\xEF\xBF\xBD";
    // For the GBK section the bytes stay b3b5 while the text is the converted e8bda6; for the
    // invalid one the text has replacement characters. The plain key "k" is 6b on both sides.
    EXPECT_EQ(names.output,
              "duplicate-key file=" + hex(dir + "\xB3\xB5\xD5\xBE.ini") + "/" +
                  hex(dir + "\xE8\xBD\xA6\xE7\xAB\x99.ini") + " section=b3b5/e8bda6 key=6b/6b\n" +
                  "duplicate-key file=" + hex(dir + "\xFF\xFE.ini") + "/" +
                  hex(dir + replacement + replacement + ".ini") + " section=fffe73/" +
                  hex(replacement + replacement + "s") + " key=ff6b6579/" +
                  hex(replacement + "key") + "\n" +
                  // A UTF-8 name (车.ini, missing) is its own text, with no bytes member.
                  "unreadable file=" + hex(dir + "\xE8\xBD\xA6.ini") + "/" +
                  hex(dir + "\xE8\xBD\xA6.ini") + "\n")
        << json.out;
}

// The README shows the output of the flawed example; the other examples are clean.
TEST_F(CommonApiTool, IniLintOnTheExamplesGivesWhatTheReadmeShows) {
    const std::string examples = PCA_SOURCE_DIR "/examples/";
    const Result flawed = run({"ini", "lint", examples + "flawed.ini"});
    EXPECT_EQ(flawed.status, 1);
    std::string out = flawed.out;
    // The tool prints the paths as it was given them, but the README shows a run inside the
    // folder. Each pass removes one occurrence of the prefix until none is left.
    for (std::size_t at; (at = out.find(examples)) != std::string::npos;) {
        out.erase(at, examples.size());
    }
    const std::string readme = read_file(PCA_SOURCE_DIR "/README.md");
    // Must match the README to the byte, prompt and line feed included, as the expected output
    // begins right after it.
    const std::string command = "$ commonapi ini lint flawed.ini; echo \"exit $?\"\n";
    const std::size_t begin = readme.find(command);
    // Fatal, because the position is used below for arithmetic that has no meaning with npos.
    ASSERT_NE(begin, std::string::npos) << "the README shows no run on flawed.ini";
    // The echo in the command line reads "exit $?", so the first "exit 1" after it is the printed
    // status, which ends the tool's output.
    const std::size_t end = readme.find("exit 1\n", begin);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(readme.substr(begin + command.size(), end - begin - command.size()), out);

    // The second path is the GBK spelling, so the lint must find that example under its UTF-8
    // name.
    const Result clean = run({"ini", "lint", examples + "\xE7\xBA\xBF\xE8\xB7\xAF.ini",
                              examples + "\xB3\xB5\xD5\xBE.ini"});  // 线路.ini; 车站.ini in GBK
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_EQ(clean.out + clean.err, "");
}

// --- charset -----------------------------------------------------------------

TEST_F(CommonApiTool, CharsetSniffAnswersPerLineOrForTheWholeInput) {
    // The piece with the NUL has its length given, a, NUL, two bytes and a line feed making 5;
    // built from the literal alone, the string would stop at the NUL.
    const std::string input = std::string(
                                  "abc\n"
                                  "\xD6\xD0\xCE\xC4\r\n"  // GBK
                                  "\xE4\xB8\xAD\n"        // UTF-8
                                  "A\xFF"
                                  "B\n"
                                  "\n") +
                              std::string("a\0\xD6\xD0\n", 5) +  // a NUL, then a GBK pair
                              "\xE4\xB8";                        // a cut UTF-8 form, no line end
    // One answer for each of the seven lines. ASCII and the empty line count as UTF-8, and the
    // byte FF makes its line OTHER. The last line, E4 B8, is too short for the UTF-8 form it
    // begins but is a complete GBK pair, hence GBK.
    const std::string per_line = "UTF-8\nGBK\nUTF-8\nOTHER\nUTF-8\nGBK\nGBK\n";
    EXPECT_EQ(run({"charset", "sniff"}, input).out, per_line);
    EXPECT_EQ(run({"charset", "sniff", "-"}, input).out, per_line);
    const std::string file = profile("input.txt", input);
    const Result from_file = run({"charset", "sniff", file});
    EXPECT_EQ(from_file.status, 0);
    EXPECT_EQ(from_file.out, per_line);

    // Taken as a whole, the single FF settles the answer for the same input.
    EXPECT_EQ(run({"charset", "sniff", "--whole", file}).out, "OTHER\n");
    EXPECT_EQ(run({"charset", "sniff", "--whole"}, "abc\n\xD6\xD0\n").out, "GBK\n");
    // The whole of an empty input still gets an answer, while line by line there is no line to
    // answer for, so nothing is printed.
    EXPECT_EQ(run({"charset", "sniff", "--whole"}, "").out, "UTF-8\n");
    EXPECT_EQ(run({"charset", "sniff"}, "").out, "");
}

TEST_F(CommonApiTool, CharsetConversionsGoLineByLineKeepingLineEndsAndNuls) {
    const std::string gbk = "\xD6\xD0\xCE\xC4";           // 中文 in GBK
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文 in UTF-8
    const std::string nul(1, '\0');
    // Four cases in one input: a CR before the line feed, plain ASCII, a line that is UTF-8
    // already and stays as it is, and a line whose two halves around a NUL are both converted. The
    // last line has no line feed, and none may be added.
    const Result to_utf8 = run({"charset", "to-utf8"}, gbk + "\r\n" + "abc\n" + utf8 + "\n" +
                                                           "\xD6\xD0" + nul + "\xCE\xC4\n" + gbk);
    EXPECT_EQ(to_utf8.status, 0);
    EXPECT_EQ(to_utf8.out, utf8 + "\r\n" + "abc\n" + utf8 + "\n" + "\xE4\xB8\xAD" + nul +
                               "\xE6\x96\x87\n" + utf8);

    // The middle line is GBK already, not UTF-8, and passes through unchanged.
    const Result to_gbk = run({"charset", "to-gbk", "-"}, utf8 + "\n" + gbk + "\n" + "abc");
    EXPECT_EQ(to_gbk.status, 0);
    EXPECT_EQ(to_gbk.out, gbk + "\n" + gbk + "\n" + "abc");
}

// Inputs longer than the tool's read chunk (1 MiB): lines and characters across
// its edges, a line longer than it, and the whole-input sniff over parts.
TEST_F(CommonApiTool, CharsetCommandsReadLongInputsInPartsWithTheSameAnswer) {
    const std::size_t chunk = std::size_t{1} << 20;
    const std::string gbk_line = "2024-02-29 track 3 \xC1\xD0\xB3\xB5 \xB5\xBD\xB4\xEF\n";
    const std::string utf8_line = "2024-02-29 track 3 \xE5\x88\x97\xE8\xBD\xA6\n";
    std::string mixed;
    // Every fifth line is UTF-8, so each line has to be judged by itself. Steps 0, 9000 and 18000
    // add a line of more than 1 MiB that ends in a GBK pair, so no single read can hold it whole.
    for (std::size_t i = 0; mixed.size() < 3 * chunk; ++i) {
        mixed += i % 5 == 0 ? utf8_line : gbk_line;
        if (i % 9000 == 0) mixed += std::string(chunk + 17, 'x') + "\xD6\xD0\n";
    }
    mixed += "\xD6";  // a lead byte with no line end
    // The expected result comes from the library, one call per line. Passing c_str() is enough
    // because the mixed text holds no NUL.
    const auto line_by_line = [](const std::string& text, std::string (*convert)(const char*)) {
        std::string out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            out += convert(line.c_str());
            // getline reaches the end of the stream only on a last line without a line feed, so a
            // line feed is added just where the input had one.
            if (!lines.eof()) out += '\n';
        }
        return out;
    };
    const Result to_utf8 = run({"charset", "to-utf8"}, mixed);
    EXPECT_EQ(to_utf8.status, 0);
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not megabytes of
    // text.
    EXPECT_TRUE(to_utf8.out == line_by_line(mixed, GBK2UTF8)) << "to-utf8 differs";
    const Result to_gbk = run({"charset", "to-gbk"}, to_utf8.out);
    EXPECT_EQ(to_gbk.status, 0);
    EXPECT_TRUE(to_gbk.out == line_by_line(to_utf8.out, UTF8_2_GBK)) << "to-gbk differs";

    // The runs of 'a' place the chunk edge inside a character: with chunk - 1 of them the lead
    // byte is the last of the first chunk, with chunk - 2 the edge falls after E4 B8. There the
    // fourth byte decides: AD D6 is a GBK pair, AD FF is not. The lone D6 that ends mixed makes it
    // OTHER, and without that byte it is GBK.
    const struct {
        std::string text;
        std::string coding;
    } wholes[] = {
        {std::string(chunk - 1, 'a') + "\xD6\xD0", "GBK\n"},
        {std::string(chunk - 1, 'a') + "\xE4\xB8\xAD", "UTF-8\n"},
        {std::string(chunk - 2, 'a') + "\xE4\xB8\xAD\xD6", "GBK\n"},
        {std::string(chunk - 2, 'a') + "\xE4\xB8\xAD\xFF", "OTHER\n"},
        {mixed, "OTHER\n"},
        {mixed.substr(0, mixed.size() - 1), "GBK\n"},
    };
    for (const auto& whole : wholes) {
        EXPECT_EQ(run({"charset", "sniff", "--whole"}, whole.text).out, whole.coding)
            << whole.text.size();
    }
}

// --strict: the bytes before the first dropped one are written, standard error
// names its offset, and the exit status is 1; without a drop, the plain output.
TEST_F(CommonApiTool, CharsetStrictStopsAtTheFirstDroppedByte) {
    // Offsets count from the start of the input, not of the line: in the second row "ok" and its
    // line feed take 0 to 2 and the good pair 3 and 4, so the undefined pair is reported at 5. The
    // output ends right before the dropped byte, without a line feed.
    const struct {
        std::string command;
        std::string input;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {"to-utf8", "a\xFF\n", "a", "at byte offset 1: 0xFF", 1},
        {"to-utf8", "ok\n\xD6\xD0\xA2\xA0\n", "ok\n\xE4\xB8\xAD", "at byte offset 5: 0xA2", 1},
        {"to-utf8", "\xE4\xB8\xAD\n\xD6\xD0\xD6", "\xE4\xB8\xAD\n\xE4\xB8\xAD",
         "at byte offset 6: 0xD6", 1},
        {"to-gbk", "\xE4\xB8\xAD\xF0\x9F\x98\x80\n", "\xD6\xD0", "at byte offset 3: 0xF0", 1},
        {"to-gbk", "\xD6\xD0\xFF\n", "\xD6\xD0\xFF\n", "", 0},  // not UTF-8: copied
        {"to-utf8", "\xD6\xD0\n\xE2\x82\xAC\n", "\xE4\xB8\xAD\n\xE2\x82\xAC\n", "", 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.command + " " + ::testing::PrintToString(test.input));
        const Result result = run({"charset", test.command, "--strict"}, test.input);
        EXPECT_EQ(result.status, test.status);
        EXPECT_EQ(result.out, test.out);
        // An empty expectation needs its own branch, because find("") matches in any text and
        // would let an unexpected message through.
        if (test.err.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(count_lines(result.err), 1u) << result.err;
            EXPECT_NE(result.err.find(test.err), std::string::npos) << result.err;
        }
        // Without --strict, the drop is silent.
        EXPECT_EQ(run({"charset", test.command}, test.input).status, 0);
    }
}

TEST_F(CommonApiTool, CharsetOnAFileThatCannotBeReadFails) {
    fs::create_directory(dir_ / "folder");
    for (const char* command : {"sniff", "to-utf8", "to-gbk"}) {
        // The two names can fail at different steps: a missing file cannot be opened, while on
        // Linux a directory can be opened for reading and fails only when it is read.
        for (const char* name : {"missing.txt", "folder"}) {
            const std::string file = (dir_ / name).string();
            const Result result = run({"charset", command, file});
            EXPECT_EQ(result.status, 3) << command << " " << name;
            // Even sniff, which answers for an empty whole input, must print nothing here, so a
            // failure cannot pass for an answer.
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(count_lines(result.err), 1u) << result.err;
            EXPECT_NE(result.err.find("cannot read '" + file + "'"), std::string::npos)
                << result.err;
        }
    }
}

// --- date, time, keys, mkdirs -------------------------------------------------

TEST_F(CommonApiTool, DateAndTimeCommandsPrintTheLibrarysNumbers) {
    if (!FaketimeReachesBuiltPrograms()) GTEST_SKIP() << kFaketimeOf32BitPrograms;
    // Noon in UTC, the zone run() sets: 19781 whole days of 86400 seconds plus 43200 give the
    // 1709121600 expected below.
    const std::vector<std::string> at_leap_day_eve = FrozenClock("2024-02-28 12:00:00");
    // "51231" splits into year 5, month 12 and day 31, and the year is padded to four digits. The
    // last row shows that number reads each part leniently: the leading space, the plus sign and
    // the trailing x are all passed over, while text refuses " 5" as a usage error.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::string out;
    } cases[] = {
        {{"date", "today"}, at_leap_day_eve, "20240228\n"},
        {{"date", "tomorrow"}, at_leap_day_eve, "20240229\n"},
        {{"time", "now"}, at_leap_day_eve, "1709121600\n"},
        {{"time", "now", "--ms"}, at_leap_day_eve, "1709121600000\n"},
        {{"date", "text", "20240209"}, {}, "2024-02-09\n"},
        {{"date", "text", "20240229"}, {}, "2024-02-29\n"},
        {{"date", "text", "20001231"}, {}, "2000-12-31\n"},
        {{"date", "text", "51231"}, {}, "0005-12-31\n"},
        {{"date", "number", "2024-2-9"}, {}, "20240209\n"},
        {{"date", "number", "2000-02-29"}, {}, "20000229\n"},
        {{"date", "number", " 2024-+2-9x"}, {}, "20240209\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.args));
        const Result result = run(test.args, {}, {}, {}, test.environment);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, test.out);
    }
}

// What the library would pack or print without a word is refused: exit 1, nothing
// on standard output, one line naming the input.
TEST_F(CommonApiTool, DateCommandsRejectDatesOffTheCalendar) {
    // The bounds in the messages follow month and year: February has 29 days in 2024 but 28 in
    // 1900, a century year not divisible by 400. 2024*10000 + 1*100 + 129 is 20240229, a real
    // date, so the parts must be checked before packing. 214749-01-01 would pack to 2147490101,
    // above the largest int, 2147483647.
    const struct {
        std::string command;
        std::string date;
        std::string why;
    } cases[] = {
        {"number", "2024-02-30", "the day 30 is not 1 to 29"},
        {"number", "2023-02-29", "the day 29 is not 1 to 28"},
        {"number", "1900-02-29", "the day 29 is not 1 to 28"},
        {"number", "2024-04-31", "the day 31 is not 1 to 30"},
        {"number", "2024-13-01", "the month 13 is not 1 to 12"},
        {"number", "2024-00-10", "the month 0 is not 1 to 12"},
        {"number", "2024-01-00", "the day 0 is not 1 to 31"},
        {"number", "2024-1-129", "the day 129"},  // packs as 20240229
        {"number", "x-y-z", "the month 0"},
        {"number", "2024/02/09", "three numbers split at '-'"},
        {"number", "2024-02", "three numbers split at '-'"},
        {"number", "2024-02-09-01", "three numbers split at '-'"},
        {"number", "214749-01-01", "fits an int"},
        {"text", "20241301", "the month 13 is not 1 to 12"},
        {"text", "20230229", "the day 29 is not 1 to 28"},
        {"text", "20240100", "the day 0 is not 1 to 31"},
        {"text", "0", "the month 0"},
        {"text", "-1", "the month 0"},
        {"text", "-20240209", "the year -2024 is negative"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.command + " " + test.date);
        const Result result = run({"date", test.command, test.date});
        // Status 1, not 2: the argument has the right form for the command, but the date is
        // refused.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(count_lines(result.err), 1u) << result.err;
        EXPECT_NE(result.err.find(test.date), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(test.why), std::string::npos) << result.err;
    }
}

TEST_F(CommonApiTool, KeyCommandsPrintTheBuildersKeys) {
    // Numbers are filled with zeros to five places and longer ones are not cut. A minus sign comes
    // on top of the five digits in two-int, -12 giving -00012, but takes up one of the five places
    // in text-two-int, -2 giving -0002. Texts are set to the right in ten places by two-text and
    // in five by the keys that mix them with two numbers. track-train pads nothing and is also
    // reached by its library name.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"track-train", "3", "1024"}, "3_1024"},
        {{"Make_Track_TrainNum_2", "3", "1024"}, "3_1024"},
        {{"two-int", "-12", "1234567"}, "-00012_1234567"},
        {{"text-int", "K12", "7"}, "K12_00007"},
        {{"two-text", "K12", "T7"}, "       K12_        T7"},
        {{"two-text", "", ""}, std::string(10, ' ') + "_" + std::string(10, ' ')},
        {{"three-int", "1", "22", "333"}, "00001_00022_00333"},
        {{"two-int-text", "1", "22", "K12"}, "00001_00022_  K12"},
        {{"two-int-text-int", "1", "22", "K12", "4"}, "00001_00022_  K12_00004"},
        {{"text-two-int", "K12", "1", "-2"}, "  K12_00001_-0002"},
    };
    for (const auto& test : cases) {
        std::vector<std::string> args = {"key"};
        args.insert(args.end(), test.args.begin(), test.args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result result = run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        // The tool adds the line feed; the padding inside the key, leading spaces included, has to
        // survive.
        EXPECT_EQ(result.out, test.out + "\n");
    }
}

TEST_F(CommonApiTool, MkdirsCreatesTheDirectoriesOfAPathOrFails) {
    const Result created = run({"mkdirs", (dir_ / "logs/2024/03/run.log").string()});
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.out + created.err, "");
    EXPECT_TRUE(fs::is_directory(dir_ / "logs/2024/03"));
    // The last part of the path is taken as a file name: the folders above it are made, the file
    // is not.
    EXPECT_FALSE(fs::exists(dir_ / "logs/2024/03/run.log"));

    // A file stands where a directory is needed, so the step that fails is creating "sub" below
    // it.
    folder_.write("plain", "a file, not a directory");
    const Result blocked = run({"mkdirs", (dir_ / "plain/sub/run.log").string()});
    EXPECT_EQ(blocked.status, 3);
    EXPECT_EQ(count_lines(blocked.err), 1u) << blocked.err;
    // In the tool's words: the directory that failed and why, no library internals.
    EXPECT_EQ(blocked.err, "commonapi mkdirs: cannot create the directory '" +
                               (dir_ / "plain/sub").string() + "': Not a directory\n");

    // With a slash the path passes the argument check that refuses a bare "run.log" with status 2,
    // but no directory is named before the file, so it fails at the work itself with status 3.
    const Result root_file = run({"mkdirs", "/run.log"});
    EXPECT_EQ(root_file.status, 3);
    EXPECT_EQ(root_file.err,
              "commonapi mkdirs: cannot create the directories of '/run.log': Invalid argument\n");
}

}  // namespace
