#!/usr/bin/env bash
# Builds the library and the benchmark suite in Release and runs the suite: each
# row times the library beside its peers on the same deterministic input, and the
# closing table gives, for each peer, the median over interleaved repetitions of
# peer time / library time (above 1: the library is faster), its range and the
# row's target. Arguments go to the suite, e.g. --benchmark_filter=GetCoding or
# --benchmark_repetitions=15.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PCA_BUILD_DIR:-$root/build/bench}

"$root/tools/setup.sh" test
# The preset `bench`; PCA_BUILD_DIR puts its build elsewhere.
(cd "$root" && cmake --preset bench -B "$build")
cmake --build "$build" --parallel "$(nproc)" --target pca_bench
exec "$build/bench/pca_bench" "$@"
