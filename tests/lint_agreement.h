// The two views of one profile that the lint tests and the lint fuzz target hold
// against each other: what the profile readers answer, and what the linter's
// report says they answer.
#ifndef PCA_TESTS_LINT_AGREEMENT_H
#define PCA_TESTS_LINT_AGREEMENT_H

#include <optional>
#include <string>
#include <vector>

#include "ini_dialect.h"
#include "lint.h"
#include "public_common.h"

// What the readers answer for [section] key of a loaded file: the value, or
// nothing when they find none (a null default leaves the buffer untouched).
inline std::optional<std::string> reader_value(const std::string& file, const std::string& section,
                                               const std::string& key) {
    std::vector<char> buffer(4096, '\x01');
    const int length = GetPrivateProfileString(section.c_str(), key.c_str(), nullptr, buffer.data(),
                                               static_cast<int>(buffer.size()), file.c_str());
    if (length == 0 && buffer[0] == '\x01') return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// The value of the linter's entry for [section] key, matched with A to Z folded
// as the readers match names, or nothing when it names none.
inline std::optional<std::string> linter_value(const commonapi::lint::Report& report,
                                               const std::string& section, const std::string& key) {
    for (const commonapi::lint::Entry& entry : report.entries) {
        if (ini_reference::fold(entry.section) == ini_reference::fold(section) &&
            ini_reference::fold(entry.key) == ini_reference::fold(key)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

#endif  // PCA_TESTS_LINT_AGREEMENT_H
