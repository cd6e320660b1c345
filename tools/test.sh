#!/usr/bin/env bash
# Usage: tools/test.sh [SUITE...]
# Builds and runs the test suites, each in its own build folder (CMakePresets.json):
#   normal  every test, warnings as errors, no sanitizer        (build/test)
#   asan    every test again under AddressSanitizer, its leak
#           checker and UndefinedBehaviorSanitizer; any report
#           fails the run                                        (build/asan)
#   tsan    the multi-threaded tests (label `threads`) under
#           ThreadSanitizer                                      (build/tsan)
#   fuzz    every fuzz target for PCA_FUZZ_SECONDS seconds
#           (default 20) with tools/fuzz.sh                      (build/fuzz)
#   qemu    the transcoder and charset tests of build/test, and
#           replays of their fuzz corpora, on emulated CPUs
#           without AVX-512, without AVX2 and with SSE2 only
#           (tools/qemu_test.sh; runs `normal` first when its
#           build is missing), then the suite `levels`          (build/test)
#   levels  the same natively at each instruction-set level the
#           CPU has, capped with GLIBC_TUNABLES
#           (tools/levels_test.sh; `qemu` runs it, so it is not
#           among the six that run with no SUITE)                (build/test)
#   bench   the benchmark suite compiled, not run: timings mean
#           nothing on a shared machine, but it must keep
#           building                                             (build/bench)
#   cross   the unit tests built for arm64, armhf and i386 and
#           run under qemu-user (i386 natively where the kernel
#           can), with tools/cross_test.sh; only as root with
#           PCA_ALLOW_PACKAGE_CHANGES=1, for it installs the
#           cross toolchains and removes them afterwards
#           (else it says it was skipped)                        (build/cross-ARCH)
# With no SUITE, all seven run in this order.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

"$root/tools/setup.sh" test
cd "$root"

# configure, build and test one preset; further arguments go to ctest.
run_preset() {
    local preset=$1
    shift
    echo "== test suite: $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset" --parallel "$jobs"
    "$@" ctest --preset "$preset" --parallel "$jobs"
}

# ThreadSanitizer needs a fixed memory layout that some kernels' address
# randomisation breaks; without randomisation it runs on any of them.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    no_aslr=(setarch "$(uname -m)" -R)
fi

suites=("$@")
[[ ${#suites[@]} -gt 0 ]] || suites=(normal qemu asan tsan fuzz bench cross)
for suite in "${suites[@]}"; do
    case $suite in
        normal) run_preset default ;;
        asan) run_preset asan ;;
        tsan) run_preset tsan "${no_aslr[@]}" ;;
        fuzz) "$root/tools/fuzz.sh" "${PCA_FUZZ_SECONDS:-20}" ;;
        qemu)
            echo "== test suite: qemu"
            [[ -x $root/build/test/tests/replay_fuzz_transcoder_paths ]] || run_preset default
            "$root/tools/qemu_test.sh" "$root/build/test"
            echo "== test suite: levels"
            "$root/tools/levels_test.sh" "$root/build/test"
            ;;
        levels)
            echo "== test suite: levels"
            [[ -x $root/build/test/tests/replay_fuzz_transcoder_paths ]] || run_preset default
            "$root/tools/levels_test.sh" "$root/build/test"
            ;;
        bench)
            echo "== benchmark suite: compile only"
            cmake --preset bench
            cmake --build --preset bench --parallel "$jobs"
            ;;
        cross)
            echo "== test suite: cross"
            "$root/tools/cross_test.sh"
            ;;
        *)
            echo "test.sh: unknown suite '$suite' (normal, qemu, levels, asan, tsan, fuzz, bench, cross)" >&2
            exit 2
            ;;
    esac
done
