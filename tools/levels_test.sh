#!/usr/bin/env bash
# Usage: tools/levels_test.sh [BUILD]
# Runs the transcoder and charset tests of a test build (default build/test, as
# the suite `normal` of tools/test.sh leaves it) and the replays of their fuzz
# targets' seed corpora natively, once for each instruction-set level this CPU
# has, the level capped through glibc's system tunable (GLIBC_TUNABLES=
# glibc.cpu.hwcaps=-AVX2 and the like), so that the paths the library picks for
# itself at each level run on real hardware too. Before each level's runs it checks
# that the cap took effect: `commonapi --version` must name that level, and so must
# the lines of transcoders_test and charset_fastpath_test that name the level the
# library chose.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/test}
commonapi=$build/tools/commonapi/commonapi

if [[ $(uname -m) != x86_64 ]]; then
    echo "levels_test: $(uname -m) has one level only; nothing to cap"
    exit 0
fi

tests=(transcoders_test transcoders_fastpath_test charset_test charset_fastpath_test charset_pieces_test)
replays=(fuzz_transcoders fuzz_transcoder_paths fuzz_charset)

# The features taken away to leave each level, widest first; glibc leaves a level
# as soon as one of the features it needs is gone.
levels=(avx512 avx2 sse4 sse2)
declare -A caps=(
    [avx512]=""
    [avx2]="glibc.cpu.hwcaps=-AVX512F"
    [sse4]="glibc.cpu.hwcaps=-AVX512F,-AVX2"
    [sse2]="glibc.cpu.hwcaps=-AVX512F,-AVX2,-SSE4_1,-SSSE3"
)

# The level the library chooses under a tunable (empty: none).
level_under() {
    if [[ -n $1 ]]; then
        GLIBC_TUNABLES=$1 "$commonapi" --version
    else
        env -u GLIBC_TUNABLES "$commonapi" --version
    fi | sed -n 's/^simd: //p'
}

native=$(level_under "")
if [[ -z ${caps[$native]+set} ]]; then
    echo "levels_test: commonapi --version names no x86-64 level ('$native')" >&2
    exit 1
fi

failed=0
# Runs one program under one level's tunable and prints one line for it; its
# output is shown in full only when it fails. A third argument, when not empty, is
# an extended regular expression that a line of the output must match.
run() {
    local level=$1 name=$2 must=$3 log status
    shift 3
    log=$(GLIBC_TUNABLES=${caps[$level]} "$@" 2>&1) && status=0 || status=$?
    if [[ $status -eq 0 && -n $must ]] && ! grep -qE -- "$must" <<<"$log"; then
        echo "levels_test: $name under '${caps[$level]}' does not say '$must'" >&2
        status=1
    fi
    if [[ $status -eq 0 ]]; then
        local summary
        summary=$(grep -E '^transcoder levels tested|^\[ levels   \]|^\[  (PASSED  |SKIPPED )\]|^corpus_replay' <<<"$log" |
            tr '\n' ' ')
        printf 'level %-7s %-30s ok   %s\n' "$level" "$name" "$summary"
    else
        failed=1
        printf 'level %-7s %-30s FAILED (exit %d)\n' "$level" "$name" "$status"
        echo "$log" | tail -n 40
    fi
}

reached=0
for level in "${levels[@]}"; do
    [[ $level == "$native" ]] && reached=1
    [[ $reached -eq 1 ]] || continue
    chosen=$(level_under "${caps[$level]}")
    if [[ $chosen != "$level" ]]; then
        echo "levels_test: GLIBC_TUNABLES=${caps[$level]} leaves '$chosen', not $level" >&2
        failed=1
        continue
    fi
    for test in "${tests[@]}"; do
        case $test in
            transcoders_test) must="the exported functions use $level\$" ;;
            charset_fastpath_test) must="^\[ levels   \] chosen $level " ;;
            *) must="" ;;
        esac
        run "$level" "$test" "$must" "$build/tests/$test" --gtest_brief=1
    done
    for target in "${replays[@]}"; do
        run "$level" "replay_$target" "" "$build/tests/replay_$target" "$root/fuzz/corpus/$target"
    done
done
exit "$failed"
