#!/usr/bin/env bash
# Usage: search_path_test.sh BUILD_DIR WORK_DIR CC PROGRAM...
# The run-time search paths of everything the build and the install make:
# - no ELF of the build tree or of a fresh install has an empty or relative entry
#   in RUNPATH or RPATH (the loader takes an empty entry for the working folder,
#   a relative one from it), and the library carries exactly $ORIGIN:$ORIGIN/lib/
#   in both trees;
# - each PROGRAM, and the installed commonapi, run from a folder that holds a
#   library under every soname they and the library need (libc aside), loads none
#   of them.
set -euo pipefail
build_dir=$1 work=$2 cc=$3
shift 3
programs=("$@")

# shellcheck source=tests/steps.sh
. "$(dirname "${BASH_SOURCE[0]}")/steps.sh"

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
quiet cmake --install "$build_dir" --prefix "$prefix"

# The entries of the RUNPATH and RPATH of an ELF file, one per line; nothing for
# a file that has neither (or is no ELF file).
search_path_entries() {
    readelf -d "$1" 2>/dev/null | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*: \[\(.*\)\]$/\2/p' |
        tr ':' '\n'
}

# The build folder of another test's install holds files in the making; the
# prefix above is checked as the install tree.
checked=0
while IFS= read -r -d '' file; do
    readelf -h "$file" >/dev/null 2>&1 || continue
    checked=$((checked + 1))
    if readelf -d "$file" 2>/dev/null | grep -qE '\((RUN)?PATH\)'; then
        while IFS= read -r entry; do
            [[ $entry == /* || $entry == '$ORIGIN' || $entry == '$ORIGIN/'* ]] ||
                fail "$file: search path entry '$entry' (empty or relative):" \
                    "$(readelf -d "$file" | grep -E 'R(UN)?PATH')"
        done < <(search_path_entries "$file")
    fi
# Other tests' work folders hold builds of their own (a parent project's program,
# copies of the tree), whichever of them has run first: they are not this build.
done < <(find "$build_dir" "$prefix" \( -path "$work" -o -path '*/tests/install_test' \
    -o -path '*/tests/subproject_test' -o -path '*/tests/abi_test' \
    -o -path '*/tests/packages_test' \) -prune -o \
    -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)
[[ $checked -gt 0 ]] || fail "no ELF file found under $build_dir"

library_runpath() {
    readelf -d "$1" | sed -n 's/.*(RUNPATH).*: \[\(.*\)\]$/\1/p'
}
for library in "$build_dir"/Public.CommonAPI.Linux/libPublic.CommonAPI.Linux.so.1 \
               "$prefix"/lib/libPublic.CommonAPI.Linux.so.1; do
    runpath=$(library_runpath "$library")
    [[ $runpath == '$ORIGIN:$ORIGIN/lib/' ]] || fail "$library: RUNPATH '$runpath'"
done

# --- libraries planted in the working folder ---------------------------------
planted=$work/planted
marker=$work/planted-library-ran
mkdir -p "$planted"
cat >"$work/planted.c" <<'EOF'
#include <fcntl.h>
#include <unistd.h>
/* Leaves a mark when the loader runs it. */
__attribute__((constructor)) static void planted(void) {
    int fd = open(MARKER, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
        (void)write(fd, SONAME "\n", sizeof SONAME);
        close(fd);
    }
}
EOF
installed=$prefix/bin/commonapi
sonames=$(for elf in "${programs[@]}" "$installed" "$prefix"/lib/libPublic.CommonAPI.Linux.so.1; do
    readelf -d "$elf" | sed -n 's/.*(NEEDED).*: \[\(.*\)\]$/\1/p'
done | grep -vE '^(libc\.so|ld-linux)' | sort -u)
for soname in $sonames; do
    "$cc" -shared -fPIC -o "$planted/$soname" "$work/planted.c" \
        -DMARKER="\"$marker\"" -DSONAME="\"$soname\"" -Wl,-soname,"$soname"
done

for program in "${programs[@]}" "$installed"; do
    args=()
    [[ $(basename "$program") == commonapi ]] && args=(--version)
    expected=$(cd "$work" && env -u LD_LIBRARY_PATH "$program" "${args[@]}" 2>&1) ||
        fail "$program does not run: $expected"
    got=$(cd "$planted" && env -u LD_LIBRARY_PATH "$program" "${args[@]}" 2>&1) ||
        fail "$program fails in a folder of planted libraries: $got"
    [[ ! -e $marker ]] || fail "$program loaded from its working folder: $(cat "$marker")"
    [[ $got == "$expected" ]] || fail "$program answers otherwise among planted libraries: $got"
done
echo "search_path_test: $checked ELF files clean; planted ${sonames//$'\n'/ } not loaded by" \
    "${programs[*]} $installed"
