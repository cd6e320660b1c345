// ini get and ini lint: what the profile readers answer, from one load of the
// file with the readers' own code, and what the linter finds in it.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "escape.h"
#include "gbk_pieces.h"
#include "handlers.h"
#include "input.h"
#include "json.h"
#include "lint.h"
#include "output.h"
#include "profile_load.h"
#include "text.h"

namespace commonapi {
namespace {

// --- ini get -----------------------------------------------------------------

// What the reader returns, and whether it came from the file (not the default).
struct Answer {
    std::string text;
    bool found;
};

// The readers' lookups on one loaded profile: each answers what its reader
// returns, and tells a value of the file from the default by the lookup itself.
// stored is the stored value, or null when the file did not load or holds none.
Answer ini_string(const char* stored, const std::string& fallback) {
    if (stored != nullptr) return {stored, true};
    return {fallback, false};
}

Answer ini_int(const char* stored, int fallback) {
    const std::optional<int> value = profile_internal::integer_setting(stored);
    return {std::to_string(value.value_or(fallback)), value.has_value()};
}

// ReadCfg_Bool: true when the int reader's answer is 1.
Answer ini_bool(const char* stored, int fallback) {
    const std::optional<int> value = profile_internal::integer_setting(stored);
    return {value.value_or(fallback) == 1 ? "true" : "false", value.has_value()};
}

Answer ini_double(const char* stored, double fallback) {
    const std::optional<double> value = profile_internal::double_setting(stored);
    return {double_text(value.value_or(fallback)), value.has_value()};
}

// The readers load a profile by its name, and only a regular file: standard input
// is copied into a temporary file of its own, loaded by name with the readers' own
// code, and removed again.
class StandardInputProfile {
  public:
    StandardInputProfile() {
        const char* folder = std::getenv("TMPDIR");
        path_ = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                "/commonapi-ini-XXXXXX";
        const int descriptor = ::mkstemp(&path_[0]);
        if (descriptor < 0) {
            throw Failure("cannot make a temporary file for standard input: " +
                          std::string(std::strerror(errno)));
        }
        const bool written = write_all(descriptor, Input("-").read_all());
        const int error = errno;
        if (::close(descriptor) != 0 || !written) {
            ::unlink(path_.c_str());
            throw Failure("cannot copy standard input to " + quoted(path_) + ": " +
                          std::strerror(written ? errno : error));
        }
    }
    ~StandardInputProfile() { ::unlink(path_.c_str()); }
    StandardInputProfile(const StandardInputProfile&) = delete;
    StandardInputProfile& operator=(const StandardInputProfile&) = delete;

    const std::string& path() const { return path_; }

  private:
    static bool write_all(int descriptor, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    std::string path_;
};

// --- ini lint ----------------------------------------------------------------

// "-" is standard input, read whole; a read error is its one finding, as an
// unreadable file's is.
lint::Report lint_named(const std::string& file, const lint::Options& options) {
    if (file != "-") return lint::lint_file(file, options);
    try {
        return lint::lint_bytes(Input(file).read_all(), options);
    } catch (const InputError& error) {
        lint::Report report;
        report.findings.push_back({0, lint::Kind::kUnreadable, error.what()});
        return report;
    }
}

std::string finding_text(const std::string& file, const lint::Finding& finding) {
    return escape_controls(file) + ":" + std::to_string(finding.line) + ": " +
           std::string(lint::kind_name(finding.kind)) + ": " + finding.message;
}

// A section or key name in UTF-8 as far as it goes: its strict GBK reading when it
// has one, else its bytes.
std::string name_text(const std::string& name) {
    return gbk_pieces::gbk_file_name_to_utf8(name.c_str()).value_or(name);
}

// file is the name given; opened_as the one the readers open (the UTF-8 form of a
// GBK name, when that file exists), which is the text shown for a name that is
// not UTF-8.
std::string finding_json(const std::string& file, const std::string& opened_as,
                         const lint::Finding& finding) {
    std::string object = "{" + json_name("file", file, opened_as.empty() ? file : opened_as) +
                         ", \"line\": " + std::to_string(finding.line) +
                         ", \"kind\": " + json_string(lint::kind_name(finding.kind));
    if (finding.section) {
        object += ", " + json_name("section", *finding.section, name_text(*finding.section));
    }
    if (finding.key) object += ", " + json_name("key", *finding.key, name_text(*finding.key));
    return object + ", \"message\": " + json_string(finding.message) + "}";
}

}  // namespace

int run_ini_get(const Arguments& args) {
    args.expect({"FILE", "SECTION", "KEY"});
    const std::string& file = args.positional()[0];
    const std::string type = args.value("--as").value_or("string");
    const std::optional<std::string> fallback = args.value("--default");
    if (type != "string" && type != "int" && type != "bool" && type != "double") {
        throw UsageError("--as: " + quoted(type) + " is not one of string, int, bool, double");
    }
    // The default is checked before the file is loaded, as each reader takes it.
    const int integer_fallback =
        type == "int" || type == "bool" ? (fallback ? parse_int(*fallback, "--default") : 0) : 0;
    const double double_fallback =
        type == "double" ? (fallback ? parse_double(*fallback, "--default") : 0.0) : 0.0;

    // "-" is standard input; a file of that name is ./-.
    std::optional<StandardInputProfile> standard_input;
    if (file == "-") standard_input.emplace();
    const profile_internal::LoadedProfile profile(standard_input ? standard_input->path().c_str()
                                                                 : file.c_str());
    const char* stored =
        profile.value(args.positional()[1].c_str(), args.positional()[2].c_str(), nullptr);
    Answer answer;
    if (type == "string") {
        answer = ini_string(stored, fallback.value_or(""));
    } else if (type == "double") {
        answer = ini_double(stored, double_fallback);
    } else {
        answer =
            type == "int" ? ini_int(stored, integer_fallback) : ini_bool(stored, integer_fallback);
    }
    print_line(answer.text);
    if (answer.found) return kExitOk;
    if (profile.loaded()) return kExitDefaultOnly;
    complain("ini get", "cannot load the profile " +
                            (standard_input ? std::string("from standard input") : quoted(file)) +
                            "; the default was printed");
    return kExitFailure;
}

int run_ini_lint(const Arguments& args) {
    if (args.positional().empty()) throw UsageError("missing FILE");
    const std::string format = args.value("--format").value_or("text");
    if (format != "text" && format != "json") {
        throw UsageError("--format: " + quoted(format) + " is not one of text, json");
    }
    const bool json = format == "json", quiet = args.has("--quiet");
    const lint::Options options{args.has("--all")};
    std::size_t count = 0;
    // JSON: one array with an object per line, written as the findings come.
    for (const std::string& file : args.positional()) {
        const lint::Report report = lint_named(file, options);
        if (quiet) {
            count += report.findings.size();
            continue;
        }
        for (const lint::Finding& finding : report.findings) {
            if (!json) {
                print_line(finding_text(file, finding));
            } else {
                write_out((count == 0 ? "[\n" : ",\n") +
                          finding_json(file, report.opened_as, finding));
            }
            ++count;
        }
    }
    if (quiet) {
        print_line(std::to_string(count));
    } else if (json) {
        print_line(count == 0 ? "[]" : "\n]");
    }
    return count == 0 ? kExitOk : kExitFindings;
}

}  // namespace commonapi
