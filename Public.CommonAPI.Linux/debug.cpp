#include <cstdarg>
#include <cstdio>

#include "public_common.h"

namespace {

// Formats into a zeroed call-local buffer. Only 4095 of its 4096 bytes are
// offered to vsnprintf, so a message holds at most 4094 bytes; the text ends at
// its first NUL, wherever the arguments put one.
std::string FormatMessage(const char* format, va_list args) PCA_PRINTF_LIKE(1, 0);

std::string FormatMessage(const char* format, va_list args) {
    char buffer[4096] = {};
    std::vsnprintf(buffer, sizeof buffer - 1, format, args);
    try {
        return std::string(buffer);
    } catch (...) {
        // Debug output must not take the caller down; a lost message is the price.
        return {};
    }
}

}  // namespace

void OutDebugString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string formatted = FormatMessage(format, args);
    va_end(args);
    const std::string message = GBK2UTF8(formatted.c_str());
    // One fwrite keeps a message whole against concurrent writers (stdio locks the
    // stream per call) and never reads its percent signs as a format again. The
    // stream's own buffering decides when the text leaves; nothing is flushed.
    if (!message.empty()) {
        std::fwrite(message.data(), 1, message.size(), stdout);
    }
}
