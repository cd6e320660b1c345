// Shows, in hex, what the two GBK/UTF-8 conversions make of a few texts, and
// whether the library takes each text for UTF-8 (GBK2UTF8 returns such text
// unchanged). Uses the installed headers only.
#include <boost/locale/encoding_errors.hpp>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>

#include "public_common.h"

namespace {

// The bytes as two hex digits each, apart.
std::string hex(const std::string& bytes) {
    std::ostringstream out;
    out << std::hex << std::uppercase << std::setfill('0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i == 0 ? "" : " ") << std::setw(2)
            << static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
    }
    return out.str();
}

struct Sample {
    const char* what;
    const char* text;
};

// clang-format off
const Sample kSamples[] = {
    {"ASCII",                      "T3_1024"},
    {"Chinese in UTF-8",           "\xE4\xB8\xAD\xE6\x96\x87"},
    {"the same in GBK",            "\xD6\xD0\xCE\xC4"},
    {"UTF-8 e-acute (a GBK pair)", "\xC3\xA9"},
    {"UTF-8, snowman not in GBK",  "\xE2\x98\x83\xE4\xB8\xAD"},
    {"neither charset",            "A\xFF" "B"},
};
// clang-format on

}  // namespace

int main() {
    std::printf("%-28s %-20s %-6s %-20s %s\n", "sample", "bytes", "UTF-8?", "GBK2UTF8",
                "UTF8_2_GBK");
    try {
        for (const Sample& sample : kSamples) {
            const std::string bytes(sample.text);
            const std::string utf8 = GBK2UTF8(sample.text);
            std::printf("%-28s %-20s %-6s %-20s %s\n", sample.what, hex(bytes).c_str(),
                        utf8 == bytes ? "yes" : "no", hex(utf8).c_str(),
                        hex(UTF8_2_GBK(sample.text)).c_str());
        }
    } catch (const boost::locale::conv::invalid_charset_error& error) {
        // The C library offers no GBK converter on this machine.
        std::fprintf(stderr, "charset_demo: %s\n", error.what());
        return 1;
    }
    return 0;
}
