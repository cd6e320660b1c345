#!/usr/bin/env bash
# Installs the Debian packages that building, testing, fuzzing and benchmarking
# need, when any is missing. As root it runs apt-get itself, otherwise through
# sudo; with everything present it installs nothing and needs no privileges.
set -euo pipefail

packages=(
    g++ cmake make pkg-config binutils
    libboost-locale-dev libboost-filesystem-dev libboost-system-dev
    libsimpleini-dev
    libgtest-dev faketime tzdata
    qemu-user   # the transcoder and charset tests on emulated CPUs (tools/qemu_test.sh)
    clang libclang-rt-14-dev   # the fuzz targets
    dpkg-dev file doxygen   # the .deb's Depends (dpkg-shlibdeps, file); the docs
    libbenchmark-dev libicu-dev libinih-dev   # the benchmark suite and its peers
)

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
