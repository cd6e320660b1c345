// Text of the commonapi tool's messages made safe for a terminal.
#ifndef COMMONAPI_ESCAPE_H
#define COMMONAPI_ESCAPE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "ConvertUTF.h"

namespace commonapi {

// The length of the well-formed UTF-8 character at the start of text, or 0.
inline std::size_t utf8_character_length(std::string_view text) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
    if (text.empty() || begin[0] < 0x80 || !isLegalUTF8Sequence(begin, begin + text.size())) {
        return 0;
    }
    return begin[0] >= 0xF0 ? 4 : begin[0] >= 0xE0 ? 3 : 2;
}

// text with its control codes written as \xNN, as the linter shows values, so
// that a name holding an escape sequence cannot reach the terminal raw: the C0
// controls (below 0x20) and 0x7F, the C1 controls U+0080 to U+009F (C2 80 to
// C2 9F in UTF-8, both bytes escaped), and a byte 0x80 to 0x9F outside any UTF-8
// character, which a terminal in an 8-bit charset takes for a C1 control (0x9B
// opens a control sequence). Every other byte is kept.
inline std::string escape_controls(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    const auto escape = [&escaped](char c) {
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(c));
        escaped += code;
    };
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        std::size_t length = utf8_character_length(text);
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
            escape(text[0]);
            escape(text[1]);
        } else if (length != 0) {
            escaped.append(text.data(), length);
        } else {
            length = 1;
            if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) {
                escape(text[0]);
            } else {
                escaped += text[0];
            }
        }
        text.remove_prefix(length);
    }
    return escaped;
}

}  // namespace commonapi

#endif  // COMMONAPI_ESCAPE_H
