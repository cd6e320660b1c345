# Cross build for Debian's arm64 with its cross toolchain (crossbuild-essential-arm64)
# and the multiarch -dev packages (name:arm64). Programs of the build run through
# the emulator; a tool such as ctest or gtest_discover_tests picks it up from
# CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Libraries and CMake packages of the target: its multiarch folder /usr/lib/aarch64-linux-gnu
# (searched through CMAKE_LIBRARY_ARCHITECTURE) and /usr/aarch64-linux-gnu. Programs
# found at configure time (faketime, python3) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

set(CMAKE_CROSSCOMPILING_EMULATOR "qemu-aarch64;-L;/usr/aarch64-linux-gnu" CACHE STRING "runs the target's programs")
