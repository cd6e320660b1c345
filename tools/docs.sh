#!/usr/bin/env bash
# Builds the reference documentation of the public headers (Doxygen) into
# build/docs/html, or into $PCA_DOCS_DIR/html; any Doxygen warning fails it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
output=${PCA_DOCS_DIR:-$root/build/docs}

"$root/tools/setup.sh" docs
version=$(sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' "$root/CMakeLists.txt" | head -n 1)
mkdir -p "$output"
cd "$root"
PCA_DOCS_OUTPUT=$output PCA_DOCS_VERSION=$version doxygen Doxyfile
echo "docs: $output/html/index.html"
