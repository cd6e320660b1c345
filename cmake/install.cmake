# The installed library's package files: a CMake package
# (find_package(PublicCommonAPI)) for the export set that
# Public.CommonAPI.Linux/CMakeLists.txt fills with the library and its headers,
# and a pkg-config file. Every installed file that names a folder does so relative
# to its own place, so an installed tree may be moved, and `cmake --install
# --prefix` gives a working tree wherever it points.
include(CMakePackageConfigHelpers)

set(PCA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/PublicCommonAPI)

install(EXPORT PublicCommonAPITargets
    NAMESPACE PublicCommonAPI::
    DESTINATION ${PCA_INSTALL_CMAKEDIR})
configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/PublicCommonAPIConfig.cmake.in
    ${PROJECT_BINARY_DIR}/PublicCommonAPIConfig.cmake
    INSTALL_DESTINATION ${PCA_INSTALL_CMAKEDIR})
# A new major version is a new soname, so only the same major version is offered.
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/PublicCommonAPIConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
        ${PROJECT_BINARY_DIR}/PublicCommonAPIConfig.cmake
        ${PROJECT_BINARY_DIR}/PublicCommonAPIConfigVersion.cmake
    DESTINATION ${PCA_INSTALL_CMAKEDIR})

# pkg-config. Installed under /usr, the file names /usr itself, so that pkg-config
# sees the system folders and drops them from its flags, as it must for other
# architectures' builds. Under any other prefix it finds the prefix from its own
# folder, so the installed tree may be moved. The prefix is known only when
# installing (`cmake --install --prefix` may change it), so the file is written then.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    message(FATAL_ERROR "pkg-config file: CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR "
                        "must be relative to the prefix")
endif()
file(RELATIVE_PATH pca_pc_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" pca_pc_up "${pca_pc_up}")
set(PCA_PC_PREFIX "@PCA_PC_PREFIX@")  # left for the install step to fill in
configure_file(${CMAKE_CURRENT_LIST_DIR}/PublicCommonAPI.pc.in
               ${PROJECT_BINARY_DIR}/PublicCommonAPI.pc.in @ONLY)
install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        set(PCA_PC_PREFIX /usr)
    else()
        set(PCA_PC_PREFIX \"\\\${pcfiledir}/${pca_pc_up}\")
    endif()
    configure_file(\"${PROJECT_BINARY_DIR}/PublicCommonAPI.pc.in\"
                   \"${PROJECT_BINARY_DIR}/pkgconfig/PublicCommonAPI.pc\" @ONLY)
    file(INSTALL \"${PROJECT_BINARY_DIR}/pkgconfig/PublicCommonAPI.pc\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
")
