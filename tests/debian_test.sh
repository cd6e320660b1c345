#!/usr/bin/env bash
# Usage: debian_test.sh SOURCE_DIR VERSION
# The files that describe a release agree with the build: the runtime package's
# symbols file lists exactly the exported functions of tests/exported_symbols.txt,
# and debian/changelog and the manual page carry the project's version.
set -euo pipefail
source_dir=$1 version=$2
status=0

symbols=$source_dir/debian/libpublic.commonapi.linux1.symbols
# ' (c++)"NAME@Base" 1.0.0' and ' NAME@Base 1.0.0' lines: the names alone.
listed=$(sed -n 's/^ \((c++)"\)\{0,1\}\(.*\)@Base"\{0,1\} [^ ]*$/\2/p' "$symbols" | LC_ALL=C sort)
if ! diff <(LC_ALL=C sort "$source_dir/tests/exported_symbols.txt") <(printf '%s\n' "$listed"); then
    echo "debian_test: $symbols differs from tests/exported_symbols.txt (< exported, > listed)" >&2
    status=1
fi

changelog_version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
if [[ $changelog_version != "$version" ]]; then
    echo "debian_test: debian/changelog is at '$changelog_version', the project at $version" >&2
    status=1
fi

manual=$source_dir/tools/commonapi/commonapi.1
if ! grep -q "^\.TH COMMONAPI 1 .* \"Public.CommonAPI.Linux $version\"" "$manual"; then
    echo "debian_test: the manual page's .TH line does not name version $version" >&2
    status=1
fi
[[ $status -ne 0 ]] || echo "debian_test: symbols, changelog and manual page agree with $version"
exit "$status"
