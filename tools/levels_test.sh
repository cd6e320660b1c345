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

# shellcheck source=tools/lib_run.sh
source "$root/tools/lib_run.sh"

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

# What the output of a test must match at the level being run: the lines that
# name the level the library chose.
# shellcheck disable=SC2317 # called by run_programs
must_name_level() {
    case $1 in
        transcoders_test) echo "the exported functions use $level\$" ;;
        charset_fastpath_test) echo "^\[ levels   \] chosen $level " ;;
    esac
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
    run_programs "level $level" must_name_level "$build" "$root" \
        env GLIBC_TUNABLES="${caps[$level]}"
done
exit "$failed"
