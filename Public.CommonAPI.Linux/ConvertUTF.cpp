// Transcoders between UTF-8, UTF-16 and UTF-32: the exported functions.
//
// The conversion itself is in ConvertUTF_paths.cpp. The three directions with wide
// paths pick theirs once, at their first call, from what the CPU runs; the choice
// is kept in a function-local static, so that it is made once and safely from any
// number of threads, and the same CPU always gives the same path.

#include "ConvertUTF.h"

#include "ConvertUTF_paths.h"

namespace {

using convert_utf_paths::convertersOf;
using convert_utf_paths::Path;
using convert_utf_paths::widestPath;

// The SSE2 path is the baseline of every x86-64 CPU.
const convert_utf_paths::Converters& baseline() {
    static const convert_utf_paths::Converters converters = convertersOf(Path::kSSE2);
    return converters;
}

}  // namespace

extern "C" {

UtfConvStatus ConvertUTF32toUTF16(const uint32_t** source, const uint32_t* source_end,
                                  uint16_t** target, uint16_t* target_end, UtfConvMode mode) {
    return baseline().utf32ToUtf16(source, source_end, target, target_end, mode);
}

UtfConvStatus ConvertUTF16toUTF32(const uint16_t** source, const uint16_t* source_end,
                                  uint32_t** target, uint32_t* target_end, UtfConvMode mode) {
    return baseline().utf16ToUtf32(source, source_end, target, target_end, mode);
}

UtfConvStatus ConvertUTF16toUTF8(const uint16_t** source, const uint16_t* source_end,
                                 uint8_t** target, uint8_t* target_end, UtfConvMode mode) {
    static const auto convert = convertersOf(widestPath()).utf16ToUtf8;
    return convert(source, source_end, target, target_end, mode);
}

UtfConvStatus ConvertUTF8toUTF16(const uint8_t** source, const uint8_t* source_end,
                                 uint16_t** target, uint16_t* target_end, UtfConvMode mode) {
    static const auto convert = convertersOf(widestPath()).utf8ToUtf16;
    return convert(source, source_end, target, target_end, mode);
}

UtfConvStatus ConvertUTF32toUTF8(const uint32_t** source, const uint32_t* source_end,
                                 uint8_t** target, uint8_t* target_end, UtfConvMode mode) {
    return baseline().utf32ToUtf8(source, source_end, target, target_end, mode);
}

UtfConvStatus ConvertUTF8toUTF32(const uint8_t** source, const uint8_t* source_end,
                                 uint32_t** target, uint32_t* target_end, UtfConvMode mode) {
    static const auto convert = convertersOf(widestPath()).utf8ToUtf32;
    return convert(source, source_end, target, target_end, mode);
}

unsigned char isLegalUTF8Sequence(const uint8_t* source, const uint8_t* source_end) {
    return convert_utf_paths::isLegalSequence(source, source_end);
}

}  // extern "C"
