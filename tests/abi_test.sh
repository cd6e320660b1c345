#!/usr/bin/env bash
# Usage: abi_test.sh SOURCE_DIR BUILD_DIR WORK_DIR CXX
# Installs the built tree into a fresh prefix under WORK_DIR and compares the
# ABI of the installed library with the committed baseline: any change abidiff
# reports fails, with its report. Then proves that the check bites: the library
# is built again from a copy of the sources whose public headers are changed on
# purpose (a SYSTEMTIME field moved, the transcoders' mode parameter widened, a
# mode value changed), and the same comparison must report each change.
set -euo pipefail
source_dir=$1 build_dir=$2 work=$3 cxx=$4
# shellcheck source=tools/abi_common.sh
. "$source_dir/tools/abi_common.sh"

# shellcheck source=tests/steps.sh
. "$(dirname "${BASH_SOURCE[0]}")/steps.sh"

abi_need_tools || fail "cannot check the ABI"
baseline=$source_dir/$abi_baseline
[[ -f $baseline ]] || fail "no baseline $abi_baseline (tools/abi_baseline.sh writes it)"
rm -rf "$work"
mkdir -p "$work"

# --- the built library against the baseline ----------------------------------
abi_install "$build_dir" "$work/prefix" || fail "cannot install $build_dir"
abi_dump "$abi_library" "$abi_headers" "$work/built.abi"
if ! report=$(abi_compare "$baseline" "$work/built.abi" "$abi_headers"); then
    printf '%s\n' "$report"
    fail "the library's ABI differs from $abi_baseline (above). Undo the change, or, when" \
        "it is meant, follow the ABI rule of CONTRIBUTING.md and run tools/abi_baseline.sh"
fi
echo "abidiff $abi_baseline against the built library: no change reported"

# --- the same check on deliberately changed public headers -------------------
copy=$work/changed-source
mkdir -p "$copy"
# Everything but build folders, so the copy configures like the checkout.
build_real=$(realpath "$build_dir")
for entry in "$source_dir"/*; do
    case $(basename "$entry") in build | build-*) continue ;; esac
    [[ $build_real/ == "$(realpath "$entry")"/* ]] && continue
    cp -a "$entry" "$copy/"
done

# change FILE SED_SCRIPT CHECK: applies the change to the copy's FILE and makes
# sure it took, so that a reworded header cannot turn the proof into a no-op.
change() {
    local file=$copy/Public.CommonAPI.Linux/$1
    sed -i "$2" "$file"
    grep -Pzq "$3" "$file" || fail "the deliberate change of $1 no longer applies: $2"
}
# wMonth moves behind wDayOfWeek: same size, two fields at other offsets.
change public_common.h '/uint16_t wMonth;/{h;d};/uint16_t wDayOfWeek;/G' \
    'wDayOfWeek;[^\n]*\n\s*uint16_t wMonth;'
# The last parameter of all six converters widened from 32 to 64 bits.
change ConvertUTF.h 's/typedef int UtfConvMode;/typedef long UtfConvMode;/' 'typedef long UtfConvMode;'
# A value of the unnamed enumeration that no function names.
change ConvertUTF.h 's/utfLenient = 1/utfLenient = 2/' 'utfLenient = 2'

quiet cmake -S "$copy" -B "$work/changed-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$cxx"
quiet cmake --build "$work/changed-build" --target PublicCommonAPI --parallel 4
changed_library=$(find "$work/changed-build" -name libPublic.CommonAPI.Linux.so.1)
[[ -n $changed_library && $changed_library != *$'\n'* ]] ||
    fail "expected one libPublic.CommonAPI.Linux.so.1 in the changed build: '$changed_library'"
# The headers a caller of the changed library would install.
mkdir -p "$work/changed-include"
for header in "$abi_headers"/*; do
    cp "$copy/Public.CommonAPI.Linux/$(basename "$header")" "$work/changed-include/"
done
abi_dump "$changed_library" "$work/changed-include" "$work/changed.abi"

if report=$(abi_compare "$baseline" "$work/changed.abi" "$work/changed-include"); then
    fail "changed public headers passed the check: $report"
fi
echo "abidiff $abi_baseline against the deliberately changed library:"
printf '%s\n' "$report"
missing=0
for expected in \
    "'uint16_t wMonth' offset changed from 16 to 32" \
    "'uint16_t wDayOfWeek' offset changed from 32 to 16" \
    "parameter 5 of type 'typedef UtfConvMode' changed" \
    "type size changed from 32 to 64" \
    "> (unnamed): utfLenient = 2"; do
    grep -qF -- "$expected" <<<"$report" || { echo "abi_test: not reported: $expected" >&2; missing=1; }
done
[[ $missing -eq 0 ]] || fail "the check missed a deliberate change (report above)"
echo "abi_test: every deliberate change reported"
