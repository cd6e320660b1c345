#!/usr/bin/env bash
# Usage: check_exports.sh LIBRARY EXPECTED_LIST
# Compares the library's defined dynamic symbols (demangled) with the list.
set -euo pipefail
library=$1
expected=$2
actual=$(nm -DC --defined-only "$library" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' | LC_ALL=C sort)
if ! diff <(LC_ALL=C sort "$expected") <(printf '%s\n' "$actual"); then
    echo "dynamic symbols differ from $expected (< expected, > actual)" >&2
    exit 1
fi
echo "exported symbols: $(printf '%s\n' "$actual" | wc -l), as expected"
