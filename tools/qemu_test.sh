#!/usr/bin/env bash
# Usage: tools/qemu_test.sh [BUILD]
# Runs the transcoder and charset tests of a test build (default build/test, as
# the suite `normal` of tools/test.sh leaves it) and the replays of their fuzz
# targets' seed corpora on emulated CPUs, so that the conversion paths that the
# library picks for itself on a CPU without the wide instructions run too, not
# only the paths the tests force:
#   Nehalem  SSE4.2, no AVX2
#   max      everything qemu emulates: AVX2, no AVX-512
#   qemu64   close to the x86-64 baseline (SSE2)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/test}

if ! command -v qemu-x86_64 >/dev/null 2>&1; then
    echo "qemu_test: qemu-x86_64 not found (tools/setup.sh installs qemu-user)" >&2
    exit 1
fi

tests=(transcoders_test transcoders_fastpath_test charset_test charset_fastpath_test charset_pieces_test)
replays=(fuzz_transcoders fuzz_transcoder_paths fuzz_charset)

failed=0
# Runs one program on one CPU model and prints one line for it; its output is
# shown in full only when it fails.
run() {
    local cpu=$1 name=$2 log
    shift 2
    log=$(qemu-x86_64 -cpu "$cpu" "$@" 2>&1) && status=0 || status=$?
    if [[ $status -eq 0 ]]; then
        local summary
        summary=$(grep -E '^transcoder levels tested|^levels this CPU does not run|^\[  (PASSED  |SKIPPED )\]|^corpus_replay' <<<"$log" |
            tr '\n' ' ')
        printf 'qemu %-8s %-30s ok   %s\n' "$cpu" "$name" "$summary"
    else
        failed=1
        printf 'qemu %-8s %-30s FAILED (exit %d)\n' "$cpu" "$name" "$status"
        echo "$log" | tail -n 40
    fi
}

for cpu in Nehalem max qemu64; do
    for test in "${tests[@]}"; do
        run "$cpu" "$test" "$build/tests/$test" --gtest_brief=1
    done
    for target in "${replays[@]}"; do
        run "$cpu" "replay_$target" "$build/tests/replay_$target" "$root/fuzz/corpus/$target"
    done
done
exit "$failed"
