#!/usr/bin/env bash
# Usage: tools/abi_baseline.sh
# Rewrites the ABI baseline (abi/libPublic.CommonAPI.Linux.so.1.abi) from the
# library as the sources build it now, in the build the abi test checks
# (the default preset, build/test), and prints abidiff's report of the old
# baseline against the new one. Only for a deliberate change of the public
# interface: CONTRIBUTING.md (ABI) says when it also needs a new soname. Commit
# the baseline together with the change.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

"$root/tools/setup.sh"
cd "$root"
# shellcheck source=tools/abi_common.sh
. "$root/tools/abi_common.sh"
abi_need_tools

cmake --preset default
cmake --build --preset default --parallel "$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
abi_install "$root/build/test" "$work/prefix"
abi_dump "$abi_library" "$abi_headers" "$work/new.abi"

if [[ -f $abi_baseline ]]; then
    if report=$(abi_compare "$abi_baseline" "$work/new.abi" "$abi_headers"); then
        echo "abi_baseline: no change reported; $abi_baseline kept"
        exit 0
    fi
    echo "abi_baseline: changes from the committed baseline to the library built now:"
    printf '%s\n' "$report"
fi
mkdir -p "$(dirname "$abi_baseline")"
cp "$work/new.abi" "$abi_baseline"
echo "abi_baseline: wrote $abi_baseline; commit it with the change"
