// Sniffs a few texts and shows what the two GBK/UTF-8 conversions make of them.
#include <cstdio>
#include <string>

#include "coding_conv.h"
#include "public_common.h"

namespace {

const char* coding_name(int coding) {
    switch (coding) {
        case coding_conv_ns::CODING_GBK: return "GBK";
        case coding_conv_ns::CODING_UTF8: return "UTF-8";
        default: return "OTHER";
    }
}

std::string hex(const std::string& bytes) {
    std::string out;
    char byte_text[4];
    for (unsigned char byte : bytes) {
        std::snprintf(byte_text, sizeof byte_text, "%02X ", byte);
        out += byte_text;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

}  // namespace

int main() {
    const char* samples[] = {
        "T3_1024",
        "\xE4\xB8\xAD\xE6\x96\x87",  // two Chinese characters in UTF-8
        "\xD6\xD0\xCE\xC4",          // the same two in GBK
        "\xC3\xA9",                  // a two-byte UTF-8 form, read as a GBK pair
        "A\xFF" "B",                 // neither charset
    };
    std::printf("%-24s %-6s %-26s %s\n", "text (hex)", "coding", "GBK2UTF8", "UTF8_2_GBK");
    for (const char* text : samples) {
        const std::string bytes(text);
        const int coding = coding_conv_ns::GetCoding(text, static_cast<int>(bytes.size()));
        std::printf("%-24s %-6s %-26s %s\n", hex(bytes).c_str(), coding_name(coding),
                    hex(GBK2UTF8(text)).c_str(), hex(UTF8_2_GBK(text)).c_str());
    }
    return 0;
}
