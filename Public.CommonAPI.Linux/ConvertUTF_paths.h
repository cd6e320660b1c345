// The transcoders' conversion paths, for the exported functions of ConvertUTF.cpp
// and for the tests, the fuzz target and the benchmarks, which run every path
// that the CPU can run whatever the exported functions would pick. Internal: linked
// into the library, never exported, never installed.
//
// Every path gives exactly what the scalar frame gives (status, both cursors,
// every unit written and nothing beyond); the paths differ only in how many
// characters they convert at once.
#ifndef PUBLIC_COMMONAPI_LINUX_CONVERTUTF_PATHS_H
#define PUBLIC_COMMONAPI_LINUX_CONVERTUTF_PATHS_H

#include <cstdint>

#include "ConvertUTF.h"

namespace convert_utf_paths {

// From the plainest to the widest; each later path needs more of the CPU.
enum class Path {
    kScalar,  // the frame alone, one character at a time
    kSSE2,    // whole blocks of ASCII and runs of Chinese text in 16-byte blocks
    kSSE4,    // 16-byte blocks of any one- to three-byte characters (SSSE3, SSE4.1)
    kAVX2,    // the same with 256-bit instructions
    kAVX512,  // 32-byte blocks (AVX-512 VBMI2), runs of Chinese text in 48-byte blocks
};

// The paths this build holds: the block paths are x86-64 code.
#if defined(__x86_64__)
inline constexpr Path kAllPaths[] = {Path::kScalar, Path::kSSE2, Path::kSSE4, Path::kAVX2,
                                     Path::kAVX512};
#else
inline constexpr Path kAllPaths[] = {Path::kScalar};
#endif

// "scalar", "sse2", "sse4", "avx2" or "avx512".
const char* pathName(Path path);

// True when this CPU (and its operating system) runs the path's instructions.
bool pathSupported(Path path);

// The widest supported path: the one the exported functions use.
Path widestPath();

template <typename From, typename To>
using Converter = UtfConvStatus (*)(const From**, const From*, To**, To*, UtfConvMode);

// The six converters of one path. The three directions without wide blocks of
// their own (those that read or write UTF-32 against UTF-16, and UTF-32 to UTF-8)
// use the SSE2 path's blocks on every path but the scalar one.
struct Converters {
    Converter<uint32_t, uint16_t> utf32ToUtf16;
    Converter<uint16_t, uint32_t> utf16ToUtf32;
    Converter<uint16_t, uint8_t> utf16ToUtf8;
    Converter<uint8_t, uint16_t> utf8ToUtf16;
    Converter<uint32_t, uint8_t> utf32ToUtf8;
    Converter<uint8_t, uint32_t> utf8ToUtf32;
};

// The converters of path; the path must be supported before they are called.
Converters convertersOf(Path path);

// 1 when the UTF-8 sequence opened at source lies wholly before source_end and is
// well formed, else 0 (an empty range included).
unsigned char isLegalSequence(const uint8_t* source, const uint8_t* source_end);

}  // namespace convert_utf_paths

#endif  // PUBLIC_COMMONAPI_LINUX_CONVERTUTF_PATHS_H
