#!/usr/bin/env bash
# Usage: install_test.sh SOURCE_DIR BUILD_DIR WORK_DIR CXX [FLAG...]
# Installs the built tree into a fresh prefix under WORK_DIR, builds the consumer
# of examples/consumer against it through CMake and through pkg-config (with the
# FLAGs, e.g. the sanitizers the library was built with) and the C caller of
# tests/c_consumer through CMake, and runs them; builds and runs
# examples/charset_demo.cpp against the installed headers alone.
set -euo pipefail
source_dir=$1 build_dir=$2 work=$3 cxx=$4
shift 4
flags=("$@")

# shellcheck source=tests/steps.sh
. "$(dirname "${BASH_SOURCE[0]}")/steps.sh"

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

# --- the installed tree ------------------------------------------------------
quiet cmake --install "$build_dir" --prefix "$prefix"
grep -qxF 'prefix=${pcfiledir}/../..' "$prefix/lib/pkgconfig/PublicCommonAPI.pc" ||
    fail "the pkg-config file of a prefix other than /usr does not find its prefix from its folder"
libdir=$prefix/lib
for file in lib/libPublic.CommonAPI.Linux.so.1 lib/libPublic.CommonAPI.Linux.so \
            include/Public.CommonAPI.Linux/public_common.h \
            include/Public.CommonAPI.Linux/ConvertUTF.h \
            lib/cmake/PublicCommonAPI/PublicCommonAPIConfig.cmake \
            lib/cmake/PublicCommonAPI/PublicCommonAPIConfigVersion.cmake \
            lib/pkgconfig/PublicCommonAPI.pc bin/commonapi share/man/man1/commonapi.1; do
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
grep -q 'INTERFACE_COMPILE_FEATURES "cxx_std_11"' \
    "$prefix/lib/cmake/PublicCommonAPI/PublicCommonAPITargets.cmake" ||
    fail "the CMake target does not ask its C++ callers for C++11"

# --- a C caller through CMake, in a project without C++ ------------------------
quiet cmake -S "$source_dir/tests/c_consumer" -B "$work/c-consumer" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="${flags[*]}" \
    -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}"
quiet cmake --build "$work/c-consumer"
output=$("$work/c-consumer/c_consumer") || fail "the C consumer failed: $output"

# --- consumer through pkg-config ---------------------------------------------
export PKG_CONFIG_PATH=$libdir/pkgconfig
read -r -a cflags <<<"$(pkg-config --cflags PublicCommonAPI)"
read -r -a libs <<<"$(pkg-config --libs PublicCommonAPI)"
[[ " ${libs[*]} " == *" -lPublic.CommonAPI.Linux "* ]] || fail "pkg-config --libs: ${libs[*]}"
quiet "$cxx" -std=c++17 "${flags[@]}" "${cflags[@]}" \
    "$source_dir/examples/consumer/consumer.cpp" -o "$work/pkg-config-consumer" "${libs[@]}" \
    -Wl,-rpath,"$(pkg-config --variable=libdir PublicCommonAPI)"
check_consumer "$work/pkg-config-consumer"

# --- the charset example, against the installed headers only -------------------
quiet "$cxx" -std=c++17 -Wall -Wextra -Werror "${flags[@]}" "${cflags[@]}" \
    "$source_dir/examples/charset_demo.cpp" -o "$work/charset_demo" "${libs[@]}" \
    -Wl,-rpath,"$(pkg-config --variable=libdir PublicCommonAPI)"
demo=$("$work/charset_demo") || fail "charset_demo against the installed tree failed: $demo"
grep -q '^the same in GBK  *D6 D0 CE C4  *no  *E4 B8 AD E6 96 87 ' <<<"$demo" ||
    fail "charset_demo against the installed tree: $demo"

echo "install_test: installed tree, both consumers and the charset example as expected"
