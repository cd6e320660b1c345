// The transcoders' converters per instruction-set level, for the exported
// functions of ConvertUTF.cpp and for the tests, the fuzz targets and the
// benchmarks, which run every level that the CPU can run whatever the exported
// functions would pick. Internal: compiled into the internal static library,
// never exported, never installed.
//
// Every level gives exactly what the scalar frame gives (status, both cursors,
// every unit written and nothing beyond); the levels differ only in how many
// characters they convert at once.
#ifndef PUBLIC_COMMONAPI_LINUX_TRANSCODE_PATHS_H
#define PUBLIC_COMMONAPI_LINUX_TRANSCODE_PATHS_H

#include <cstdint>

#include "ConvertUTF.h"
#include "cpu_level.h"

namespace transcode_paths {

template <typename From, typename To>
using converter = UtfConvStatus (*)(const From**, const From*, To**, To*, UtfConvMode);

// The six converters of one level.
struct converters {
    converter<uint32_t, uint16_t> utf32_to_utf16;
    converter<uint16_t, uint32_t> utf16_to_utf32;
    converter<uint16_t, uint8_t> utf16_to_utf8;
    converter<uint8_t, uint16_t> utf8_to_utf16;
    converter<uint32_t, uint8_t> utf32_to_utf8;
    converter<uint8_t, uint32_t> utf8_to_utf32;
};

// The converters of a level; the level must be supported (cpu_level) before they
// are called. A level this build holds no code for gets the scalar ones.
const converters& converters_of(cpu_level::level wanted);

// The converters of the level chosen for this process.
const converters& chosen_converters();

// 1 when the UTF-8 sequence opened at source lies wholly before source_end and is
// well formed, else 0 (an empty range included).
unsigned char is_legal_utf8_sequence(const uint8_t* source, const uint8_t* source_end);

// The table of each instruction-set unit (transcode_<level>.cpp).
const converters& scalar_converters();
#if defined(__x86_64__)
const converters& sse2_converters();
const converters& sse4_converters();
const converters& avx2_converters();
const converters& avx512_converters();
#elif defined(__aarch64__)
const converters& neon_converters();
#endif

}  // namespace transcode_paths

#endif  // PUBLIC_COMMONAPI_LINUX_TRANSCODE_PATHS_H
