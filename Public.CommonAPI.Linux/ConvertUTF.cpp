// Transcoders between UTF-8, UTF-16 and UTF-32: the exported functions.
//
// The conversion itself is in the transcode_<level>.cpp units. The converters are
// those of the level chosen once per process (cpu_level.h), looked up at the
// first call and kept in a function-local static, so that the choice is made
// once and safely from any number of threads.

#include "ConvertUTF.h"

#include "transcode_paths.h"

namespace {

const transcode_paths::converters& chosen() {
    static const transcode_paths::converters& table = transcode_paths::chosen_converters();
    return table;
}

}  // namespace

extern "C" {

UtfConvStatus ConvertUTF32toUTF16(const uint32_t** source, const uint32_t* source_end,
                                  uint16_t** target, uint16_t* target_end, UtfConvMode mode) {
    return chosen().utf32_to_utf16(source, source_end, target, target_end, mode);
}

UtfConvStatus ConvertUTF16toUTF32(const uint16_t** source, const uint16_t* source_end,
                                  uint32_t** target, uint32_t* target_end, UtfConvMode mode) {
    return chosen().utf16_to_utf32(source, source_end, target, target_end, mode);
}

UtfConvStatus ConvertUTF16toUTF8(const uint16_t** source, const uint16_t* source_end,
                                 uint8_t** target, uint8_t* target_end, UtfConvMode mode) {
    return chosen().utf16_to_utf8(source, source_end, target, target_end, mode);
}

UtfConvStatus ConvertUTF8toUTF16(const uint8_t** source, const uint8_t* source_end,
                                 uint16_t** target, uint16_t* target_end, UtfConvMode mode) {
    return chosen().utf8_to_utf16(source, source_end, target, target_end, mode);
}

UtfConvStatus ConvertUTF32toUTF8(const uint32_t** source, const uint32_t* source_end,
                                 uint8_t** target, uint8_t* target_end, UtfConvMode mode) {
    return chosen().utf32_to_utf8(source, source_end, target, target_end, mode);
}

UtfConvStatus ConvertUTF8toUTF32(const uint8_t** source, const uint8_t* source_end,
                                 uint32_t** target, uint32_t* target_end, UtfConvMode mode) {
    return chosen().utf8_to_utf32(source, source_end, target, target_end, mode);
}

unsigned char isLegalUTF8Sequence(const uint8_t* source, const uint8_t* source_end) {
    return transcode_paths::is_legal_utf8_sequence(source, source_end);
}

}  // extern "C"
