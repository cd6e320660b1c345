#include <dlfcn.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <string_view>

#include "public_common.h"

namespace {

// An address that lies in this library's own image whatever the loader binds.
// GetFolder_Module_2 is exported, so a reference to it from inside the library is
// resolved through the global scope: with a second copy of the library loaded
// from another folder (or a program that defines the same function), that
// reference names the other copy and dladdr would report the wrong file.
void ModuleAnchor() {}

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
    // Existing directories, also ones another process creates meanwhile, count as
    // success; any other failure (an empty name included) throws to the caller.
    boost::filesystem::create_directories(boost::filesystem::path(path));
    return true;
}
