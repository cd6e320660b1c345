#!/usr/bin/env bash
# Usage: tools/setup.sh [--missing] [build|test|docs]
# Installs the Debian packages that are missing: `build` those that building the
# library and the tool needs (tools/build.sh), `test` those too and what the
# tests, fuzzing, benchmarks, docs and package checks need (tools/test.sh; the
# default), `docs` what the reference documentation needs (tools/docs.sh). As
# root it runs apt-get itself, otherwise through sudo; with everything present it
# installs nothing and needs no privileges. --missing only prints the missing
# packages, one a line, and installs nothing.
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
    autopkgtest   # the packages' own tests (debian/tests), run by the packages test
    gnuplot-nox   # tools/bench.sh --chart: the speed table as an SVG chart
)

docs_packages=(doxygen)

list_only=false
if [[ ${1:-} == --missing ]]; then
    list_only=true
    shift
fi
case ${1:-test} in
    build) packages=("${build_packages[@]}") ;;
    test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
    docs) packages=("${docs_packages[@]}") ;;
    *)
        echo "setup.sh: unknown set '$1' (build, test, docs)" >&2
        exit 2
        ;;
esac

# A package counts as present when it is installed for this machine's own
# architecture or for all of them (Architecture: all). On a multiarch host a
# bare name stands for every installed architecture at once, and dpkg-query
# then prints one status per architecture, run together.
native=$(dpkg --print-architecture)
# (Read whole before the match: grep -q would stop reading at the first line, and
# pipefail would count the writer's broken pipe as a failure.)
is_installed() {
    local states
    states=$(dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$1" 2>/dev/null) || true
    grep -qxE "($native|all) installed" <<<"$states"
}

missing=()
for package in "${packages[@]}"; do
    is_installed "$package" || missing+=("$package")
done
if $list_only; then
    [[ ${#missing[@]} -eq 0 ]] || printf '%s\n' "${missing[@]}"
    exit 0
fi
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
# Bare names: apt takes the native architecture's package.
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
