# Cross build for Debian's armhf with its cross toolchain (crossbuild-essential-armhf)
# and the multiarch -dev packages (name:armhf). Programs of the build run through
# the emulator; a tool such as ctest or gtest_discover_tests picks it up from
# CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# Libraries and CMake packages of the target: its multiarch folder /usr/lib/arm-linux-gnueabihf
# (searched through CMAKE_LIBRARY_ARCHITECTURE) and /usr/arm-linux-gnueabihf. Programs
# found at configure time (faketime, python3) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

set(CMAKE_CROSSCOMPILING_EMULATOR "qemu-arm;-L;/usr/arm-linux-gnueabihf" CACHE STRING "runs the target's programs")
