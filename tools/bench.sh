#!/usr/bin/env bash
# Builds the library and the benchmark suite in Release and runs the suite: each
# row times the library beside its peers on the same deterministic input, and the
# closing table gives, for each peer, the median over interleaved repetitions of
# peer time / library time (above 1: the library is faster), its range and the
# row's target. Arguments go to the suite, e.g. --benchmark_filter=GetCoding or
# --benchmark_repetitions=15. With --debian first, the library and the suite are
# built as the Debian packages build them (no CMake build type, the flags of
# dpkg-buildflags: -O2) instead of CMake's Release (-O3).
#   tools/bench.sh [--debian] --chart CHART.svg [ARGUMENT...]  also draws the run's
#                                     table as an SVG chart (tools/bench_chart.sh)
#   tools/bench.sh --chart-of TABLE CHART.svg  only draws a table kept from a run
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

chart=""
case ${1:-} in
    --chart-of)
        [[ $# -eq 3 ]] || { echo "bench.sh: --chart-of TABLE CHART.svg" >&2; exit 2; }
        exec "$root/tools/bench_chart.sh" "$2" "$3"
        ;;
    --chart)
        [[ $# -ge 2 ]] || { echo "bench.sh: --chart CHART.svg [ARGUMENT...]" >&2; exit 2; }
        chart=$2
        shift 2
        ;;
esac

"$root/tools/setup.sh" test
# The preset `bench` or `bench-debian`; PCA_BUILD_DIR puts its build elsewhere.
(cd "$root" && cmake --preset "$preset" -B "$build" "${flags[@]}")
cmake --build "$build" --parallel "$(nproc)" --target pca_bench
if [[ -z $chart ]]; then
    exec "$build/bench/pca_bench" "$@"
fi
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
"$build/bench/pca_bench" "$@" | tee "$output" || status=$?
"$root/tools/bench_chart.sh" "$output" "$chart"
exit "$status"
