# Cross build for Debian's armhf; its programs run under qemu-arm.
set(pca_cross_triplet arm-linux-gnueabihf)
set(pca_cross_processor arm)
set(pca_cross_emulator qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
