# Cross build for Debian's i386 with its cross toolchain (crossbuild-essential-i386)
# and the multiarch -dev packages (name:i386). The build's programs run natively
# or through the emulator named below.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# Libraries and CMake packages of the target: its multiarch folder /usr/lib/i386-linux-gnu
# (searched through CMAKE_LIBRARY_ARCHITECTURE) and /usr/i686-linux-gnu. Programs
# found at configure time (faketime, python3) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# An x86-64 kernel with 32-bit support runs the programs as they are, without an
# emulator; where it has none, configure with
# -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-i386;-L;/usr/i686-linux-gnu".
