#!/usr/bin/env bash
# The main job: installs what is missing, builds the library in Release and runs
# the example program against it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PCA_BUILD_DIR:-$root/build/release}

"$root/tools/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" --parallel "$(nproc)"
"$build/examples/charset_demo"
