#!/usr/bin/env bash
# Usage: subproject_test.sh SOURCE_DIR WORK_DIR CXX
# Configures and builds tests/subproject, a parent that adds this project with
# add_subdirectory, and checks that the parent gets the library and nothing else:
# no program of this project, none of its tests, no build type written into the
# parent's cache, and nothing of it in the parent's install.
set -euo pipefail
source_dir=$1 work=$2 cxx=$3

# shellcheck source=tests/steps.sh
. "$(dirname "${BASH_SOURCE[0]}")/steps.sh"

rm -rf "$work"
mkdir -p "$work"
build=$work/build
quiet cmake -S "$source_dir/tests/subproject" -B "$build" -DPCA_SOURCE_DIR="$source_dir" \
    -DCMAKE_CXX_COMPILER="$cxx"
quiet cmake --build "$build" --parallel 4

[[ -f $build/public-commonapi/Public.CommonAPI.Linux/libPublic.CommonAPI.Linux.so.1 ]] ||
    fail "the library was not built"
programs=$(find "$build/public-commonapi" -type f -perm -u+x ! -name '*.so*' ! -name '*.sh' -print)
[[ -z $programs ]] || fail "programs of the subproject were built: $programs"

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -z $build_type ]] || fail "the subproject set the parent's build type to '$build_type'"
! grep -q '^BUILD_TESTING:' "$build/CMakeCache.txt" || fail "the subproject included CTest"
! grep -q '^GTest_DIR:' "$build/CMakeCache.txt" || fail "the subproject looked for GoogleTest"

tests=$(cd "$build" && ctest -N)
[[ $(grep -c '^ *Test *#' <<<"$tests") -eq 1 ]] && grep -q ' parent_app$' <<<"$tests" ||
    fail "the parent's ctest lists more than its own test:"$'\n'"$tests"
quiet ctest --test-dir "$build" --output-on-failure

quiet cmake --install "$build" --prefix "$work/prefix"
installed=$(cd "$work/prefix" && find . ! -type d | sort)
[[ $installed == ./bin/parent_app ]] ||
    fail "the parent's install holds more than its own program:"$'\n'"$installed"

# A parent that asks for the install rules gets the library's, and still no tool.
quiet cmake -S "$source_dir/tests/subproject" -B "$build" -DPCA_INSTALL=ON
quiet cmake --install "$build" --prefix "$work/prefix-with-library"
for file in lib/libPublic.CommonAPI.Linux.so.1 include/Public.CommonAPI.Linux/public_common.h \
            lib/cmake/PublicCommonAPI/PublicCommonAPIConfig.cmake lib/pkgconfig/PublicCommonAPI.pc; do
    [[ -e $work/prefix-with-library/$file ]] || fail "PCA_INSTALL=ON did not install $file"
done
[[ ! -e $work/prefix-with-library/bin/commonapi ]] || fail "PCA_INSTALL=ON installed commonapi"
echo "subproject_test: the parent got the library alone, and its install rules when asked"
