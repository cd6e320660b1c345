#include "json.h"

#include <cstdio>

#include "escape.h"

namespace commonapi {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// The length of the well-formed UTF-8 character at the start of text (which is
// not empty and does not start with an ASCII byte), or 0. Overlong forms,
// surrogates and code points above U+10FFFF are not well formed.
std::size_t utf8_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[i]))) return 0;
    }
    return length;
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string result = "\"";
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        std::size_t used = 1;
        if (byte == '"' || byte == '\\') {
            result += '\\';
            result += text[0];
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            result += escaped;
        } else if (byte < 0x80) {
            result += text[0];
        } else if ((used = utf8_length(text)) != 0) {
            const auto second = static_cast<unsigned char>(text[1]);
            if (used == 2 && byte == 0xC2 && second < 0xA0) {
                char escaped[8];  // a C1 control
                std::snprintf(escaped, sizeof escaped, "\\u%04X", second);
                result += escaped;
            } else {
                result.append(text.data(), used);
            }
        } else {
            used = 1;
            result += "\\uFFFD";
        }
        text.remove_prefix(used);
    }
    return result + "\"";
}

namespace {

bool is_utf8_text(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length =
            static_cast<unsigned char>(text[0]) < 0x80 ? 1 : utf8_character_length(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

}  // namespace

std::string json_name(std::string_view field, std::string_view name, std::string_view text) {
    const std::string key = json_string(field);
    if (is_utf8_text(name)) return key + ": " + json_string(name);
    std::string digits;
    for (const char c : name) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(c));
        digits += byte;
    }
    return key + ": " + json_string(text) + ", " + json_string(std::string(field) + "_bytes") +
           ": \"" + digits + "\"";
}

}  // namespace commonapi
