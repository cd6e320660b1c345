# Debian package, built with `cpack -G DEB` in a build folder. It holds everything
# that `cmake --install` installs, under /usr. Its Depends are found by
# dpkg-shlibdeps from the ELF files it holds, so they name exactly the runtime
# packages (Boost.Locale, Boost.Filesystem, the C and C++ runtimes) of the
# machine it was built on; its shlibs file lets packages built against it
# depend on it in turn.
set(PCA_PACKAGE_CONTACT "Public.CommonAPI.Linux maintainers <maintainers@example.invalid>"
    CACHE STRING "Maintainer of the Debian package (name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME libpublic-commonapi-linux)
set(CPACK_PACKAGE_VENDOR "Public.CommonAPI.Linux")
set(CPACK_PACKAGE_CONTACT "${PCA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Public.CommonAPI.Linux: INI profile readers, GBK/UTF-8 sniffing and conversion,\n\
UTF-8/16/32 transcoders, packed clock and calendar numbers, composite keys,\n\
string helpers, program folders and debug output, with its headers, CMake and\n\
pkg-config files and the command-line tool commonapi.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# As Debian ships libraries: without their debugging information.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
include(CPack)
