#include <dlfcn.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <string>
#include <string_view>

#include "public_common.h"

namespace {

// An address that lies in this library's own image whatever the loader binds.
// GetFolder_Module_2 is exported, so a reference to it from inside the library is
// resolved through the global scope: with a second copy of the library loaded
// from another folder (or a program that defines the same function), that
// reference names the other copy and dladdr would report the wrong file.
void ModuleAnchor() {}

// Creates each missing directory of a non-empty path, one component after the
// other as mkdir -p does. The dependency's create_directories fails on a bare "."
// or "..", although such a name already is a directory once the part before it
// is; here those components are only stepped through.
void create_each_directory(const std::string& path) {
    for (std::size_t end = 0; end != std::string::npos;) {
        const std::size_t start = path.find_first_not_of('/', end);
        if (start == std::string::npos) {
            break;
        }
        end = path.find('/', start);
        const std::string_view name = std::string_view(path).substr(start, end - start);
        const boost::filesystem::path prefix(path.substr(0, end));
        // Whatever stands in the way of a component is reported by the creation
        // of the next one, or by the last step below. One that another process
        // creates meanwhile is no failure.
        boost::system::error_code ignored;
        if (name != "." && name != ".." && !boost::filesystem::exists(prefix, ignored)) {
            boost::filesystem::create_directory(prefix);
        }
    }
    // A file where the directory should be: asking to create it throws the
    // reason (file exists, not a directory) to the caller.
    boost::system::error_code ignored;
    if (!boost::filesystem::is_directory(boost::filesystem::path(path), ignored)) {
        boost::filesystem::create_directory(boost::filesystem::path(path));
    }
}

}  // namespace


std::string GetFolder_AppEXE_2() {
    // readlink does not terminate what it stores; only its byte count is used.
    char link[4096];
    const ssize_t count = readlink("/proc/self/exe", link, sizeof link);
    const std::string_view path(link, count > 0 ? static_cast<std::size_t>(count) : 0);
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string_view::npos) {
        return {};
    }
    return std::string(path.substr(0, separator));
}

std::string GetFolder_Module_2() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleAnchor), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    const std::string_view path(info.dli_fname);
    const std::size_t separator = path.rfind('/');
    if (separator == std::string_view::npos) {
        return {};
    }
    return std::string(path.substr(0, separator + 1));
}

bool CreateESDirectory(std::string path) {
    const std::size_t separator = path.rfind('/');
    if (separator == std::string::npos) {
        return false;
    }
    path.resize(separator);
    if (path.empty()) {
        // A file in the root directory names no directory: the dependency rejects
        // the empty name as an invalid argument, and that reaches the caller.
        boost::filesystem::create_directories(boost::filesystem::path(path));
        return true;
    }
    boost::system::error_code ignored;
    if (!boost::filesystem::is_directory(boost::filesystem::path(path), ignored)) {
        create_each_directory(path);
    }
    return true;
}
