/*
 * Puts one stdio stream, opened by the constructor from a named file or taken from stdin, behind
 * three ways of reading. Lines go through getline and whole input through fread, both using the
 * stream's buffer, while read_some calls read on the descriptor beneath it and so misses bytes
 * already buffered. Read errors end in fail(), which throws with the text of the current errno.
 */
#include "input.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace commonapi {
namespace {

std::string describe(const std::string& name) {
    return name == "-" ? std::string("standard input") : "'" + name + "'";
}

std::FILE* open_for_reading(const std::string& name) {
    if (name == "-") return stdin;
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        throw InputError("cannot read " + describe(name) + ": " + std::strerror(errno));
    }
    return file;
}

}  // namespace

Input::Input(const std::string& name)
    : name_(name),
      file_(open_for_reading(name), Closer{name != "-"}),
      line_buffer_(nullptr, std::free) {
    // A directory opens, but every read of it fails; say so at once.
    struct stat status {};
    if (fstat(fileno(file_.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
        // file_ is already constructed, so a named stream is closed as this leaves.
        throw InputError("cannot read " + describe(name_) + ": " + std::strerror(EISDIR));
    }
}

void Input::fail() const {
    throw InputError("cannot read " + describe(name_) + ": " + std::strerror(errno));
}

bool Input::read_line(std::string& line) {
    // getline may move the buffer, so ownership is given up for the call and the resulting pointer
    // taken back before anything can throw.
    char* buffer = line_buffer_.release();
    // Cleared so that ENOMEM below can only come from this call.
    errno = 0;
    const ssize_t length = getline(&buffer, &line_capacity_, file_.get());
    line_buffer_.reset(buffer);
    if (length < 0) {
        if (std::ferror(file_.get()) != 0) fail();
        if (errno == ENOMEM) throw std::bad_alloc();
        return false;
    }
    // The explicit length keeps NUL bytes.
    line.assign(buffer, static_cast<std::size_t>(length));
    return true;
}

std::string Input::read_all() {
    std::string text;
    char chunk[65536];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file_.get())) > 0) {
        text.append(chunk, count);
    }
    if (std::ferror(file_.get()) != 0) fail();
    return text;
}

std::size_t Input::read_some(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fileno(file_.get()), buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) fail();
    }
}

}  // namespace commonapi
