#!/usr/bin/env bash
# Builds the library and the benchmark suite in Release and runs the suite: each
# row times the library beside its peers on the same deterministic input, and the
# closing table gives, for each peer, the median over interleaved repetitions of
# peer time / library time (above 1: the library is faster), its range and the
# row's target. Arguments go to the suite, e.g. --benchmark_filter=GetCoding or
# --benchmark_repetitions=15. With --debian first, the library and the suite are
# built as the Debian packages build them (no CMake build type, the flags of
# dpkg-buildflags: -O2) instead of CMake's Release (-O3).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=bench
flags=()
if [[ ${1:-} == --debian ]]; then
    shift
    preset=bench-debian
    # The machine's own flags where dpkg-buildflags is there; else the preset's.
    if command -v dpkg-buildflags >/dev/null; then
        debian_flags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
        flags=("-DCMAKE_CXX_FLAGS=$debian_flags" "-DCMAKE_C_FLAGS=$debian_flags")
    fi
fi
build=${PCA_BUILD_DIR:-$root/build/$preset}

"$root/tools/setup.sh" test
# The preset `bench` or `bench-debian`; PCA_BUILD_DIR puts its build elsewhere.
(cd "$root" && cmake --preset "$preset" -B "$build" "${flags[@]}")
cmake --build "$build" --parallel "$(nproc)" --target pca_bench
exec "$build/bench/pca_bench" "$@"
