# What the cross toolchain files toolchain-ARCH.cmake share: a cross build for one
# of Debian's architectures with its cross toolchain (crossbuild-essential-ARCH) and
# the multiarch -dev packages (name:ARCH). The file that includes this one sets
#   pca_cross_triplet    the toolchain's triplet: its compilers' prefix and its
#                        folder in /usr
#   pca_cross_processor  CMAKE_SYSTEM_PROCESSOR
#   pca_cross_multiarch  the name of the multiarch folder, /usr/lib/NAME (by
#                        default the triplet)
#   pca_cross_emulator   the qemu-user program that runs the target's programs, where
#                        the build machine cannot run them itself; a tool such as
#                        ctest or gtest_discover_tests picks it up from
#                        CMAKE_CROSSCOMPILING_EMULATOR
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${pca_cross_processor})
set(CMAKE_C_COMPILER ${pca_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${pca_cross_triplet}-g++)
if(NOT DEFINED pca_cross_multiarch)
    set(pca_cross_multiarch ${pca_cross_triplet})
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${pca_cross_multiarch})

# Libraries and CMake packages of the target: its multiarch folder (searched through
# CMAKE_LIBRARY_ARCHITECTURE) and /usr/TRIPLET. Programs found at configure time
# (faketime, python3) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${pca_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

if(DEFINED pca_cross_emulator)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${pca_cross_emulator};-L;/usr/${pca_cross_triplet}"
        CACHE STRING "runs the target's programs")
endif()
