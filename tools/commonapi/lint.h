// The profile linter of the commonapi tool: what the profile readers make of an
// INI file, and what in it they silently ignore, merge, cut or never see.
//
// The linter reads the file's bytes with the readers' own file reading
// (profile_load.h: a regular file only, opened without blocking), under the
// names the readers try, and parses them in the readers' dialect, so that its
// view of the file is theirs; fuzz/fuzz_lint.cpp holds the two against each other.
#ifndef COMMONAPI_LINT_H
#define COMMONAPI_LINT_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commonapi::lint {

enum class Kind {
    kIgnoredLine,       // neither blank, comment, section nor entry: skipped
    kUnclosedSection,   // "[" without "]": skipped, the section does not change
    kDuplicateKey,      // a key given again in its section: the last line wins
    kDuplicateSection,  // a section header given again: the sections merge
    kKeyBeforeSection,  // an entry above the first section line: section ""
    kMixedCharset,      // a GBK line among UTF-8 lines, or the other way round
    kNameCollision,     // two spellings that the readers' case folding merges
    kCommentInValue,    // ";" or "#" in a value that reads as a number up to it
    kNulByte,           // the readers stop at it
    kNotRegular,        // not a regular file: the readers never load it
    kUnreadable,        // cannot be opened or read: the readers never load it
    kNotIni,            // most lines are no section line or entry: no profile at all
    kUtf16File,         // UTF-16 or UTF-32 text: the readers see bytes up to a NUL
    kTextAfterSection,  // text after the "]" of a section line: ignored
    kQuotedValue,       // a value in matching quotes: the readers keep the quotes
};

// The kind as it is printed: "ignored-line", "unclosed-section", ...
std::string_view kind_name(Kind kind);

struct Finding {
    std::size_t line;  // counted from 1; 0 for a finding about the file as a whole
    Kind kind;
    std::string message;
    // The section and the key the finding is about, as spelled on its line (in the
    // file's own bytes), where it is about one.
    std::optional<std::string> section = std::nullopt;
    std::optional<std::string> key = std::nullopt;
};

// A setting as the readers answer it: the section and key as first spelled in
// the file (the readers match either spelling), the value of the last line.
struct Entry {
    std::string section;
    std::string key;
    std::string value;
    std::size_t line;  // the line whose value the readers return
};

// A file found to be no profile (not-ini) or UTF-16 text (utf16-file) gets that
// one finding at line 0 in place of the findings of its lines, which say little
// about such a file; all_lines keeps them as well.
struct Options {
    bool all_lines = false;
};

struct Report {
    std::string opened_as;          // the name the readers open the file under
    bool loaded = false;            // the readers load the file
    std::vector<Entry> entries;     // every setting, in the order of first appearance
    std::vector<Finding> findings;  // by line
};

// Lints the bytes of a profile file, as the readers would see them once loaded.
Report lint_bytes(std::string_view bytes, const Options& options = {});

// Loads the file the readers would load for file_name (a GBK name is looked for
// under its UTF-8 form first) and lints it; a file the readers cannot load gives one
// not-regular or unreadable finding at line 0.
// \throws boost::locale::conv::invalid_charset_error when a GBK name meets no
// GBK converter, std::bad_alloc.
Report lint_file(const std::string& file_name, const Options& options = {});

}  // namespace commonapi::lint

#endif  // COMMONAPI_LINT_H
