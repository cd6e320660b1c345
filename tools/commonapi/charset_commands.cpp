// charset sniff, to-utf8 and to-gbk: the sniffer and the two conversions, line by line.
#include <string>

#include "handlers.h"
#include "input.h"
#include "output.h"
#include "public_common.h"
#include "text.h"

namespace commonapi {
namespace {

// FILE, or "-" (standard input) when it is left out.
std::string input_name(const Arguments& args) {
    args.expect({"FILE"}, 1);
    return args.positional().empty() ? "-" : args.positional()[0];
}

void strip_line_end(std::string& line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
}

using Conversion = std::string (*)(const char*);

// The library converts C strings: the pieces of a line between NUL bytes are
// converted one by one, and the NUL bytes kept.
std::string convert_line(const std::string& body, Conversion convert) {
    std::string converted;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nul = body.find('\0', start);
        converted += convert(body.substr(start, nul - start).c_str());
        if (nul == std::string::npos) return converted;
        converted += '\0';
        start = nul + 1;
    }
}

int convert_input(const Arguments& args, Conversion convert) {
    Input input(input_name(args));
    std::string line;
    while (input.read_line(line)) {
        const bool ended = !line.empty() && line.back() == '\n';
        strip_line_end(line);
        std::string converted = convert_line(line, convert);
        if (ended) converted += '\n';
        if (!write_out(converted)) return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int run_charset_sniff(const Arguments& args) {
    Input input(input_name(args));
    if (args.has("--whole")) {
        print_line(coding_name(sniff(input.read_all())));
        return kExitOk;
    }
    std::string line;
    while (input.read_line(line)) {
        strip_line_end(line);
        if (!print_line(coding_name(sniff(line)))) return kExitFailure;
    }
    return kExitOk;
}

int run_charset_to_utf8(const Arguments& args) { return convert_input(args, GBK2UTF8); }
int run_charset_to_gbk(const Arguments& args) { return convert_input(args, UTF8_2_GBK); }

}  // namespace commonapi
