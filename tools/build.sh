#!/usr/bin/env bash
# The main job: installs what the build needs (tools/setup.sh build), builds the
# library and the commonapi tool in Release, runs the charset example, and asks
# commonapi what the library reads from the two example profiles: one named in
# UTF-8, one named in GBK.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PCA_BUILD_DIR:-$root/build/release}

"$root/tools/setup.sh" build
# The preset `release`; PCA_BUILD_DIR puts its build elsewhere.
(cd "$root" && cmake --preset release -B "$build")
cmake --build "$build" --parallel "$(nproc)"
"$build/examples/charset_demo"

commonapi=$build/tools/commonapi/commonapi
utf8_name=线路.ini             # "line", named in UTF-8, values in UTF-8
gbk_name=$'\xB3\xB5\xD5\xBE.ini' # 车站.ini ("station") as a GBK program names it
cd "$root/examples"             # the names alone, so that each is wholly one charset

echo
"$commonapi" --version
echo "the names sniff as: $(printf '%s\n' "$utf8_name" "$gbk_name" | "$commonapi" charset sniff |
    paste -sd ' ')"

line_name=$("$commonapi" ini get "$utf8_name" line name)
max_speed=$("$commonapi" ini get "$utf8_name" line max_speed --as double)
track=$("$commonapi" ini get "$utf8_name" train track --as int)
train=$("$commonapi" ini get "$utf8_name" train number --as int)
echo "$utf8_name: line $line_name, up to $max_speed km/h, train key $("$commonapi" key track-train "$track" "$train")"

# The library opens the GBK name under its UTF-8 form, 车站.ini; the values are GBK.
station=$("$commonapi" ini get "$gbk_name" station name | "$commonapi" charset to-utf8)
platforms=$("$commonapi" ini get "$gbk_name" station platforms --as int)
echo "车站.ini, named in GBK: station $station, $platforms platforms"
