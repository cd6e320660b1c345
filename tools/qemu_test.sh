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

# shellcheck source=tools/lib_run.sh
source "$root/tools/lib_run.sh"

for cpu in Nehalem max qemu64; do
    run_programs "qemu $cpu" "" "$build" "$root" qemu-x86_64 -cpu "$cpu"
done
exit "$failed"
