// Formatting shared by Str_Format and OutDebugString; internal to the library.
#ifndef PUBLIC_COMMONAPI_LINUX_FORMAT_INTERNAL_H
#define PUBLIC_COMMONAPI_LINUX_FORMAT_INTERNAL_H

#include <cstdarg>
#include <string>

#include "public_common.h"

namespace format_internal {

// printf-style output of format and arguments, cut to 4094 bytes and at its first
// NUL byte; the empty string when memory runs out. Never throws.
std::string format_cut(const char* format, va_list arguments) PCA_PRINTF_LIKE(1, 0);

}  // namespace format_internal

#endif  // PUBLIC_COMMONAPI_LINUX_FORMAT_INTERNAL_H
