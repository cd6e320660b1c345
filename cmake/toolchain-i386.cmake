# Cross build for Debian's i386. An x86-64 kernel with 32-bit support runs its
# programs as they are, without an emulator; where it has none, configure with
# -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-i386;-L;/usr/i686-linux-gnu".
set(pca_cross_triplet i686-linux-gnu)
set(pca_cross_processor i686)
set(pca_cross_multiarch i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
