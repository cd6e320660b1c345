#!/usr/bin/env bash
# Usage: tools/setup.sh [build|test]
# Installs the Debian packages that are missing: `build` those that building the
# library and the tool needs (tools/build.sh), `test` those too and what the
# tests, fuzzing, benchmarks, docs and package checks need (tools/test.sh; the
# default). As root it runs apt-get itself, otherwise through sudo; with
# everything present it installs nothing and needs no privileges.
set -euo pipefail

build_packages=(
    g++ cmake make
    libboost-locale-dev libboost-filesystem-dev libboost-system-dev
    libsimpleini-dev
)

test_packages=(
    binutils pkg-config   # the exported-symbol check; the pkg-config consumers
    libgtest-dev faketime tzdata
    locales   # the profile tests make a comma-decimal locale with localedef
    python3   # the tool's test reads ini lint's JSON output back with Python's parser
    clang libclang-rt-14-dev   # the fuzz targets
    doxygen   # the docs
    libbenchmark-dev libicu-dev libinih-dev   # the benchmark suite and its peers
    build-essential dpkg-dev debhelper lintian   # the Debian packages and their checks
    man-db   # the manual page's render check
    qemu-user   # the transcoder and charset tests on emulated CPUs (tools/qemu_test.sh)
    abigail-tools   # the abi test compares the library with abi/ (abidw, abidiff)
)

case ${1:-test} in
    build) packages=("${build_packages[@]}") ;;
    test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
    *)
        echo "setup.sh: unknown set '$1' (build, test)" >&2
        exit 2
        ;;
esac

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [[ $status == installed ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "setup: missing packages ${missing[*]}; install them as root" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
