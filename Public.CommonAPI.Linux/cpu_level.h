// The instruction-set levels of the library's wide code paths, and the one choice
// of level per process that the transcoders and the charset sniffer share.
// Internal: compiled into the internal static library, never exported.
#ifndef PUBLIC_COMMONAPI_LINUX_CPU_LEVEL_H
#define PUBLIC_COMMONAPI_LINUX_CPU_LEVEL_H

namespace cpu_level {

// From the plainest to the widest; a later level of the same architecture needs
// more of the CPU than an earlier one.
enum class level : unsigned char {
    scalar,  // plain code, one unit at a time: every architecture
    sse2,    // the x86-64 baseline: 16-byte SSE2 blocks
    sse4,    // 16-byte blocks with SSSE3 shuffles, SSE4.1 and POPCNT
    avx2,    // 32-byte blocks: AVX2, BMI1, BMI2, LZCNT, POPCNT
    avx512,  // AVX-512 F, BW, VL, VBMI and VBMI2 on top of the avx2 level
    neon,    // AArch64 Advanced SIMD, 16-byte blocks
};

// The levels that this build of the library holds code for, plainest first.
#if defined(__x86_64__)
inline constexpr level kBuiltLevels[] = {level::scalar, level::sse2, level::sse4, level::avx2,
                                         level::avx512};
#elif defined(__aarch64__)
inline constexpr level kBuiltLevels[] = {level::scalar, level::neon};
#else
inline constexpr level kBuiltLevels[] = {level::scalar};
#endif

// "scalar", "sse2", "sse4", "avx2", "avx512" or "neon".
const char* level_name(level chosen);

// True when this build holds code for the level and this CPU, as the operating
// system enables it, runs that code. On x86-64 the CPU is read through glibc, so
// the system tunable glibc.cpu.hwcaps (for example
// GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2) takes features away from every level.
bool level_supported(level wanted);

// The widest supported level, chosen at the first call and kept for the process.
level chosen_level();

}  // namespace cpu_level

#endif  // PUBLIC_COMMONAPI_LINUX_CPU_LEVEL_H
