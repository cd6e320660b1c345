#include "cpu_level.h"

#include <algorithm>
#include <iterator>

#if defined(__x86_64__)
// glibc's header spells its truth values with C's _Bool, which clang's C++ does
// not take (GCC's does).
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#endif

namespace cpu_level {

const char* level_name(level chosen) {
    switch (chosen) {
        case level::scalar: return "scalar";
        case level::sse2: return "sse2";
        case level::sse4: return "sse4";
        case level::avx2: return "avx2";
        case level::avx512: return "avx512";
        case level::neon: return "neon";
    }
    return "scalar";
}

namespace {

bool built(level wanted) {
    return std::find(std::begin(kBuiltLevels), std::end(kBuiltLevels), wanted) !=
           std::end(kBuiltLevels);
}

#if defined(__x86_64__)
// CPU_FEATURE_ACTIVE is glibc's "usable" view: the CPU has the feature, the
// kernel saves its registers, and no tunable took it away.
bool cpu_runs(level wanted) {
    switch (wanted) {
        case level::scalar:
        case level::sse2: return true;
        case level::sse4:
            return CPU_FEATURE_ACTIVE(SSSE3) && CPU_FEATURE_ACTIVE(SSE4_1) &&
                   CPU_FEATURE_ACTIVE(POPCNT);
        case level::avx2:
            return cpu_runs(level::sse4) && CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1) &&
                   CPU_FEATURE_ACTIVE(BMI2);
        case level::avx512:
            return cpu_runs(level::avx2) && CPU_FEATURE_ACTIVE(AVX512F) &&
                   CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL) &&
                   CPU_FEATURE_ACTIVE(AVX512_VBMI) && CPU_FEATURE_ACTIVE(AVX512_VBMI2);
        case level::neon: return false;
    }
    return false;
}
#else
// Advanced SIMD is part of every AArch64 CPU; elsewhere only the plain code is built.
bool cpu_runs(level) { return true; }
#endif

level widest_supported() {
    level widest = level::scalar;
    for (level candidate : kBuiltLevels) {
        if (cpu_runs(candidate)) widest = candidate;
    }
    return widest;
}

}  // namespace

bool level_supported(level wanted) { return built(wanted) && cpu_runs(wanted); }

level chosen_level() {
    static const level chosen = widest_supported();
    return chosen;
}

}  // namespace cpu_level
