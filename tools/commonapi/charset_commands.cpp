// charset sniff, to-utf8 and to-gbk: the sniffer and the two conversions, line by
// line, read in chunks so that memory is bounded by a chunk (or the longest line).
#include <cstdio>
#include <cstring>
#include <string>

#include "charset_stream.h"
#include "handlers.h"
#include "input.h"
#include "output.h"
#include "text.h"

namespace commonapi {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

// FILE, or "-" (standard input) when it is left out.
std::string input_name(const Arguments& args) {
    args.expect({"FILE"}, 1);
    return args.positional().empty() ? "-" : args.positional()[0];
}

void strip_line_end(std::string& line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
}

std::string drop_message(unsigned char byte, std::size_t offset, Direction direction) {
    char shown[8];
    std::snprintf(shown, sizeof shown, "0x%02X", byte);
    return "at byte offset " + std::to_string(offset) + ": " + shown +
           (direction == Direction::kToUtf8 ? " does not convert from GBK"
                                            : " does not convert to GBK") +
           " and would be dropped (--strict)";
}

int convert_input(const Arguments& args, Direction direction, const char* command) {
    const bool strict = args.has("--strict");
    Input input(input_name(args));
    // One byte more than is ever read: the library takes C strings, and the NUL
    // after the last line goes there.
    std::string buffer(kChunk + 1, '\0');
    std::size_t held = 0;    // bytes read but not yet converted: part of a line
    std::size_t offset = 0;  // of the buffer's first byte in the input
    for (;;) {
        if (held == buffer.size() - 1) buffer.resize(2 * held + 1);  // a line longer than that
        const std::size_t got = input.read_some(&buffer[held], buffer.size() - 1 - held);
        // Complete lines only, but for the last one of the input.
        std::size_t lines = held + got;
        if (got != 0) {
            const void* feed = memrchr(&buffer[held], '\n', got);
            held += got;
            if (feed == nullptr) continue;
            lines = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer.data()) + 1;
        }
        const Converted converted = convert_lines(&buffer[0], lines, direction, strict);
        if (!write_out(converted.output)) return kExitFailure;
        if (converted.dropped_at) {
            const auto byte = static_cast<unsigned char>(buffer[*converted.dropped_at]);
            complain(command, drop_message(byte, offset + *converted.dropped_at, direction));
            return kExitRejected;
        }
        if (got == 0) return kExitOk;
        held -= lines;
        std::memmove(&buffer[0], &buffer[lines], held);
        offset += lines;
    }
}

}  // namespace

int run_charset_sniff(const Arguments& args) {
    Input input(input_name(args));
    if (args.has("--whole")) {
        WholeSniffer sniffer;
        std::string chunk(kChunk, '\0');
        while (const std::size_t got = input.read_some(&chunk[0], chunk.size())) {
            sniffer.add(std::string_view(chunk.data(), got));
        }
        print_line(coding_name(sniffer.coding()));
        return kExitOk;
    }
    std::string line;
    while (input.read_line(line)) {
        strip_line_end(line);
        if (!print_line(coding_name(sniff(line)))) return kExitFailure;
    }
    return kExitOk;
}

int run_charset_to_utf8(const Arguments& args) {
    return convert_input(args, Direction::kToUtf8, "charset to-utf8");
}
int run_charset_to_gbk(const Arguments& args) {
    return convert_input(args, Direction::kToGbk, "charset to-gbk");
}

}  // namespace commonapi
