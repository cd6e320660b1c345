#!/usr/bin/env bash
# Usage: packages_test.sh SOURCE_DIR WORK_DIR
# Builds the source and binary packages from a copy of the source tree (with a
# build tree, version control and editor files planted in it, which the source
# package must leave out) with dpkg-buildpackage, whose build runs the unit
# suite; checks them with lintian --pedantic; runs their autopkgtests with the
# null runner; installs them with apt-get, builds the consumer of
# examples/consumer against /usr through CMake and through pkg-config with no
# extra flags, runs both and /usr/bin/commonapi, renders the installed manual
# page, then purges the packages and checks that nothing of them is left.
# It changes the machine's packages, so it runs only as root and only when
# PCA_ALLOW_PACKAGE_CHANGES=1 says it may (CI sets it); otherwise it exits 77
# (skipped) and says why.
set -euo pipefail
source_dir=$1 work=$2

runtime=libpublic.commonapi.linux1
packages=("$runtime" libpublic.commonapi.linux-dev commonapi)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# shellcheck source=tests/steps.sh
. "$(dirname "${BASH_SOURCE[0]}")/steps.sh"

if [[ ${PCA_ALLOW_PACKAGE_CHANGES:-} != 1 ]]; then
    echo "packages_test: skipped: it installs and purges Debian packages of this machine;" \
        "set PCA_ALLOW_PACKAGE_CHANGES=1 to allow it (CI does)"
    exit 77
fi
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
# What a developer's checkout holds beside the sources.
planted=(build/release/CMakeCache.txt obj-x86_64-linux-gnu/Makefile .git/HEAD
         .vscode/settings.json compile_commands.json README.md~ tools/.build.sh.swp)
for file in "${planted[@]}"; do
    mkdir -p "$work/src/$(dirname "$file")"
    echo planted >"$work/src/$file"
done
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
build_log=$work/build.log
(cd "$work/src" && env DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc \
    >"$build_log" 2>&1) || { tail -n 60 "$build_log" >&2; fail "dpkg-buildpackage failed"; }
grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$build_log" ||
    fail "the package build ran no unit tests (see $build_log)"
tarball=$(echo "$work"/public-commonapi-linux_*.tar.*)
[[ -f $tarball ]] || fail "dpkg-buildpackage made no source tarball"
listing=$(tar -tf "$tarball" | cut -d/ -f2-)
for file in "${planted[@]}"; do
    if grep -qxF "$file" <<<"$listing"; then
        fail "the source package holds $file"
    fi
done
debs=()
for package in "${packages[@]}"; do
    deb=$(echo "$work/${package}"_*.deb)
    [[ -f $deb ]] || fail "dpkg-buildpackage made no package $package"
    debs+=("$deb")
done

# --- lint: no error, no warning, and no informational tag left unexplained,
# on the source package as on the binaries ---------------------------------------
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
holds "${debs[1]}" "usr/share/doc/${packages[1]}/README.md.gz"
holds "${debs[1]}" "usr/share/doc/${packages[1]}/examples/consumer/CMakeLists.txt"
holds "${debs[1]}" "usr/share/doc/${packages[1]}/examples/consumer/consumer.cpp"
[[ $(dpkg-deb --field "${debs[2]}" Multi-Arch) == foreign ]] ||
    fail "commonapi is not Multi-Arch: foreign"
holds "${debs[2]}" "usr/bin/commonapi"
holds "${debs[2]}" "usr/share/man/man1/commonapi.1.gz"
[[ $(dpkg-deb --field "${debs[1]}" Depends) == *"$runtime (= 1.0.0)"* ]] ||
    fail "the -dev package does not depend on the runtime of its own version"
# Packages built against it depend on this version or later, not on exactly it.
shlibs=$(dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -xO ./shlibs)
grep -qxF "libPublic.CommonAPI.Linux 1 $runtime (>= 1.0.0)" <<<"$shlibs" ||
    fail "the runtime package's shlibs entry is not '$runtime (>= 1.0.0)'"

# --- install, use from /usr, purge ---------------------------------------------
# Others may be installing packages on this machine: apt waits for dpkg's lock.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)
# An autopkgtest run that failed may leave its own dependency package behind,
# half installed, which would keep apt from purging anything.
purge() {
    if dpkg-query -W autopkgtest-satdep >/dev/null 2>&1; then
        dpkg --purge autopkgtest-satdep >/dev/null 2>&1 || true
    fi
    local known=()
    for package in "${packages[@]}"; do
        dpkg-query -W "$package" >/dev/null 2>&1 && known+=("$package")
    done
    [[ ${#known[@]} -eq 0 ]] || "${apt[@]}" purge "${known[@]}" >/dev/null 2>&1 || true
}
trap purge EXIT

# The packages' own tests, from the source package as built, on this machine (the
# null runner installs the packages).
# autopkgtest calls dpkg itself, which does not wait for a lock that another
# installation holds: such a run is tried again.
autopkgtest_log=$work/autopkgtest.log
for attempt in 1 2 3 4 5 6; do
    if autopkgtest "${debs[@]}" "$work"/public-commonapi-linux_*.dsc -- null \
        >"$autopkgtest_log" 2>&1; then
        break
    fi
    if [[ $attempt -eq 6 ]] || ! grep -q 'dpkg frontend lock was locked' "$autopkgtest_log"; then
        cat "$autopkgtest_log" >&2
        fail "autopkgtest failed"
    fi
    sleep 30
done
summary=$(sed -n '/@@@@@@@@@@@@@@@@@@@@ summary$/,$p' "$autopkgtest_log")
for test in consumer commonapi; do
    grep -qE "^$test +PASS$" <<<"$summary" || fail "autopkgtest: $test did not pass: $summary"
done
purge
quiet "${apt[@]}" install --no-install-recommends "${debs[@]}"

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

quiet "${apt[@]}" purge "${packages[@]}"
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
