#include "lint.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "coding_conv.h"
#include "escape.h"
#include "profile_load.h"
#include "public_common.h"
#include "text.h"

namespace commonapi::lint {
namespace {

// Names and values are shown up to this many characters in a message.
constexpr std::size_t kShownCharacters = 48;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_front(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view trim(std::string_view text) {
    text = trim_front(text);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The readers compare names with the bytes A to Z folded, wherever they stand.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string_view name) {
    std::string result(name);
    std::transform(result.begin(), result.end(), result.begin(), fold);
    return result;
}

bool has_high_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool is_gbk_lead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool is_gbk_trail(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// A name or value for a message, quoted: in UTF-8 whatever the file's charset
// (so that one terminal shows every line), control bytes escaped, long texts cut.
std::string shown(std::string_view text) {
    const std::string utf8 = GBK2UTF8(std::string(text).c_str());
    std::size_t characters = 0;
    const auto cut = std::find_if(utf8.begin(), utf8.end(), [&characters](char c) {
        const bool continuation = (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
        return !continuation && ++characters > kShownCharacters;
    });
    const std::string_view kept(utf8.data(), static_cast<std::size_t>(cut - utf8.begin()));
    return "'" + escape_controls(kept) + (cut != utf8.end() ? "..." : "") + "'";
}

std::string section_shown(const std::string& spelling) {
    return spelling.empty() ? std::string("the section named by the empty string")
                            : "section " + shown(spelling);
}

// --- the number readers' view of a value ---------------------------------------

// The comment-in-value message, or nothing when the value has no ";" or "#" or
// does not read as a number up to it.
std::optional<std::string> comment_in_value(std::string_view value) {
    const std::size_t mark = value.find_first_of(";#");
    if (mark == std::string_view::npos) return std::nullopt;
    const std::optional<int> integer = profile_internal::integer_reading(value);
    const std::optional<double> real = profile_internal::double_reading(value);
    if (!integer && !real) return std::nullopt;
    std::string readings;
    if (integer) readings = "GetPrivateProfileInt reads " + std::to_string(*integer);
    if (integer && real) readings += " and ";
    if (real) readings += "ReadCfg_Double reads " + double_text(*real);
    return "value " + shown(value) + " is cut at its '" + value[mark] +
           "' by the number readers: " + readings + ", while the text readers return it whole";
}

// --- names the case folding merges ---------------------------------------------

// Why two spellings of one length that fold alike are one name. GBK text is read
// in pairs from its first byte, as the sniffer reads it: a pair's trail byte may be
// an ASCII letter and is folded all the same. In UTF-8 text every ASCII byte is a
// character of its own.
std::string folding_detail(std::string_view spelling, std::string_view earlier) {
    const bool pairs = sniff(std::string(spelling)) != coding_conv_ns::CODING_UTF8;
    std::vector<std::string> characters;
    bool letters = false;
    for (std::size_t i = 0; i < spelling.size();) {
        const auto byte = static_cast<unsigned char>(spelling[i]);
        if (pairs && is_gbk_lead(byte) && i + 1 < spelling.size() &&
            is_gbk_trail(static_cast<unsigned char>(spelling[i + 1]))) {
            if (spelling[i + 1] != earlier[i + 1]) {
                characters.push_back(hex(spelling.substr(i, 2)) + " and " +
                                     hex(earlier.substr(i, 2)));
            }
            i += 2;
            continue;
        }
        if (spelling[i] != earlier[i]) letters = true;
        ++i;
    }
    if (characters.empty()) return "they differ only in the case of ASCII letters";
    std::string list;
    for (const std::string& pair : characters) list += (list.empty() ? "" : ", ") + pair;
    std::string detail =
        "the case folding reaches the trail bytes of GBK characters, so different characters "
        "match: " +
        list;
    if (letters) detail += "; the rest differs only in the case of ASCII letters";
    return detail;
}

std::string settings_text(std::size_t count) {
    if (count == 0) return "no settings";
    return std::to_string(count) + (count == 1 ? " setting" : " settings");
}

// The value between a matching pair of quotes, which the Windows profile
// functions strip and these readers keep.
bool is_quoted(std::string_view value) {
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front();
}

// --- the parse -------------------------------------------------------------------

class Linter {
  public:
    void read_line(std::size_t number, std::string_view text) {
        const std::string_view body = trim_front(text);
        if (body.empty() || body.front() == ';' || body.front() == '#') return;
        ++lines_.counted;
        if (body.front() == '[') {
            section_line(number, text, body);
        } else {
            entry_line(number, text, body);
        }
    }

    void nul_byte(std::size_t number, std::size_t unseen) {
        add(number, Kind::kNulByte,
            "the readers stop at this NUL byte: the " + std::to_string(unseen) +
                " bytes from here to the end of the file are never seen");
    }

    // The not-ini message when most counted lines are no INI: lines the readers
    // skip, and markup lines that hold a "=" (XML attributes), which the readers
    // take for entries although no one wrote them as such.
    std::optional<std::string> not_ini(std::size_t settings) const {
        const std::size_t foreign = lines_.skipped + lines_.markup;
        if (foreign * 2 <= lines_.counted) return std::nullopt;
        std::string message = std::to_string(lines_.skipped) + " of the " +
                              std::to_string(lines_.counted) +
                              " lines that are neither blank nor comments " +
                              (lines_.skipped == 1 ? "is neither a section line nor an entry"
                                                   : "are neither section lines nor entries");
        if (lines_.markup != 0) {
            message += ", and " + std::to_string(lines_.markup) +
                       (lines_.markup == 1 ? " is a markup line beginning with '<' that the "
                                             "readers take for an entry"
                                           : " are markup lines beginning with '<' that the "
                                             "readers take for entries");
        }
        return message + ": the file is not in the readers' INI dialect, and they find " +
               settings_text(settings) + " in it (--all lists the findings of every line)";
    }

    Report finish() {
        report_mixed_charsets();
        Report report;
        report.loaded = true;
        for (const Section& section : sections_) {
            for (const Key& key : section.keys) {
                report.entries.push_back(
                    {section.name.spelling, key.name.spelling, key.value, key.value_line});
            }
        }
        std::stable_sort(findings_.begin(), findings_.end(),
                         [](const Finding& a, const Finding& b) { return a.line < b.line; });
        report.findings = std::move(findings_);
        return report;
    }

  private:
    struct Spelled {
        std::string spelling;                // as first written
        std::size_t line;                    // where first written
        std::vector<std::string> spellings;  // every spelling met so far
    };
    struct Key {
        Spelled name;
        std::string value;       // of the last line so far
        std::size_t value_line;  // that line
    };
    struct Section {
        Spelled name;
        bool implicit;  // the entries above the first section line
        std::vector<Key> keys;
        std::map<std::string, std::size_t> key_index;  // folded name -> keys[]
    };
    struct SniffedLine {
        std::size_t number;
        int coding;
    };
    // Lines that are neither blank nor comments, and what they are to the readers.
    struct LineCounts {
        std::size_t counted = 0;
        std::size_t skipped = 0;  // ignored lines and unclosed sections
        std::size_t markup = 0;   // entries whose line begins with '<'
    };

    void add(std::size_t line, Kind kind, std::string message,
             std::optional<std::string> section = std::nullopt,
             std::optional<std::string> key = std::nullopt) {
        findings_.push_back({line, kind, std::move(message), std::move(section), std::move(key)});
    }

    // A new spelling of a name met before is reported once, at its first line.
    // section is the section of a key, or nothing when name is a section's.
    void check_spelling(Spelled& name, std::string_view spelling, std::size_t number,
                        const std::string& what,
                        const std::optional<std::string>& section = std::nullopt) {
        if (std::find(name.spellings.begin(), name.spellings.end(), spelling) !=
            name.spellings.end()) {
            return;
        }
        name.spellings.emplace_back(spelling);
        add(number, Kind::kNameCollision,
            what + " " + shown(spelling) + " is one name to the readers with " +
                shown(name.spelling) + " of line " + std::to_string(name.line) + ": " +
                folding_detail(spelling, name.spelling),
            section ? section : std::string(spelling),
            section ? std::optional<std::string>(spelling) : std::nullopt);
    }

    void note_charset(std::size_t number, std::string_view text) {
        if (!has_high_byte(text)) return;
        const int coding = sniff(std::string(text));
        if (coding == coding_conv_ns::CODING_OTHER) return;
        sniffed_.push_back({number, coding});
    }

    void section_line(std::size_t number, std::string_view text, std::string_view body) {
        const std::size_t close = body.find(']');
        if (close == std::string_view::npos) {
            ++lines_.skipped;
            add(number, Kind::kUnclosedSection,
                "no ']' on this line: the readers ignore it, and the entries below it stay in " +
                    (current_ ? section_shown(sections_[*current_].name.spelling)
                              : std::string("the section named by the empty string")));
            return;
        }
        note_charset(number, text);
        const std::string_view name = trim(body.substr(1, close - 1));
        text_after_section(number, name, trim(body.substr(close + 1)));
        seen_section_line_ = true;
        const std::string key = folded(name);
        const auto found = section_index_.find(key);
        if (found == section_index_.end()) {
            section_index_.emplace(key, sections_.size());
            current_ = sections_.size();
            sections_.push_back({{std::string(name), number, {std::string(name)}}, false, {}, {}});
            return;
        }
        current_ = found->second;
        Section& section = sections_[found->second];
        if (section.implicit) {
            add(number, Kind::kDuplicateSection,
                "the empty section name is that of the entries above the first section line "
                "(from line " +
                    std::to_string(section.name.line) + "): the readers merge them",
                std::string(name));
        } else {
            add(number, Kind::kDuplicateSection,
                section_shown(section.name.spelling) + " was opened before at line " +
                    std::to_string(section.name.line) + ": the readers merge the two into one",
                std::string(name));
        }
        check_spelling(section.name, name, number, "section");
    }

    // A comment after the "]" is ignored as its writer meant; other text is lost.
    void text_after_section(std::size_t number, std::string_view name, std::string_view rest) {
        if (rest.empty() || rest.front() == ';' || rest.front() == '#') return;
        std::string message =
            "the readers ignore the text " + shown(rest) + " after the ']' of this section line";
        if (rest.find('=') != std::string_view::npos) {
            message += ": an entry needs a line of its own";
        }
        add(number, Kind::kTextAfterSection, std::move(message), std::string(name));
    }

    void entry_line(std::size_t number, std::string_view text, std::string_view body) {
        const std::size_t equals = body.find('=');
        if (equals == std::string_view::npos) {
            ++lines_.skipped;
            add(number, Kind::kIgnoredLine, "no '=' on this line: the readers ignore it");
            return;
        }
        if (equals == 0) {
            ++lines_.skipped;
            add(number, Kind::kIgnoredLine,
                "nothing before the '=': an entry without a key, which the readers ignore");
            return;
        }
        if (body.front() == '<') ++lines_.markup;
        note_charset(number, text);
        const std::string_view name = trim(body.substr(0, equals));
        const std::string_view value = trim(body.substr(equals + 1));
        if (!seen_section_line_) {
            add(number, Kind::kKeyBeforeSection,
                "key " + shown(name) +
                    " stands above the first section line: the readers file it under the "
                    "section named by the empty string",
                std::string(), std::string(name));
        }
        if (!current_) {
            section_index_.emplace("", sections_.size());
            current_ = sections_.size();
            sections_.push_back({{"", number, {""}}, true, {}, {}});
        }
        const std::string& section_name = sections_[*current_].name.spelling;
        if (const std::optional<std::string> message = comment_in_value(value)) {
            add(number, Kind::kCommentInValue, *message, section_name, std::string(name));
        }
        if (is_quoted(value)) {
            add(number, Kind::kQuotedValue,
                "value " + shown(value) + " stands in " +
                    (value.front() == '"' ? "double" : "single") +
                    " quotes, which the readers return as part of it (the Windows profile "
                    "functions strip them)",
                section_name, std::string(name));
        }
        Section& section = sections_[*current_];
        const std::string key = folded(name);
        const auto found = section.key_index.find(key);
        if (found == section.key_index.end()) {
            section.key_index.emplace(key, section.keys.size());
            section.keys.push_back(
                {{std::string(name), number, {std::string(name)}}, std::string(value), number});
            return;
        }
        Key& earlier = section.keys[found->second];
        add(number, Kind::kDuplicateKey,
            "key " + shown(earlier.name.spelling) + " of " + section_shown(section.name.spelling) +
                " was given before at line " + std::to_string(earlier.value_line) +
                ": the readers keep the value of its last line",
            section.name.spelling, std::string(name));
        check_spelling(earlier.name, name, number, "key", section.name.spelling);
        earlier.value = std::string(value);
        earlier.value_line = number;
    }

    // Lines that reach callers (section and entry lines) and hold a byte of 0x80
    // or above are sniffed one by one; the charset of fewer such lines is reported
    // (on a tie, the one met later).
    void report_mixed_charsets() {
        const auto gbk = static_cast<std::size_t>(std::count_if(
            sniffed_.begin(), sniffed_.end(),
            [](const SniffedLine& line) { return line.coding == coding_conv_ns::CODING_GBK; }));
        const std::size_t utf8 = sniffed_.size() - gbk;
        if (gbk == 0 || utf8 == 0) return;
        const int majority = gbk > utf8   ? coding_conv_ns::CODING_GBK
                             : utf8 > gbk ? coding_conv_ns::CODING_UTF8
                                          : sniffed_.front().coding;
        const std::size_t majority_count = majority == coding_conv_ns::CODING_GBK ? gbk : utf8;
        const auto first =
            std::find_if(sniffed_.begin(), sniffed_.end(),
                         [majority](const SniffedLine& line) { return line.coding == majority; });
        for (const SniffedLine& line : sniffed_) {
            if (line.coding == majority) continue;
            add(line.number, Kind::kMixedCharset,
                std::string("this line sniffs as ") + coding_name(line.coding) + ", while " +
                    std::to_string(majority_count) + " line" + (majority_count == 1 ? "" : "s") +
                    " (the first at line " + std::to_string(first->number) + ") sniff" +
                    (majority_count == 1 ? "s" : "") + " as " + coding_name(majority) +
                    ": callers get bytes in two charsets");
        }
    }

    std::vector<Section> sections_;
    std::map<std::string, std::size_t> section_index_;  // folded name -> sections_[]
    std::optional<std::size_t> current_;                // the section entries go to
    bool seen_section_line_ = false;
    std::vector<SniffedLine> sniffed_;
    LineCounts lines_;
    std::vector<Finding> findings_;
};

// Splits text into lines at LF, CR LF and a lone CR, as the readers do, and hands
// each to the linter; returns the number of the line after the last line end.
std::size_t read_lines(std::string_view text, Linter& linter) {
    std::size_t number = 1;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        linter.read_line(number, text.substr(0, end));
        if (end == std::string_view::npos) return number;
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        text.remove_prefix(end + (crlf ? 2 : 1));
        ++number;
    }
    return number;
}

// --- UTF-16 and UTF-32 text ---------------------------------------------------------

struct WideCharset {
    std::string name;        // "UTF-16 LE"
    std::string iconv_from;  // the charset iconv reads it as
    std::string evidence;    // how it was told
};

// A byte order mark names the charset; the longer marks first, since the UTF-32
// LE mark begins with that of UTF-16 LE.
std::optional<WideCharset> wide_charset_by_mark(std::string_view bytes) {
    using namespace std::string_view_literals;
    static constexpr struct {
        std::string_view mark;
        const char* name;
        const char* iconv_from;
    } kMarks[] = {
        {"\x00\x00\xFE\xFF"sv, "UTF-32 BE", "UTF-32"},
        {"\xFF\xFE\x00\x00"sv, "UTF-32 LE", "UTF-32"},
        {"\xFE\xFF"sv, "UTF-16 BE", "UTF-16"},
        {"\xFF\xFE"sv, "UTF-16 LE", "UTF-16"},
    };
    for (const auto& known : kMarks) {
        if (bytes.substr(0, known.mark.size()) == known.mark) {
            return WideCharset{known.name, known.iconv_from, "byte order mark " + hex(known.mark)};
        }
    }
    return std::nullopt;
}

// Without a mark: text of mostly ASCII characters in UTF-32 or UTF-16 has all but
// one byte of most units NUL, the other byte first (LE) or last (BE). UTF-32 is
// tried first, since its units also look like UTF-16 units, every other one NUL.
std::optional<WideCharset> wide_charset_by_nuls(std::string_view bytes) {
    constexpr std::size_t kLooked = 4096;  // enough units to tell, at any file size
    const std::string_view head = bytes.substr(0, kLooked);
    for (const std::size_t width : {std::size_t{4}, std::size_t{2}}) {
        const std::size_t units = head.size() / width;
        if (units < 2) continue;
        std::size_t little = 0, big = 0;
        for (std::size_t at = 0; at + width <= head.size(); at += width) {
            const std::string_view unit = head.substr(at, width);
            const auto nuls = static_cast<std::size_t>(std::count(unit.begin(), unit.end(), '\0'));
            if (nuls != width - 1) continue;
            little += unit.front() != '\0' ? 1 : 0;
            big += unit.back() != '\0' ? 1 : 0;
        }
        const std::string bits = width == 4 ? "32" : "16";
        const std::string evidence = "no byte order mark, but NUL bytes in its pattern";
        if (little * 2 >= units) {
            return WideCharset{"UTF-" + bits + " LE", "UTF-" + bits + "LE", evidence};
        }
        if (big * 2 >= units) {
            return WideCharset{"UTF-" + bits + " BE", "UTF-" + bits + "BE", evidence};
        }
    }
    return std::nullopt;
}

std::optional<std::string> wide_text(std::string_view bytes, std::size_t settings) {
    std::optional<WideCharset> charset = wide_charset_by_mark(bytes);
    if (!charset) charset = wide_charset_by_nuls(bytes);
    if (!charset) return std::nullopt;
    return charset->name + " text (" + charset->evidence +
           "): the readers read 8-bit text, stop at its first NUL byte and find " +
           settings_text(settings) + " in it; convert it with 'iconv -f " + charset->iconv_from +
           " -t UTF-8'";
}

Report unloaded(Kind kind, std::string message) {
    Report report;
    report.findings.push_back({0, kind, std::move(message)});
    return report;
}

const char* file_type(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::kIgnoredLine:
            return "ignored-line";
        case Kind::kUnclosedSection:
            return "unclosed-section";
        case Kind::kDuplicateKey:
            return "duplicate-key";
        case Kind::kDuplicateSection:
            return "duplicate-section";
        case Kind::kKeyBeforeSection:
            return "key-before-section";
        case Kind::kMixedCharset:
            return "mixed-charset";
        case Kind::kNameCollision:
            return "name-collision";
        case Kind::kCommentInValue:
            return "comment-in-value";
        case Kind::kNulByte:
            return "nul-byte";
        case Kind::kNotRegular:
            return "not-regular";
        case Kind::kUnreadable:
            return "unreadable";
        case Kind::kNotIni:
            return "not-ini";
        case Kind::kUtf16File:
            return "utf16-file";
        case Kind::kTextAfterSection:
            return "text-after-section";
        case Kind::kQuotedValue:
            return "quoted-value";
    }
    return "unknown";
}

Report lint_bytes(std::string_view bytes, const Options& options) {
    const std::size_t nul = bytes.find('\0');
    std::string_view seen = bytes.substr(0, nul);
    // The readers skip a byte-order mark before the first line.
    using profile_internal::kByteOrderMark;
    if (seen.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        seen.remove_prefix(kByteOrderMark.size());
    }
    Linter linter;
    const std::size_t after_last_line_end = read_lines(seen, linter);
    if (nul != std::string_view::npos) linter.nul_byte(after_last_line_end, bytes.size() - nul);
    Report report = linter.finish();

    // A file in another charset or of another format is told in one finding, not
    // in one per line it does not fit.
    std::optional<Finding> verdict;
    if (std::optional<std::string> wide = wide_text(bytes, report.entries.size())) {
        verdict = Finding{0, Kind::kUtf16File, std::move(*wide)};
    } else if (std::optional<std::string> foreign = linter.not_ini(report.entries.size())) {
        verdict = Finding{0, Kind::kNotIni, std::move(*foreign)};
    }
    if (verdict) {
        if (!options.all_lines) report.findings.clear();
        report.findings.insert(report.findings.begin(), std::move(*verdict));
    }
    return report;
}

Report lint_file(const std::string& file_name, const Options& options) {
    const profile_internal::ProfileFile file = profile_internal::read_profile(file_name.c_str());
    const auto unloaded = [&file](Kind kind, std::string message) {
        Report report = lint::unloaded(kind, std::move(message));
        report.opened_as = file.opened_as;
        return report;
    };
    std::string opened_as;
    if (file.utf8_form) {
        opened_as = file.opened_as == *file.utf8_form
                        ? " (opened as " + shown(*file.utf8_form) + ", its UTF-8 name)"
                        : " (looked for as " + shown(*file.utf8_form) +
                              ", its UTF-8 name, then as given)";
    }
    const profile_internal::FileBytes& bytes = file.bytes;
    switch (bytes.failure) {
        case profile_internal::Failure::kNone:
            break;
        case profile_internal::Failure::kCannotOpen:
            return unloaded(Kind::kUnreadable, std::string("cannot be opened") + opened_as + ": " +
                                                   std::strerror(bytes.error) +
                                                   "; the readers never load it");
        case profile_internal::Failure::kNotRegular:
            return unloaded(Kind::kNotRegular, std::string("is ") + file_type(bytes.mode) +
                                                   ", not a regular file" + opened_as +
                                                   ": the readers never load it");
        case profile_internal::Failure::kTooLarge:
            return unloaded(Kind::kUnreadable, "is too large to be held in memory" + opened_as +
                                                   ": the readers never load it");
        case profile_internal::Failure::kCannotRead:
            return unloaded(Kind::kUnreadable, "cannot be read" + opened_as + ": " +
                                                   std::strerror(bytes.error) +
                                                   "; the readers never load it");
    }
    Report report = lint_bytes(std::string_view(bytes.data.get(), bytes.size), options);
    report.opened_as = file.opened_as;
    return report;
}

}  // namespace commonapi::lint
