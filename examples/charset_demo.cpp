// Sniffs a few texts and shows, in hex, what the two GBK/UTF-8 conversions make of
// them.
#include <boost/locale/encoding_errors.hpp>
#include <cstdio>
#include <string>

#include "coding_conv.h"
#include "public_common.h"

namespace {

const char* coding_name(int coding) {
    switch (coding) {
        case coding_conv_ns::CODING_GBK:
            return "GBK";
        case coding_conv_ns::CODING_UTF8:
            return "UTF-8";
        default:
            return "OTHER";
    }
}

std::string hex(const std::string& bytes) {
    std::string out;
    char byte_text[4];
    for (const unsigned char byte : bytes) {
        std::snprintf(byte_text, sizeof byte_text, "%02X ", byte);
        out += byte_text;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

struct Sample {
    const char* what;
    const char* text;
};

const Sample kSamples[] = {
    {"ASCII", "T3_1024"},
    {"Chinese in UTF-8", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"the same in GBK", "\xD6\xD0\xCE\xC4"},
    {"UTF-8 e-acute (a GBK pair)", "\xC3\xA9"},
    {"UTF-8, snowman not in GBK", "\xE2\x98\x83\xE4\xB8\xAD"},
    {"neither charset",
     "A\xFF"
     "B"},
};

}  // namespace

int main() {
    std::printf("%-28s %-20s %-6s %-20s %s\n", "sample", "bytes", "coding", "GBK2UTF8",
                "UTF8_2_GBK");
    try {
        for (const Sample& sample : kSamples) {
            const std::string bytes(sample.text);
            const int coding =
                coding_conv_ns::GetCoding(sample.text, static_cast<int>(bytes.size()));
            std::printf("%-28s %-20s %-6s %-20s %s\n", sample.what, hex(bytes).c_str(),
                        coding_name(coding), hex(GBK2UTF8(sample.text)).c_str(),
                        hex(UTF8_2_GBK(sample.text)).c_str());
        }
    } catch (const boost::locale::conv::invalid_charset_error& error) {
        // The C library offers no GBK converter on this machine.
        std::fprintf(stderr, "charset_demo: %s\n", error.what());
        return 1;
    }
    return 0;
}
