// The commonapi tool's linter against the profile readers, on arbitrary file
// contents. The linter parses the dialect a second time, so the two must agree:
// every entry it calls effective reads exactly so through the readers; every
// spelling of a name found in the file is found by the readers exactly when the
// linter's entries say so; and removing a line it calls ignored (ignored-line,
// unclosed-section) changes no answer of the readers.
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "lint.h"
#include "lint_agreement.h"
#include "temp_folder.h"

namespace {

using commonapi::lint::Finding;
using commonapi::lint::Kind;
using commonapi::lint::Report;
using fuzz_support::check;

// Each reader call loads the file again: enough queries to reach every kind of
// name, few enough for the run to stay quick.
constexpr std::size_t kMostNames = 8;
constexpr std::size_t kMostRemovals = 4;

const std::string& folder_path() {
    static const TempFolder folder;
    static const std::string path = folder.str();
    return path;
}

std::string write_file(const std::string& name, const std::string& bytes) {
    const std::string path = folder_path() + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr, "cannot write the profile file");
    check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(),
          "cannot write the profile file");
    std::fclose(file);
    return path;
}

// A line's bytes in the file, its line end included, as the linter numbers them.
struct LineSpan {
    std::size_t begin, end;
};

// Lines end at LF, CR LF or a lone CR; a UTF-8 byte order mark before the first
// line is no part of it.
std::vector<LineSpan> line_spans(std::string_view bytes) {
    std::size_t at = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    std::vector<LineSpan> lines;
    while (at < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            lines.push_back({at, bytes.size()});
            break;
        }
        end += bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        lines.push_back({at, end});
        at = end;
    }
    return lines;
}

void add_name(std::set<std::string>& names, const std::string& name) {
    if (names.size() < kMostNames && name.find('\0') == std::string::npos) names.insert(name);
}

std::string upper(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

// The names to ask for: the linter's spellings and their upper-case forms, and
// every text of the file that stands where a section or a key name would.
void gather_names(const std::string& bytes, const Report& report, std::set<std::string>& sections,
                  std::set<std::string>& keys) {
    sections.insert("");
    for (const commonapi::lint::Entry& entry : report.entries) {
        add_name(sections, entry.section);
        add_name(sections, upper(entry.section));
        add_name(keys, entry.key);
        add_name(keys, upper(entry.key));
    }
    for (const LineSpan& span : line_spans(bytes)) {
        std::string line = bytes.substr(span.begin, span.end - span.begin);
        line = line.substr(0, line.find_first_of("\r\n"));
        const std::string body = ini_reference::trim_blanks(line);
        if (!body.empty() && body[0] == '[') {
            add_name(sections, ini_reference::trim_blanks(body.substr(1, body.find(']') - 1)));
        } else if (const std::size_t equals = body.find('='); equals != std::string::npos) {
            add_name(keys, ini_reference::trim_blanks(body.substr(0, equals)));
        } else {
            add_name(keys, body);
        }
    }
}

using Answers = std::vector<std::optional<std::string>>;

Answers answers(const std::string& file, const std::set<std::string>& sections,
                const std::set<std::string>& keys) {
    Answers result;
    for (const std::string& section : sections) {
        for (const std::string& key : keys) result.push_back(reader_value(file, section, key));
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string file = write_file("profile.ini", bytes);
    const Report report = commonapi::lint::lint_file(file, {true});
    check(report.loaded, "a regular file is loaded");

    // Every entry the linter calls effective reads exactly so.
    for (const commonapi::lint::Entry& entry : report.entries) {
        check(reader_value(file, entry.section, entry.key) == entry.value,
              "an entry of the linter reads so through the readers");
    }

    // Every spelling is found exactly when the linter says.
    std::set<std::string> sections, keys;
    gather_names(bytes, report, sections, keys);
    for (const std::string& section : sections) {
        for (const std::string& key : keys) {
            check(reader_value(file, section, key) == linter_value(report, section, key),
                  "the readers find a name exactly when the linter says");
        }
    }

    // Removing a line the linter calls ignored changes no answer. The line that
    // holds a NUL byte stays: what stands after the NUL would come into view. So
    // does a first line before a line that starts with a byte order mark, which
    // the readers would skip once it stood first.
    const std::vector<LineSpan> lines = line_spans(bytes);
    const std::size_t nul = bytes.find('\0');
    std::optional<Answers> before;
    std::size_t removals = 0;
    for (const Finding& finding : report.findings) {
        if (finding.kind != Kind::kIgnoredLine && finding.kind != Kind::kUnclosedSection) continue;
        check(finding.line >= 1 && finding.line <= lines.size(), "an ignored line is a line");
        const LineSpan& span = lines[finding.line - 1];
        if (nul != std::string::npos && nul < span.end) continue;
        if (finding.line == 1 && bytes.compare(span.end, 3, "\xEF\xBB\xBF") == 0) continue;
        if (++removals > kMostRemovals) break;
        if (!before) before = answers(file, sections, keys);
        std::string cut = bytes;
        cut.erase(span.begin, span.end - span.begin);
        check(answers(write_file("cut.ini", cut), sections, keys) == *before,
              "removing an ignored line changes no answer");
    }
    return 0;
}
