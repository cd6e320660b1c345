#!/usr/bin/env bash
# Usage: install_test.sh SOURCE_DIR BUILD_DIR WORK_DIR CXX [FLAG...]
# Installs the built tree into a fresh prefix under WORK_DIR, builds the consumer
# of examples/consumer against it through CMake and through pkg-config (with the
# FLAGs, e.g. the sanitizers the library was built with), runs both, then builds
# the Debian package and checks what it declares and holds.
set -euo pipefail
source_dir=$1 build_dir=$2 work=$3 cxx=$4
shift 4
flags=("$@")

fail() {
    echo "install_test: $*" >&2
    exit 1
}

# Runs a step quietly; its output is shown only when it fails.
quiet() {
    local log=$work/step.log
    "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

# --- the installed tree ------------------------------------------------------
quiet cmake --install "$build_dir" --prefix "$prefix"
libdir=$prefix/lib
for file in lib/libPublic.CommonAPI.Linux.so.1 lib/libPublic.CommonAPI.Linux.so \
            include/Public.CommonAPI.Linux/public_common.h \
            include/Public.CommonAPI.Linux/ConvertUTF.h \
            lib/cmake/PublicCommonAPI/PublicCommonAPIConfig.cmake \
            lib/cmake/PublicCommonAPI/PublicCommonAPIConfigVersion.cmake \
            lib/pkgconfig/PublicCommonAPI.pc bin/commonapi; do
    [[ -e $prefix/$file ]] || fail "not installed: $file"
done
[[ ! -e $prefix/include/Public.CommonAPI.Linux/coding_conv.h ]] || fail "coding_conv.h installed"
[[ $(readlink "$libdir/libPublic.CommonAPI.Linux.so") == libPublic.CommonAPI.Linux.so.1 ]] ||
    fail "the development link does not point at the soname"
dynamic=$(readelf -d "$libdir/libPublic.CommonAPI.Linux.so.1")
grep -qF 'Library soname: [libPublic.CommonAPI.Linux.so.1]' <<<"$dynamic" || fail "soname: $dynamic"
grep -qF 'Library runpath: [$ORIGIN:$ORIGIN/lib/]' <<<"$dynamic" || fail "runpath: $dynamic"

# Programs built against the tree must load the library from the prefix's lib/.
expect_prefix_library() {
    local program=$1 folder=$2
    [[ -n $folder && $(realpath "$folder") == $(realpath "$libdir") ]] ||
        fail "$program loaded the library from '$folder', not from $libdir"
}

version=$("$prefix/bin/commonapi" --version) || fail "the installed commonapi does not run"
expect_prefix_library commonapi "$(sed -n 's/^library: .*, loaded from //p' <<<"$version")"

check_consumer() {
    local program=$1 output
    output=$("$program") || fail "$program failed: $output"
    expect_prefix_library "$program" "$(sed -n 's/^library folder: //p' <<<"$output")"
}

# --- consumer through CMake --------------------------------------------------
quiet cmake -S "$source_dir/examples/consumer" -B "$work/cmake-consumer" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}"
quiet cmake --build "$work/cmake-consumer"
check_consumer "$work/cmake-consumer/consumer"

# --- consumer through pkg-config ---------------------------------------------
export PKG_CONFIG_PATH=$libdir/pkgconfig
read -r -a cflags <<<"$(pkg-config --cflags PublicCommonAPI)"
read -r -a libs <<<"$(pkg-config --libs PublicCommonAPI)"
[[ " ${libs[*]} " == *" -lPublic.CommonAPI.Linux "* ]] || fail "pkg-config --libs: ${libs[*]}"
quiet "$cxx" -std=c++17 "${flags[@]}" "${cflags[@]}" \
    "$source_dir/examples/consumer/consumer.cpp" -o "$work/pkg-config-consumer" "${libs[@]}" \
    -Wl,-rpath,"$(pkg-config --variable=libdir PublicCommonAPI)"
check_consumer "$work/pkg-config-consumer"

# --- the Debian package ------------------------------------------------------
quiet cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/deb"
debs=("$work"/deb/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
info=$(dpkg-deb --info "$deb")
depends=$(dpkg-deb --field "$deb" Depends)
for needed in libboost-locale libboost-filesystem libc6 libstdc++6; do
    [[ ", $depends" == *", $needed"* ]] ||
        fail "the package does not depend on $needed; dpkg-deb --info says:"$'\n'"$info"
done
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/lib/libPublic.CommonAPI.Linux.so.1.0.0 ./usr/lib/libPublic.CommonAPI.Linux.so.1 \
            ./usr/include/Public.CommonAPI.Linux/public_common.h \
            ./usr/lib/pkgconfig/PublicCommonAPI.pc ./usr/bin/commonapi; do
    grep -qF " $file" <<<"$contents" || fail "the package lacks $file"
done
grep -q 'libPublic.CommonAPI.Linux 1 ' <(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs) ||
    fail "the package has no shlibs entry for the soname"
echo "install_test: installed tree, both consumers and $(basename "$deb") as expected"
echo "Depends: $depends"
