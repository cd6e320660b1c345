#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "format_internal.h"
#include "public_common.h"

namespace {

constexpr std::size_t kFormatBufferSize = 4096;
// The formatter is offered one byte less than the buffer holds, so formatted text
// never exceeds 4094 bytes.
constexpr std::size_t kFormatLimit = kFormatBufferSize - 1;
constexpr std::size_t kLongestText = kFormatLimit - 1;

// The result string; memory running out while it is built gives the empty string.
std::string text_or_empty(const char* text, std::size_t size) {
    try {
        return std::string(text, size);
    } catch (...) {
        return std::string();
    }
}

// The text of a key, built field by field exactly as its printf format would build
// it ("%0Nd", "%d", "%Ns", "_"), and cut at 4094 bytes as Str_Format cuts: the same
// bytes without a trip through the format parser.
class KeyText {
  public:
    // User-provided, so that KeyText() does not clear the buffer first.
    KeyText() {}

    // "%0<width>d", or "%d" for width 0: the sign first, then zeros up to the width.
    KeyText& number(int value, std::size_t width = 0) {
        char digits[16];
        const std::to_chars_result written =
            std::to_chars(std::begin(digits), std::end(digits), value);
        const auto count = static_cast<std::size_t>(written.ptr - digits);
        const char* first_digit = digits;
        if (value < 0) {
            append("-", 1);
            ++first_digit;
        }
        if (count < width) {
            append_fill('0', width - count);
        }
        append(first_digit, static_cast<std::size_t>(written.ptr - first_digit));
        return *this;
    }

    // "%<width>s": spaces up to the width, then the string's bytes before its first
    // NUL, as the string reaches the format through c_str().
    KeyText& text(const std::string& value, std::size_t width = 0) {
        const std::size_t length = std::strlen(value.c_str());
        if (length < width) {
            append_fill(' ', width - length);
        }
        append(value.c_str(), length);
        return *this;
    }

    KeyText& separator() {
        append("_", 1);
        return *this;
    }

    std::string str() const { return text_or_empty(buffer_, size_); }

  private:
    void append(const char* bytes, std::size_t count) {
        count = std::min(count, kLongestText - size_);
        std::memcpy(buffer_ + size_, bytes, count);
        size_ += count;
    }

    void append_fill(char fill, std::size_t count) {
        count = std::min(count, kLongestText - size_);
        std::memset(buffer_ + size_, fill, count);
        size_ += count;
    }

    char buffer_[kLongestText];
    std::size_t size_ = 0;
};

}  // namespace

std::string format_internal::format_cut(const char* format, va_list arguments) {
    char buffer[kFormatBufferSize];
    va_list again;
    va_copy(again, arguments);
    const int count = std::vsnprintf(buffer, kFormatLimit, format, arguments);
    std::size_t length = 0;
    if (count >= 0) {
        // vsnprintf ended its text with a NUL at min(count, 4094); a "%c" given 0 may
        // end it sooner, and the text ends at the first NUL. So the buffer need not
        // be cleared first: the bytes after that NUL are never looked at.
        length = strnlen(buffer, std::min(static_cast<std::size_t>(count), kLongestText));
    } else {
        // After an output error the formatter may have stopped anywhere without a
        // NUL: format again into a cleared buffer and keep what it leaves there.
        std::memset(buffer, 0, sizeof buffer);
        std::vsnprintf(buffer, kFormatLimit, format, again);
        length = strnlen(buffer, sizeof buffer);
    }
    va_end(again);
    return text_or_empty(buffer, length);
}

std::string Str_Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = format_internal::format_cut(format, arguments);
    va_end(arguments);
    return text;
}

void Str_To_CharBuf_2(std::string text, char* buffer, int size) {
    if (size <= 0) {
        return;
    }
    const auto capacity = static_cast<std::size_t>(size);
    char* const copied_end = std::copy_n(text.data(), std::min(text.size(), capacity), buffer);
    std::fill(copied_end, buffer + capacity, '\0');
}

std::string Make2IntKey_2(int first, int second) {
    return KeyText().number(first, 6).separator().number(second, 6).str();
}

std::string MakeCStr_IntKey_2(std::string text, int number) {
    return KeyText().text(text).separator().number(number, 5).str();
}

std::string Make2StrKey_2(std::string first, std::string second) {
    return KeyText().text(first, 10).separator().text(second, 10).str();
}

std::string Make3IntKey_2(int first, int second, int third) {
    return KeyText()
        .number(first, 5)
        .separator()
        .number(second, 5)
        .separator()
        .number(third, 5)
        .str();
}

// The string fields of these keys were long spelt "%05s", which glibc prints exactly
// as "%5s" (C leaves the 0 flag undefined for strings): spaces up to five bytes.
std::string Make2Int1CStrKey_2(int first, int second, std::string text) {
    return KeyText().number(first, 5).separator().number(second, 5).separator().text(text, 5).str();
}

std::string Make_Track_TrainNum_2(int track, int train_number) {
    return KeyText().number(track).separator().number(train_number).str();
}

std::string Make2Int_CStr_IntKey_2(int first, int second, std::string text, int third) {
    return KeyText()
        .number(first, 5)
        .separator()
        .number(second, 5)
        .separator()
        .text(text, 5)
        .separator()
        .number(third, 5)
        .str();
}

std::string MakeCStr_Int_IntKey_2(std::string text, int first, int second) {
    return KeyText().text(text, 5).separator().number(first, 5).separator().number(second, 5).str();
}
