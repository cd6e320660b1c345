// How the commonapi tool and its linter show bytes, numbers and charsets: one
// home for both, so that a message and a command answer alike.
#ifndef COMMONAPI_TEXT_H
#define COMMONAPI_TEXT_H

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace commonapi {

// The library's sniffer on text: 0, 1 or 2, as coding_conv.h's CODING_GBK,
// CODING_UTF8 and CODING_OTHER. It counts in int: longer texts are sniffed by their
// first INT_MAX bytes.
int sniff(const std::string& text);

// "GBK", "UTF-8" or "OTHER" for a sniff's answer.
const char* coding_name(int coding);

// "E4 B8 AD" for the three bytes.
inline std::string hex(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(c));
        if (!text.empty()) text += ' ';
        text += byte;
    }
    return text;
}

// The shortest text that reads back as the same double.
inline std::string double_text(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace commonapi

#endif  // COMMONAPI_TEXT_H
