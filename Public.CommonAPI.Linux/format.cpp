#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "public_common.h"

namespace {

constexpr std::size_t kFormatBufferSize = 4096;
// The formatter is offered one byte less than the buffer holds, so formatted text
// never exceeds 4094 bytes and the buffer always ends in zeros.
constexpr std::size_t kFormatLimit = kFormatBufferSize - 1;

}  // namespace

std::string Str_Format(const char* format, ...) {
    char buffer[kFormatBufferSize] = {};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, kFormatLimit, format, arguments);
    va_end(arguments);
    // The length is scanned rather than taken from vsnprintf: its count ignores the
    // cut, and a "%c" given 0 must end the text there.
    try {
        return std::string(buffer, strnlen(buffer, sizeof buffer));
    } catch (...) {
        return std::string();
    }
}

void Str_To_CharBuf_2(std::string text, char* buffer, int size) {
    if (size <= 0) {
        return;
    }
    const auto capacity = static_cast<std::size_t>(size);
    char* const copied_end = std::copy_n(text.data(), std::min(text.size(), capacity), buffer);
    std::fill(copied_end, buffer + capacity, '\0');
}

std::string Make2IntKey_2(int first, int second) { return Str_Format("%06d_%06d", first, second); }

std::string MakeCStr_IntKey_2(std::string text, int number) {
    return Str_Format("%s_%05d", text.c_str(), number);
}

std::string Make2StrKey_2(std::string first, std::string second) {
    return Str_Format("%10s_%10s", first.c_str(), second.c_str());
}

std::string Make3IntKey_2(int first, int second, int third) {
    return Str_Format("%05d_%05d_%05d", first, second, third);
}

// The string fields of the keys are padded with spaces to five bytes. These keys
// were long spelt "%05s", which glibc prints exactly as "%5s"; C leaves the 0 flag
// undefined for strings, so it is not written here.
std::string Make2Int1CStrKey_2(int first, int second, std::string text) {
    return Str_Format("%05d_%05d_%5s", first, second, text.c_str());
}

std::string Make_Track_TrainNum_2(int track, int train_number) {
    return Str_Format("%d_%d", track, train_number);
}

std::string Make2Int_CStr_IntKey_2(int first, int second, std::string text, int third) {
    return Str_Format("%05d_%05d_%5s_%05d", first, second, text.c_str(), third);
}

std::string MakeCStr_Int_IntKey_2(std::string text, int first, int second) {
    return Str_Format("%5s_%05d_%05d", text.c_str(), first, second);
}
