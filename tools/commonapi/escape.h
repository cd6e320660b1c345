// Text of the commonapi tool's messages made safe for a terminal.
#ifndef COMMONAPI_ESCAPE_H
#define COMMONAPI_ESCAPE_H

#include <cstdio>
#include <string>
#include <string_view>

namespace commonapi {

// text with its control bytes (below 0x20, and 0x7F) written as \xNN, as the
// linter shows values, so that a file name holding an escape sequence cannot
// reach the terminal raw; every other byte is kept.
inline std::string escape_controls(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace commonapi

#endif  // COMMONAPI_ESCAPE_H
