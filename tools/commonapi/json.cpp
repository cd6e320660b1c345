/*
 * Builds JSON text from arbitrary bytes, consuming one character per step and writing a
 * replacement for a byte that starts no well-formed one. json_name first tests the whole name,
 * since that replacement loses information, and adds a hex copy only when the test fails. Both
 * rely on utf8_character_length, which returns 0 for ASCII as well as for bad bytes, so ASCII is
 * handled before it is asked.
 */
#include "json.h"

#include <cstdio>

#include "escape.h"

namespace commonapi {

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
        } else if ((used = utf8_character_length(text)) != 0) {
            const auto second = static_cast<unsigned char>(text[1]);
            if (used == 2 && byte == 0xC2 && second < 0xA0) {
                char escaped[8];  // a C1 control
                std::snprintf(escaped, sizeof escaped, "\\u%04X", second);
                result += escaped;
            } else {
                result.append(text.data(), used);
            }
        } else {
            // The failed test left used at 0, which would loop forever; 1 skips just this byte.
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
        // Two digits and the terminating NUL.
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(c));
        digits += byte;
    }
    return key + ": " + json_string(text) + ", " + json_string(std::string(field) + "_bytes") +
           ": \"" + digits + "\"";
}

}  // namespace commonapi
