// mkdirs: CreateESDirectory, with its failures in the tool's own words.
#include <boost/filesystem/exception.hpp>
#include <string>

#include "handlers.h"
#include "output.h"
#include "public_common.h"

namespace commonapi {

// The library lets the filesystem error through; its text names the library's
// internals, so the tool says in its own words which directory failed and why.
int run_mkdirs(const Arguments& args) {
    args.expect({"PATH"});
    const std::string& path = args.positional()[0];
    bool created = false;
    try {
        created = CreateESDirectory(path);
    } catch (const boost::filesystem::filesystem_error& error) {
        const std::string reason = error.code().message();
        if (error.path1().empty()) {  // "/name": the directory part is empty
            throw Failure("cannot create the directories of " + quoted(path) + ": " + reason);
        }
        throw Failure("cannot create the directory " + quoted(error.path1().string()) + ": " +
                      reason);
    }
    if (!created) {
        throw UsageError("PATH " + quoted(path) + " holds no '/': there is no directory to create");
    }
    return kExitOk;
}

}  // namespace commonapi
