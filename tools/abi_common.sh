# shellcheck shell=bash disable=SC2034
# (the variables set here are read by the scripts that source this file)
# How the library's ABI is written down and compared, for tests/abi_test.sh and
# tools/abi_baseline.sh, so that the baseline and the check never drift apart.
# Sourced, not run; needs abidw and abidiff (Debian's abigail-tools).

# The committed baseline, relative to the top of the checkout.
abi_baseline=abi/libPublic.CommonAPI.Linux.so.1.abi

abi_need_tools() {
    local tool
    for tool in abidw abidiff; do
        command -v "$tool" >/dev/null 2>&1 ||
            { echo "$tool not found: tools/setup.sh installs abigail-tools" >&2; return 1; }
    done
}

# abi_install BUILD_DIR PREFIX: installs the build into a fresh PREFIX and sets
# abi_library to the installed library under its soname and abi_headers to the
# folder of the installed headers. Both are looked for, not assumed, so that any
# libdir (lib, lib/x86_64-linux-gnu) works.
abi_install() {
    local build_dir=$1 prefix=$2 found
    rm -rf "$prefix"
    mkdir -p "$prefix"
    cmake --install "$build_dir" --prefix "$prefix" >"$prefix.log" 2>&1 ||
        { cat "$prefix.log" >&2; echo "cmake --install $build_dir failed" >&2; return 1; }
    found=$(find "$prefix" -name libPublic.CommonAPI.Linux.so.1)
    [[ -n $found && $found != *$'\n'* ]] ||
        { echo "expected one installed libPublic.CommonAPI.Linux.so.1, found: '$found'" >&2; return 1; }
    abi_library=$found
    found=$(find "$prefix" -name public_common.h)
    [[ -n $found && $found != *$'\n'* ]] ||
        { echo "expected one installed public_common.h, found: '$found'" >&2; return 1; }
    abi_headers=$(dirname "$found")
}

# abi_dump LIBRARY HEADERS_DIR OUT: writes the ABI of LIBRARY, read from its debug
# information, to OUT.
#   --headers-dir, --drop-private-types: only types declared in the installed
#       headers belong to the ABI, so internal code may change freely;
#   --load-all-types: public types that no function names are kept too (the
#       transcoders' mode values);
#   --short-locs, --no-corpus-path, --no-comp-dir-path: no folder of the machine
#       that wrote it ends up in the committed file;
#   --type-id-style hash: a rewritten file differs only where the ABI (or a line
#       number) did, not in every renumbered type.
abi_dump() {
    abidw --headers-dir "$2" --drop-private-types --load-all-types \
        --short-locs --no-corpus-path --no-comp-dir-path --type-id-style hash \
        --out-file "$3" "$1"
}

# abi_enumerators ABI_FILE HEADERS_DIR: every enumerator of the enumerations
# declared in the public headers, one "enumeration: name = value" a line.
# abidiff compares named enumerations, but not the unnamed one that holds
# utfStrict and utfLenient; this list covers both.
abi_enumerators() {
    local headers
    headers=$(cd "$2" && ls)
    awk -v headers="$headers" '
        BEGIN { n = split(headers, h, "\n"); for (i = 1; i <= n; i++) public[h[i]] = 1 }
        function attribute(line, key) {
            if (!match(line, " " key "='\''[^'\'']*'\''")) return ""
            return substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
        }
        /<enum-decl / {
            inside = (attribute($0, "filepath") in public)
            name = attribute($0, "is-anonymous") == "yes" ? "(unnamed)" : attribute($0, "name")
            next
        }
        /<\/enum-decl>/ { inside = 0; next }
        inside && /<enumerator / { print name ": " attribute($0, "name") " = " attribute($0, "value") }
    ' "$1" | LC_ALL=C sort -u
}

# abi_compare OLD NEW HEADERS_DIR: fails when anything changed from OLD to NEW,
# and then prints abidiff's report and any enumerator that differs. Harmless
# changes count too (an added enumerator, a typedef renamed): every change to the
# public interface is a deliberate one.
abi_compare() {
    local old=$1 new=$2 headers=$3 report status=0 old_enums new_enums
    report=$(abidiff --harmless --non-reachable-types \
        --headers-dir1 "$headers" --headers-dir2 "$headers" "$old" "$new" 2>&1) || status=$?
    # abidiff's exit status is a bit set: 1 error, 2 usage error, 4 change,
    # 8 incompatible change. Without a change it may still print its summary,
    # counting the internal types it filtered out; that is no failure.
    if [[ $status -ne 0 ]]; then
        printf '%s\n' "$report"
        if (( status & 3 )); then
            echo "abidiff failed (exit status $status)"
        fi
    fi
    old_enums=$(abi_enumerators "$old" "$headers")
    new_enums=$(abi_enumerators "$new" "$headers")
    if [[ -z $old_enums || -z $new_enums ]]; then
        echo "no enumerator of the public headers found in $old or $new"
        status=1
    elif [[ $old_enums != "$new_enums" ]]; then
        echo "Enumerators of the public headers changed (< old, > new):"
        diff <(printf '%s\n' "$old_enums") <(printf '%s\n' "$new_enums") || true
        status=1
    fi
    [[ $status -eq 0 ]]
}
