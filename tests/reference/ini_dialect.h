// An independent reading of the profile readers' INI dialect, line by line, for
// the tests and the fuzz targets to hold the readers against. Written from the
// dialect's description, not from the readers' code: lines end at LF, CR LF or a
// lone CR; a UTF-8 byte order mark before the first line and everything from the
// first NUL byte on are not read; blank lines and lines starting with ";" or "#"
// are comments; "[name]" starts a section (text after "]" is ignored, a line
// without "]" is skipped); "key = value" is an entry, the last one winning; names
// match with the bytes A to Z folded, and blanks around names and values go.
#ifndef PCA_TESTS_INI_DIALECT_H
#define PCA_TESTS_INI_DIALECT_H

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace ini_reference {

// name with the bytes A to Z in lower case, wherever they stand.
inline std::string fold(std::string name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

inline std::string trim_blanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Folded section name -> folded key -> value.
using Document = std::map<std::string, std::map<std::string, std::string>>;

inline std::vector<std::string> dialect_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') {
            line += text[i];
            continue;
        }
        lines.push_back(line);
        line.clear();
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    lines.push_back(line);
    return lines;
}

inline Document read_dialect(const std::string& bytes) {
    std::string text = bytes.substr(0, bytes.find('\0'));
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    Document document;
    std::string section;
    for (const std::string& raw : dialect_lines(text)) {
        const std::string body = raw.substr(std::min(raw.size(), raw.find_first_not_of(" \t")));
        if (body.empty() || body[0] == ';' || body[0] == '#') continue;
        if (body[0] == '[') {
            const std::size_t close = body.find(']');
            if (close != std::string::npos) section = fold(trim_blanks(body.substr(1, close - 1)));
            continue;
        }
        const std::size_t equals = body.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        document[section][fold(trim_blanks(body.substr(0, equals)))] =
            trim_blanks(body.substr(equals + 1));
    }
    return document;
}

// The value of [section] key, or null when the document holds none or a name is null.
inline const std::string* find_value(const Document& document, const char* section,
                                     const char* key) {
    if (section == nullptr || key == nullptr) return nullptr;
    const auto in_section = document.find(fold(section));
    if (in_section == document.end()) return nullptr;
    const auto entry = in_section->second.find(fold(key));
    return entry == in_section->second.end() ? nullptr : &entry->second;
}

}  // namespace ini_reference

#endif  // PCA_TESTS_INI_DIALECT_H
