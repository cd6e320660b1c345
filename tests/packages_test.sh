#!/usr/bin/env bash
# Usage: packages_test.sh SOURCE_DIR WORK_DIR
# Builds the Debian packages from a copy of the source tree with
# dpkg-buildpackage, checks them with lintian --pedantic, installs them with
# apt-get, builds the consumer of examples/consumer against /usr through CMake
# and through pkg-config with no extra flags, runs both and /usr/bin/commonapi,
# renders the installed manual page, then purges the packages and checks that
# nothing of them is left. Installing needs root: otherwise it exits 77 (skipped).
set -euo pipefail
source_dir=$1 work=$2

runtime=libpublic.commonapi.linux1
packages=("$runtime" libpublic.commonapi.linux-dev commonapi)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# shellcheck source=tests/steps.sh
. "$(dirname "${BASH_SOURCE[0]}")/steps.sh"

if [[ $(id -u) -ne 0 ]]; then
    echo "packages_test: skipped: installing the packages needs root"
    exit 77
fi
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed; then
        fail "$package is installed already; this test installs and purges it, so remove it first"
    fi
done

rm -rf "$work"
mkdir -p "$work/src"

# --- build, from a copy: the packages land beside it, not beside the checkout -
tar -C "$source_dir" --exclude-vcs --exclude=./build --exclude='./build-*' --exclude='./obj-*' \
    -cf - . | tar -C "$work/src" -xf -
(cd "$work/src" && quiet env DEB_BUILD_OPTIONS=parallel=4 dpkg-buildpackage -us -uc -b)
debs=()
for package in "${packages[@]}"; do
    deb=$(echo "$work/${package}"_*.deb)
    [[ -f $deb ]] || fail "dpkg-buildpackage made no package $package"
    debs+=("$deb")
done

# --- lint: no error, no warning, and no informational tag left unexplained -----
lint=$(lintian --pedantic -I -E --color never "$work"/*.changes 2>&1 |
    grep -vxF 'running with root privileges is not recommended!') || true
if [[ -n $lint ]]; then
    fail "lintian --pedantic reports:"$'\n'"$lint"
fi

# --- what each package holds ---------------------------------------------------
holds() {
    local deb=$1 file=$2 contents
    contents=$(dpkg-deb --contents "$deb")
    grep -qE " \./${file}( ->|$)" <<<"$contents" || fail "$(basename "$deb") lacks /$file"
}
holds "${debs[0]}" "usr/lib/$multiarch/libPublic.CommonAPI.Linux.so.1.0.0"
holds "${debs[0]}" "usr/lib/$multiarch/libPublic.CommonAPI.Linux.so.1"
runtime_contents=$(dpkg-deb --contents "${debs[0]}")
if grep -qE '/usr/(include|bin)/|\.so ->' <<<"$runtime_contents"; then
    fail "the runtime package holds more than the library"
fi
holds "${debs[1]}" "usr/lib/$multiarch/libPublic.CommonAPI.Linux.so"
holds "${debs[1]}" "usr/include/Public.CommonAPI.Linux/public_common.h"
holds "${debs[1]}" "usr/lib/$multiarch/cmake/PublicCommonAPI/PublicCommonAPIConfig.cmake"
holds "${debs[1]}" "usr/lib/$multiarch/pkgconfig/PublicCommonAPI.pc"
holds "${debs[2]}" "usr/bin/commonapi"
holds "${debs[2]}" "usr/share/man/man1/commonapi.1.gz"
[[ $(dpkg-deb --field "${debs[1]}" Depends) == *"$runtime (= 1.0.0)"* ]] ||
    fail "the -dev package does not depend on the runtime of its own version"
# Packages built against it depend on this version or later, not on exactly it.
shlibs=$(dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -xO ./shlibs)
grep -qxF "libPublic.CommonAPI.Linux 1 $runtime (>= 1.0.0)" <<<"$shlibs" ||
    fail "the runtime package's shlibs entry is not '$runtime (>= 1.0.0)'"

# --- install, use from /usr, purge ---------------------------------------------
purge() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true; }
trap purge EXIT
quiet env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}"

quiet cmake -S "$source_dir/examples/consumer" -B "$work/cmake-consumer"
quiet cmake --build "$work/cmake-consumer"
read -r -a cflags <<<"$(pkg-config --cflags PublicCommonAPI)"
read -r -a libs <<<"$(pkg-config --libs PublicCommonAPI)"
[[ "${libs[*]}" == -lPublic.CommonAPI.Linux ]] ||
    fail "pkg-config --libs names folders the linker searches anyway: ${libs[*]}"
quiet c++ -std=c++17 "${cflags[@]}" "$source_dir/examples/consumer/consumer.cpp" \
    -o "$work/pkg-config-consumer" "${libs[@]}"
# The loader may name the folder through /lib, a link to /usr/lib on merged systems.
expect_installed_library() {
    local program=$1 folder=$2
    [[ -n $folder && $(realpath "$folder") == $(realpath "/usr/lib/$multiarch") ]] ||
        fail "$program loaded the library from '$folder', not from /usr/lib/$multiarch"
}
for consumer in "$work/cmake-consumer/consumer" "$work/pkg-config-consumer"; do
    output=$("$consumer") || fail "$consumer failed: $output"
    expect_installed_library "$consumer" "$(sed -n 's/^library folder: //p' <<<"$output")"
done

[[ $(command -v commonapi) == /usr/bin/commonapi ]] || fail "commonapi is not on PATH"
[[ $(commonapi key track-train 3 1024) == 3_1024 ]] || fail "commonapi key track-train"
version=$(commonapi --version)
expect_installed_library commonapi \
    "$(sed -n 's/^library: libPublic.CommonAPI.Linux.so.1, loaded from //p' <<<"$version")"
page=$(MANWIDTH=80 man commonapi 2>&1) || fail "man commonapi: $page"
grep -q 'EXIT STATUS' <<<"$page" || fail "man commonapi shows no page: $page"

quiet env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}"
trap - EXIT
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null | grep -qv '^not-installed$'; then
        fail "$package is still known to dpkg after the purge"
    fi
done
for left in /usr/bin/commonapi /usr/include/Public.CommonAPI.Linux \
            "/usr/lib/$multiarch/libPublic.CommonAPI.Linux.so.1" \
            "/usr/lib/$multiarch/cmake/PublicCommonAPI" /usr/share/doc/commonapi; do
    [[ ! -e $left ]] || fail "left behind after the purge: $left"
done
loader_cache=$(ldconfig -p)
if grep -q libPublic.CommonAPI.Linux <<<"$loader_cache"; then
    fail "the loader cache still lists the library"
fi
echo "packages_test: ${packages[*]} built, lint-clean, installed, used from /usr and purged"
