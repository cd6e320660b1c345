#include "json.h"

#include <cstdint>
#include <cstdio>

#include "ConvertUTF.h"

namespace commonapi {
namespace {

// The length of the UTF-8 character at the start of text (which is not empty and
// does not start with an ASCII byte) when the library's check finds it well
// formed, else 0. A well-formed character's length follows from its first byte.
std::size_t utf8_length(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (isLegalUTF8Sequence(bytes, bytes + text.size()) == 0) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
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
            result.append(text.data(), used);
        } else {
            used = 1;
            result += "\\uFFFD";
        }
        text.remove_prefix(used);
    }
    return result + "\"";
}

}  // namespace commonapi
