// Usage: root_runner MOUNT_POINT PROGRAM [--without-proc]
//
// Runs PROGRAM as the file /PROGRAM-NAME of a root folder of its own: in a private
// mount namespace a tmpfs is mounted on MOUNT_POINT (an empty folder), every
// top-level entry of the real root is mirrored into it (directories bound
// recursively, symbolic links copied), PROGRAM is copied to its top and the
// process changes its root to it and runs the copy. The program sees the whole
// system at its usual paths, so it loads and runs exactly as elsewhere; only its
// own folder is the root folder. With --without-proc, /proc is left out, so
// /proc/self/exe cannot be read.
//
// Exits with 77 when this machine does not let it build that root (no mount
// namespace, neither as root nor in a user namespace, or mounts refused inside
// it), with 70 when copying the program fails, otherwise with what the program
// gives. Nothing outside the namespace changes.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kUnsupported = 77;
constexpr int kFailed = 70;

[[noreturn]] void Exit(int code, const std::string& what) {
    std::fprintf(stderr, "root_runner: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(code);
}

[[noreturn]] void Unsupported(const std::string& what) { Exit(kUnsupported, what); }

[[noreturn]] void Fail(const std::string& what) { Exit(kFailed, what); }

bool WriteFile(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// A private mount namespace: directly as root, else inside a user namespace in
// which this user is root.
bool EnterMountNamespace() {
    if (unshare(CLONE_NEWNS) == 0) {
        return true;
    }
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return false;
    }
    return WriteFile("/proc/self/setgroups", "deny") &&
           WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

void MirrorRootEntries(const std::string& new_root, bool with_proc) {
    DIR* root = opendir("/");
    if (root == nullptr) {
        Fail("opendir /");
    }
    while (const dirent* entry = readdir(root)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || (name == "proc" && !with_proc)) {
            continue;
        }
        const std::string source = "/" + name;
        const std::string target = new_root + "/" + name;
        struct stat status {};
        if (lstat(source.c_str(), &status) != 0) {
            continue;
        }
        if (S_ISLNK(status.st_mode)) {
            char link[4096];
            const ssize_t count = readlink(source.c_str(), link, sizeof link);
            if (count < 0 || symlink(std::string(link, count).c_str(), target.c_str()) != 0) {
                Fail("copy link " + source);
            }
        } else if (S_ISDIR(status.st_mode)) {
            if (mkdir(target.c_str(), 0755) != 0 ||
                mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
                Unsupported("bind " + source);
            }
        }
    }
    closedir(root);
}

void CopyProgram(const std::string& source, const std::string& target) {
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (in < 0 || fstat(in, &status) != 0) {
        Fail("open " + source);
    }
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (out < 0) {
        Fail("create " + target);
    }
    off_t offset = 0;
    while (offset < status.st_size) {
        if (sendfile(out, in, &offset, status.st_size - offset) <= 0) {
            Fail("copy " + source);
        }
    }
    close(out);
    close(in);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--without-proc") != 0)) {
        std::fprintf(stderr, "usage: root_runner MOUNT_POINT PROGRAM [--without-proc]\n");
        return 2;
    }
    const std::string new_root = argv[1];
    const std::string program = argv[2];
    const bool with_proc = argc == 3;

    if (!EnterMountNamespace()) {
        Unsupported("no mount namespace");
    }
    // Keep every mount made below out of the namespace this one was copied from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        Unsupported("make / private");
    }
    if (mount("tmpfs", new_root.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        Unsupported("mount tmpfs on " + new_root);
    }
    MirrorRootEntries(new_root, with_proc);
    const std::string name = program.substr(program.find_last_of('/') + 1);
    CopyProgram(program, new_root + "/" + name);
    if (chroot(new_root.c_str()) != 0 || chdir("/") != 0) {
        Unsupported("chroot " + new_root);
    }
    const std::string inside = "/" + name;
    char* const args[] = {const_cast<char*>(inside.c_str()), nullptr};
    execv(inside.c_str(), args);
    Fail("exec " + inside);
}
