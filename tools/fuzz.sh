#!/usr/bin/env bash
# Usage: tools/fuzz.sh [SECONDS] [TARGET...]
# Builds the libFuzzer targets of fuzz/ with clang (build/fuzz) and runs each for
# SECONDS (default 30) on a scratch copy of its seed corpus fuzz/corpus/<target>,
# several at once when there are cores for it. Prints the executions each target
# reached; exits non-zero when any target finds a failing input, whose copy is
# kept under build/fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
shift || true
jobs=$(nproc)

"$root/tools/setup.sh" test

cd "$root"
build=$root/build/fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$jobs"

if [[ $# -gt 0 ]]; then
    targets=("$@")
else
    targets=()
    for source in "$root"/fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

work=$build/work
artifacts=$build/artifacts
mkdir -p "$artifacts"

run_target() {
    local target=$1 corpus=$work/$1 status
    # New inputs go to the scratch corpus; the committed seeds are only read.
    rm -rf "$corpus"
    mkdir -p "$corpus"
    "$build/fuzz/$target" "$corpus" "$root/fuzz/corpus/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
        >"$work/$target.log" 2>&1 && status=0 || status=$?
    echo "$status" >"$work/$target.status"
}

mkdir -p "$work"
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, up to $jobs at once"
running=0
for target in "${targets[@]}"; do
    if [[ $running -ge $jobs ]]; then
        wait -n || true
        running=$((running - 1))
    fi
    run_target "$target" &
    running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
    status=$(cat "$work/$target.status" 2>/dev/null || echo 1)
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -n 1)
    if [[ $status -eq 0 ]]; then
        printf 'fuzz: %-20s ok      %12s executions\n' "$target" "${executions:-?}"
    else
        failed=1
        printf 'fuzz: %-20s FAILED  %12s executions (exit %d)\n' "$target" "${executions:-?}" "$status"
        grep -E 'ERROR|fuzz check failed|SUMMARY|Test unit written' "$work/$target.log" | head -n 20
        echo "fuzz: full log in $work/$target.log"
    fi
done
exit "$failed"
