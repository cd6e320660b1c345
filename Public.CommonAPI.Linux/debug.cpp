#include <cstdarg>
#include <cstdio>
#include <string>

#include "format_internal.h"
#include "public_common.h"

void OutDebugString(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Running out of memory while formatting leaves the message empty and the
    // caller running, at the price of a lost message. The conversion below may
    // still throw std::bad_alloc (or the charset error) to the caller.
    const std::string formatted = format_internal::format_cut(format, arguments);
    va_end(arguments);
    const std::string message = GBK2UTF8(formatted.c_str());
    // One fwrite keeps a message whole against concurrent writers (stdio locks the
    // stream per call) and never reads its percent signs as a format again. The
    // stream's own buffering decides when the text leaves; nothing is flushed.
    if (!message.empty()) {
        std::fwrite(message.data(), 1, message.size(), stdout);
    }
}
