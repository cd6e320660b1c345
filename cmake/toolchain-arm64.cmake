# Cross build for Debian's arm64; its programs run under qemu-aarch64.
set(pca_cross_triplet aarch64-linux-gnu)
set(pca_cross_processor aarch64)
set(pca_cross_emulator qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
