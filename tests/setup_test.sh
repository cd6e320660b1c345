#!/usr/bin/env bash
# Usage: setup_test.sh SOURCE_DIR WORK_DIR
# tools/setup.sh --missing against a faked dpkg: a package counts as present only
# when it is installed for the native architecture or for all, on a multiarch
# host too, where a bare name matches one installed copy per architecture.
set -euo pipefail
source_dir=$1 work=$2

# shellcheck source=tests/steps.sh
. "$(dirname "${BASH_SOURCE[0]}")/steps.sh"

rm -rf "$work"
mkdir -p "$work/bin"
# The faked package database: "NAME ARCHITECTURE STATUS" a line.
database=$work/status
cat >"$work/bin/dpkg" <<'FAKE'
#!/usr/bin/env bash
[[ $1 == --print-architecture ]] && echo amd64
FAKE
cat >"$work/bin/dpkg-query" <<FAKE
#!/usr/bin/env bash
# dpkg-query -W -f=FORMAT NAME, FORMAT being '\${Architecture} \${db:Status-Status}\\n'
found=1
while read -r name arch status; do
    [[ \$name == "\${!#}" ]] || continue
    printf '%s %s\\n' "\$arch" "\$status"
    found=0
done <"$database"
exit \$found
FAKE
chmod +x "$work/bin/dpkg" "$work/bin/dpkg-query"

# Every build package present for amd64, except as each case says.
build_list=$(sed -n '/^build_packages=(/,/^)/p' "$source_dir/tools/setup.sh" |
    sed '1d;$d;s/#.*//' | tr -s ' \n' '\n' | sed '/^$/d')
[[ -n $build_list ]] || fail "no build_packages list in tools/setup.sh"

# case | lines of the database for libboost-locale-dev | missing?
cases=(
    "two architectures|amd64 installed;i386 installed|no"
    "foreign architecture only|i386 installed|yes"
    "native half-installed, foreign installed|amd64 half-installed;arm64 installed|yes"
    "architecture all|all installed|no"
    "not known to dpkg||yes"
    "removed, config files left|amd64 config-files|yes"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name lines expected <<<"$entry"
    grep -vx libboost-locale-dev <<<"$build_list" | sed 's/$/ amd64 installed/' >"$database"
    tr ';' '\n' <<<"$lines" | sed '/^$/d;s/^/libboost-locale-dev /' >>"$database"
    missing=$(PATH=$work/bin:$PATH "$source_dir/tools/setup.sh" --missing build) ||
        fail "$name: setup.sh --missing failed"
    wanted=""
    [[ $expected == yes ]] && wanted=libboost-locale-dev
    [[ $missing == "$wanted" ]] ||
        fail "$name: setup.sh calls missing '$missing', not '$wanted'"
done
echo "setup_test: ${#cases[@]} package states judged as installed or missing as they should"
