/*
 * Checks which folders a program and a library report for themselves, and which directories
 * CreateESDirectory makes out of a file path. The program's folder is seen from outside: a probe
 * executable is copied to a chosen place and run, and the lines it prints are parsed into a
 * report. The library's folder is also asked for in this process, from the linked library and from
 * a second copy loaded with dlopen. The directory tests share a fixture that makes an empty
 * temporary folder the working folder, so relative paths land there. The working folder and the
 * file creation mask belong to the whole process, so tests that change them put them back.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/filesystem/exception.hpp>
#include <boost/system/error_code.hpp>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "public_common.h"
#include "run_program.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// An empty line in the middle is kept and a newline at the end adds no entry: "a\n\nb\n" gives
// "a", "" and "b". A probe that reports an empty folder therefore still yields its full number of
// lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// What the probe program reports about itself.
struct ProbeReport {
    std::string exe_link;  // /proc/self/exe as the probe reads it
    std::string exe_folder;
    std::string module_folder;
};

// A wrong number of lines is recorded as a failure and leaves every field empty, so no line is
// read out of range and the caller's own comparisons still run.
ProbeReport ParseProbe(const ProgramResult& result) {
    EXPECT_EQ(result.exit_code, 0);
    const std::vector<std::string> lines = Lines(result.output);
    EXPECT_EQ(lines.size(), 3u) << result.output;
    ProbeReport report;
    if (lines.size() == 3) {
        report = {lines[0], lines[1], lines[2]};
    }
    return report;
}

// copy_file throws when the target exists, so each call needs an unused path. The mode is then set
// to 0700 whatever the source file had, so that the owner can run the copy.
void CopyProbe(const fs::path& target) {
    fs::create_directories(target.parent_path());
    fs::copy_file(PCA_FOLDER_PROBE, target);
    fs::permissions(target, fs::perms::owner_all);
}

// parent_path drops the last slash, and it is added back because GetFolder_Module_2 ends its
// result with one. The folder of the executable is expected without it.
std::string LibraryFolder() { return fs::path(PCA_LIBRARY_FILE).parent_path().string() + "/"; }

// --- GetFolder_AppEXE_2 ------------------------------------------------------

TEST(GetFolder_AppEXE_2, FolderOfTheProgramCopiedElsewhere) {
    struct Case {
        const char* executable;  // below the temporary folder
        const char* folder;      // expected, below the temporary folder
    };
    const Case cases[] = {
        {"opt/app/bin/server", "/opt/app/bin"},
        {"with space/server", "/with space"},
        // A backslash separates as a slash does, also inside a Linux file name.
        {"bin/back\\slash", "/bin/back"},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        const fs::path executable = temp.path() / c.executable;
        CopyProbe(executable);
        const ProbeReport report = ParseProbe(RunProgram(BuiltProgram({executable.string()})));
        // Confirms first that the kernel reports the very path used here. If the temporary path
        // ran through a symbolic link, the folder comparison below would fail for that reason
        // alone.
        EXPECT_EQ(report.exe_link, executable.string());
        EXPECT_EQ(report.exe_folder, temp.str() + c.folder) << c.executable;
    }
}

// 4095 bytes is the longest path the kernel reports for /proc/self/exe: the
// link fills nearly all of the 4096-byte buffer, which holds no terminating NUL.
TEST(GetFolder_AppEXE_2, LongestReportablePath) {
    TempFolder temp;
    fs::path folder = temp.path();
    const std::string component(200, 'd');
    // Stops while a slash and a file name still fit. With a temporary path of 11 bytes, 20
    // components give 4031 bytes, and the name takes the other 4095 - 4031 - 1 = 63. The name
    // comes out between 11 and 211 bytes long, within the usual limit of 255 for one component.
    while (folder.string().size() + 1 + component.size() + 1 + 10 < 4095) {
        folder /= component;
    }
    const std::size_t name_length = 4095 - folder.string().size() - 1;
    const fs::path executable = folder / std::string(name_length, 'p');
    ASSERT_EQ(executable.string().size(), 4095u);
    CopyProbe(executable);
    // Started as "./" and the file name, so the long path cannot come from the command line and
    // must be the one that the link reports.
    const ProbeReport report =
        ParseProbe(RunProgram(BuiltProgram({"./" + executable.filename().string()}), folder));
    EXPECT_EQ(report.exe_link, executable.string());
    EXPECT_EQ(report.exe_folder, folder.string());
}

// The probe runs as /folder_probe in a root folder of its own (see root_runner).
ProgramResult RunAtRoot(const TempFolder& temp, bool with_proc) {
    const fs::path mount_point = temp.path() / "root";
    fs::create_directory(mount_point);
    std::vector<std::string> argv = {PCA_ROOT_RUNNER, mount_point.string(), PCA_FOLDER_PROBE};
    // With no /proc in the new root the probe cannot read its own link, which is the state that
    // UnreadableLinkGivesEmpty needs.
    if (!with_proc) {
        argv.push_back("--without-proc");
    }
    return RunProgram(argv);
}

// The exit code by which root_runner says that it could not build the new root. The tests skip on
// it, so that a restricted machine is not taken for a wrong result.
constexpr int kNoNamespace = 77;

// Why the root-folder tests are skipped under emulation.
constexpr const char* kRootUnderEmulation =
    "the user-mode emulator answers /proc/self/exe itself, and root_runner cannot start the "
    "probe that it copies into the new root through it";

TEST(GetFolder_AppEXE_2, ProgramInTheRootFolderGivesEmpty) {
    if (UnderEmulation()) GTEST_SKIP() << kRootUnderEmulation;
    TempFolder temp;
    const ProgramResult result = RunAtRoot(temp, true);
    if (result.exit_code == kNoNamespace) {
        GTEST_SKIP() << "no private mount namespace with its own root can be built here (neither "
                        "as root nor in a user namespace; root_runner's reason is above), so no "
                        "program can be run with the root folder as its folder";
    }
    const ProbeReport report = ParseProbe(result);
    EXPECT_EQ(report.exe_link, "/folder_probe");
    // The only slash of "/folder_probe" is its first byte, and the text before it is empty. The
    // result is therefore "" and not "/".
    EXPECT_EQ(report.exe_folder, "");
    // The library keeps its usual path inside the new root, so only the program's folder becomes
    // empty.
    EXPECT_EQ(report.module_folder, LibraryFolder());
}

TEST(GetFolder_AppEXE_2, UnreadableLinkGivesEmpty) {
    if (UnderEmulation()) GTEST_SKIP() << kRootUnderEmulation;
    TempFolder temp;
    const ProgramResult result = RunAtRoot(temp, false);
    if (result.exit_code == kNoNamespace) {
        GTEST_SKIP() << "no private mount namespace with its own root can be built here "
                        "(root_runner's reason is above), so /proc cannot be hidden from a program";
    }
    const ProbeReport report = ParseProbe(result);
    // Proves that the link was really out of reach. Without this check an empty folder could also
    // come from a program in the root folder, as in the test above.
    EXPECT_EQ(report.exe_link, "<unreadable>");
    EXPECT_EQ(report.exe_folder, "");
}

// --- GetFolder_Module_2 ------------------------------------------------------

TEST(GetFolder_Module_2, FolderOfTheLinkedLibraryWithTrailingSlash) {
    EXPECT_EQ(GetFolder_Module_2(), LibraryFolder());
}

using ModuleFolderFunction = std::string (*)();

// The copy's own GetFolder_Module_2, loaded by the name given; null on failure.
class LoadedCopy {
  public:
    // RTLD_NOW resolves the library's functions at once, so a missing one fails here and not at a
    // later call. A constructor cannot use the ASSERT macros, so a failed load is only recorded
    // and the object lives on with a null handle.
    explicit LoadedCopy(const std::string& name) : handle_(dlopen(name.c_str(), RTLD_NOW)) {
        EXPECT_NE(handle_, nullptr) << dlerror();
    }
    ~LoadedCopy() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    // A copied object would close the same handle a second time.
    LoadedCopy(const LoadedCopy&) = delete;
    LoadedCopy& operator=(const LoadedCopy&) = delete;

    // Looks the function up through the handle, which searches the loaded copy first, while a
    // direct call would reach the linked library. The marker texts returned on failure equal no
    // folder that a test expects, so the comparison fails too instead of crashing on a null
    // pointer.
    std::string ModuleFolder() const {
        if (handle_ == nullptr) {
            return "<not loaded>";
        }
        // GetFolder_Module_2[abi:cxx11]()
        const auto function = reinterpret_cast<ModuleFolderFunction>(
            dlsym(handle_, "_Z18GetFolder_Module_2B5cxx11v"));
        EXPECT_NE(function, nullptr);
        return function != nullptr ? function() : "<no symbol>";
    }

  private:
    // Null after a failed load, otherwise owned by this object until its destructor closes it.
    void* handle_;
};

// The copy is a second image of the library beside the one this test links;
// each must name its own file.
TEST(GetFolder_Module_2, CopyLoadedByAbsolutePath) {
    TempFolder temp;
    const fs::path copy = temp.path() / "opt app" / "lib" / "libexample.so";
    fs::create_directories(copy.parent_path());
    fs::copy_file(PCA_LIBRARY_FILE, copy);
    const LoadedCopy loaded(copy.string());
    EXPECT_EQ(loaded.ModuleFolder(), temp.str() + "/opt app/lib/");
    EXPECT_EQ(GetFolder_Module_2(), LibraryFolder());
}

// The loader keeps a relative name as it was given, and so does the result.
TEST(GetFolder_Module_2, CopyLoadedByRelativePath) {
    TempFolder temp;
    fs::create_directories(temp.path() / "lib");
    fs::copy_file(PCA_LIBRARY_FILE, temp.path() / "lib" / "libexample.so");
    const fs::path previous = fs::current_path();
    // Must come before the load: dlopen takes a name with a slash in it as a path and resolves it
    // against the working folder.
    fs::current_path(temp.path());
    {
        // The inner block ends the life of the copy before the working folder is changed back.
        const LoadedCopy loaded("./lib/libexample.so");
        EXPECT_EQ(loaded.ModuleFolder(), "./lib/");
    }
    fs::current_path(previous);
}

// --- CreateESDirectory -------------------------------------------------------

// Runs each test in a fresh empty folder as the working folder.
class CreateESDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(temp_.path());
    }
    // Runs before temp_ is destroyed, so the process has left the folder by then.
    void TearDown() override { fs::current_path(previous_); }

    // Empties the folder, which stays the working folder.
    void Clear() const {
        // Only the entries go. Removing the folder itself would leave the process in a working
        // folder that no longer exists.
        for (const auto& entry : fs::directory_iterator(temp_.path())) {
            fs::remove_all(entry.path());
        }
    }

    // Every entry below the folder, relative, directories marked with a '/'.
    std::set<std::string> Tree() const {
        std::set<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(temp_.path())) {
            const std::string name = fs::relative(entry.path(), temp_.path()).string();
            // The slash tells a directory from a file of the same name, so an entry made with the
            // wrong type shows up as a difference.
            entries.insert(entry.is_directory() ? name + "/" : name);
        }
        return entries;
    }

    TempFolder temp_;
    fs::path previous_;
};

// The text after the last slash is a file name and is never created: "data/out/" makes both
// folders, while "n/.." makes only "n". A path without a slash names no folder and gives false. In
// "./x/../y/z.txt" the folder "x" has to be made before ".." can lead back out of it, so it stays
// behind beside "y".
TEST_F(CreateESDirectoryTest, CreatesTheFoldersBeforeTheLastSlash) {
    struct Case {
        std::string path;
        bool result;
        std::set<std::string> tree;
    };
    const Case cases[] = {
        {"logs/2024/03/run.log", true, {"logs/", "logs/2024/", "logs/2024/03/"}},
        {"run.log", false, {}},
        {"", false, {}},
        {"data/out/", true, {"data/", "data/out/"}},
        {"a//b/c.txt", true, {"a/", "a/b/"}},
        {"./x/../y/z.txt", true, {"x/", "y/"}},
        // "." and ".." are stepped through as mkdir -p does, also where the whole
        // directory part is one of them.
        {"./x.log", true, {}},
        {".//x.log", true, {}},
        {"../x.log", true, {}},
        {"new/./sub/../../old/./f", true, {"new/", "new/sub/", "old/"}},
        {"n/..", true, {"n/"}},
        {"//name", true, {}},  // the folder is the root folder, which exists
    };
    for (const Case& c : cases) {
        // The cases share one working folder, and what an earlier case left would appear in the
        // tree of the next.
        Clear();
        EXPECT_EQ(CreateESDirectory(c.path), c.result) << c.path;
        EXPECT_EQ(Tree(), c.tree) << c.path;
    }
}

TEST_F(CreateESDirectoryTest, AbsolutePathAndRepeatedCall) {
    const std::string path = temp_.str() + "/logs/2024/03/run.log";
    EXPECT_TRUE(CreateESDirectory(path));
    const std::set<std::string> expected = {"logs/", "logs/2024/", "logs/2024/03/"};
    EXPECT_EQ(Tree(), expected);
    // Folders that already exist are no error: the second call returns true and changes nothing.
    EXPECT_TRUE(CreateESDirectory(path));
    EXPECT_EQ(Tree(), expected);
}

// The part before the last slash of "/name" is empty, which is refused, whereas "//name" leaves
// "/" and succeeds. The error is pinned three ways: by its number 22 (EINVAL on Linux), by its
// category, and by the portable condition.
TEST_F(CreateESDirectoryTest, FileInTheRootFolderThrowsInvalidArgument) {
    try {
        CreateESDirectory("/name");
        ADD_FAILURE() << "no exception";
    } catch (const boost::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code().value(), 22);
        EXPECT_EQ(error.code().category(), boost::system::generic_category());
        EXPECT_EQ(error.code(), boost::system::errc::invalid_argument);
    }
    EXPECT_TRUE(Tree().empty());
}

// The error depends on where the file stands in the path. In "plain/run.log" the file itself is
// the folder to be made, so it already exists; in the other cases something is looked up below it,
// so it is not a directory. The exception must name the path at which creation stopped, and the
// file must survive.
TEST_F(CreateESDirectoryTest, ExistingFileInThePathThrows) {
    std::ofstream("plain") << "x";
    struct Case {
        const char* path;
        boost::system::errc::errc_t error;
        const char* failing_path;
    };
    const Case cases[] = {
        {"plain/sub/run.log", boost::system::errc::not_a_directory, "plain/sub"},
        {"plain/run.log", boost::system::errc::file_exists, "plain"},
        {"plain/./run.log", boost::system::errc::not_a_directory, "plain/."},
        {"plain/../run.log", boost::system::errc::not_a_directory, "plain/.."},
    };
    for (const Case& c : cases) {
        try {
            CreateESDirectory(c.path);
            ADD_FAILURE() << c.path << ": no exception";
        } catch (const boost::filesystem::filesystem_error& error) {
            EXPECT_EQ(error.code(), c.error) << c.path << ": " << error.what();
            EXPECT_EQ(error.path1().string(), c.failing_path);
        }
    }
    EXPECT_EQ(Tree(), std::set<std::string>{"plain"});
}

TEST_F(CreateESDirectoryTest, NewFoldersFollowTheFileCreationMask) {
    // A mask of 027 takes write from the group and everything from others, so folders requested
    // with 0777 come out as 0750.
    const mode_t previous = umask(027);
    const bool created = CreateESDirectory("a/b/f");
    // Restored before the assertion, because a failing ASSERT returns from the test at once.
    umask(previous);
    ASSERT_TRUE(created);
    for (const char* folder : {"a", "a/b"}) {
        struct stat status {};
        ASSERT_EQ(stat(folder, &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0750u) << folder;
    }
}

TEST_F(CreateESDirectoryTest, ManyThreadsCreatingTheSameTree) {
    if (UnderEmulation()) GTEST_SKIP() << kThreadsUnderEmulation;
    constexpr int kThreads = 16;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        // A new tree for each round, so that the threads compete for missing folders again and do
        // not just find the last round's.
        const std::string path = "race/" + std::to_string(round) + "/a/b/c/d/e/f/run.log";
        std::atomic<int> waiting{kThreads};
        std::atomic<int> succeeded{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                // Each thread counts itself in and then yields until the count reaches zero, so
                // that all of them enter CreateESDirectory at nearly the same moment.
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                    std::this_thread::yield();
                }
                // An exception that left the thread function would end the whole process, so it is
                // turned into a test failure here.
                try {
                    succeeded.fetch_add(CreateESDirectory(path) ? 1 : 0);
                } catch (const std::exception& error) {
                    ADD_FAILURE() << error.what();
                }
            });
        }
        // The threads hold references to the path and counters of this round, so they must be
        // joined before the loop body ends.
        for (std::thread& thread : threads) {
            thread.join();
        }
        // A thread that loses the race for a folder finds it made by another and must still report
        // success.
        EXPECT_EQ(succeeded.load(), kThreads) << path;
        EXPECT_TRUE(fs::is_directory("race/" + std::to_string(round) + "/a/b/c/d/e/f"));
    }
}

}  // namespace
