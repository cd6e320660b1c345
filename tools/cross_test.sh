#!/usr/bin/env bash
# Usage: tools/cross_test.sh [arm64|armhf|i386 ...]   (default: all three)
# Builds the library, the tool and the unit tests for other Debian architectures
# with Debian's cross toolchains (cmake/toolchain-ARCH.cmake) and runs the tests
# of the labels `unit` and `threads`: arm64 and armhf under qemu-user, i386
# natively when this kernel runs 32-bit programs (else under qemu-i386). The
# tests of the other labels (install, abi, docs: the install, packages,
# subproject, search-path and ABI checks) build or install for the build machine
# and stay out. Prints for each architecture the tests passed, failed and
# skipped (with the reasons) and the time taken. It builds and tests with
# PCA_JOBS jobs (default: every core).
#
# It changes the machine's packages: it adds the architecture, installs its
# cross toolchain and the -dev packages of that architecture that the build
# needs, and afterwards purges exactly the packages it installed and removes the
# architectures it added (waiting for apt's lock when another install holds it). So it runs only as root and only when told to, with
# PCA_ALLOW_PACKAGE_CHANGES=1 (as .ci/run does); otherwise it says so and exits 0.
# Packages that the install upgrades to keep every architecture at one version
# (the C library) stay upgraded.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${PCA_JOBS:-$(nproc)}

if [[ ${PCA_ALLOW_PACKAGE_CHANGES:-} != 1 ]]; then
    echo "cross_test: skipped: it installs cross toolchains and other architectures' packages," \
        "which this run may not do (set PCA_ALLOW_PACKAGE_CHANGES=1 to allow it)"
    exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
    echo "cross_test: skipped: installing the cross toolchains needs root"
    exit 0
fi

architectures=("$@")
[[ ${#architectures[@]} -gt 0 ]] || architectures=(arm64 armhf i386)

for arch in "${architectures[@]}"; do
    case $arch in
        arm64 | armhf | i386) ;;
        *)
            echo "cross_test: unknown architecture '$arch' (arm64, armhf, i386)" >&2
            exit 2
            ;;
    esac
done

# One setting of an architecture's toolchain file: VALUE of its line
# "set(pca_cross_NAME VALUE)", or nothing where it has none.
toolchain_setting() {
    sed -n "s/^set(pca_cross_$2 \(.*\))\$/\1/p" "$root/cmake/toolchain-$1.cmake"
}

# apt-get waits for a lock that another install holds instead of failing.
apt=(apt-get -o DPkg::Lock::Timeout=600)

added_architectures=()
added_packages=()

# Puts the machine's packages back as they were: the packages this script
# installed (not those that it found, nor what others install meanwhile) are
# purged and the architectures it added are removed.
restore() {
    local status=$?
    if [[ ${#added_packages[@]} -gt 0 ]]; then
        echo "cross_test: purging the ${#added_packages[@]} packages it installed"
        # The other architectures' C libraries count as essential packages too.
        DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge -y -qq --allow-remove-essential \
            "${added_packages[@]}" >/dev/null ||
            echo "cross_test: purging failed; left installed: ${added_packages[*]}" >&2
    fi
    for arch in "${added_architectures[@]}"; do
        dpkg --remove-architecture "$arch" ||
            echo "cross_test: the architecture $arch still has packages; kept" >&2
    done
    [[ ${#added_architectures[@]} -eq 0 ]] || "${apt[@]}" update -qq || true
    exit "$status"
}
trap restore EXIT

# --- packages -----------------------------------------------------------------

export DEBIAN_FRONTEND=noninteractive
packages=()
for arch in "${architectures[@]}"; do
    if [[ $arch != "$(dpkg --print-architecture)" ]] &&
        ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        dpkg --add-architecture "$arch"
        added_architectures+=("$arch")
    fi
    packages+=(crossbuild-essential-"$arch")
    for dev in libboost-locale-dev libboost-filesystem-dev libboost-system-dev \
        libsimpleini-dev libgtest-dev; do
        packages+=("$dev:$arch")
    done
done
"${apt[@]}" update -qq
packages+=(qemu-user)
# The packages that the install adds, as apt names them: "Inst NAME (VERSION ...)"
# (an upgrade shows its old version in brackets first, and stays).
mapfile -t added_packages < <("${apt[@]}" install -s --no-install-recommends "${packages[@]}" |
    awk '$1 == "Inst" && $3 ~ /^\(/ {print $2}')
"${apt[@]}" install -y -qq --no-install-recommends "${packages[@]}" >/dev/null

# --- builds and tests -----------------------------------------------------------

# The reasons of the skipped tests of one ctest run, from its JUnit report:
# gtest's "Skipped" line is followed by the message.
print_results() {
    python3 - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as tree
cases = tree.parse(sys.argv[1]).getroot().iter("testcase")
passed, failed, skipped = [], [], []
for case in cases:
    status = case.get("status")
    out = case.findtext("system-out") or ""
    if status == "notrun" or case.find("skipped") is not None:
        lines = out.splitlines()
        reason = next((lines[i + 1].strip() for i, line in enumerate(lines)
                       if line.endswith("Skipped") and i + 1 < len(lines)), "no reason given")
        skipped.append((case.get("name"), reason))
    elif status == "fail" or case.find("failure") is not None:
        failed.append(case.get("name"))
    else:
        passed.append(case.get("name"))
print(f"  passed {len(passed)}, failed {len(failed)}, skipped {len(skipped)}")
for name in failed:
    print(f"  FAILED  {name}")
for name, reason in skipped:
    print(f"  skipped {name}: {reason}")
EOF
}

summary=()
failed=0
for arch in "${architectures[@]}"; do
    triplet=$(toolchain_setting "$arch" triplet)
    build=$root/build/cross-$arch
    echo "== cross: $arch"
    start=$SECONDS
    emulator=()
    runs="under $(toolchain_setting "$arch" emulator)"
    if [[ $arch == i386 ]]; then
        runs=natively
        probe=$(mktemp -d)
        echo 'int main(void) { return 0; }' >"$probe/probe.c"
        i686-linux-gnu-gcc "$probe/probe.c" -o "$probe/probe"
        if ! "$probe/probe" 2>/dev/null; then
            emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR="qemu-i386;-L;/usr/$triplet")
            runs="under qemu-i386: this kernel runs no 32-bit program"
        fi
        rm -rf "$probe"
    fi
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPCA_WERROR=ON "${emulator[@]}" >"$build.configure.log" 2>&1 ||
        { cat "$build.configure.log"; exit 1; }
    cmake --build "$build" --parallel "$jobs" >"$build.build.log" 2>&1 ||
        { tail -n 60 "$build.build.log"; exit 1; }
    report=$build/cross-report.xml
    (cd "$build" && ctest -L 'unit|threads' --parallel "$jobs" --timeout 600 \
        --output-on-failure --output-junit "$report") >"$build.test.log" 2>&1 || {
        failed=1
        grep -v '^ *[0-9]*/[0-9]* Test' "$build.test.log" | tail -n 80
    }
    seconds=$((SECONDS - start))
    summary+=("$arch: $(print_results "$report" | head -n 1 | sed 's/^ *//'), ${seconds} s")
    echo "cross $arch ($runs), ${seconds} s to build and test:"
    print_results "$report"
done

echo "== cross summary"
printf '  %s\n' "${summary[@]}"
exit "$failed"
