// Constants of the vector vocabularies kept in memory: the lanes of a register
// that all hold one value, for a vocabulary to load as the operand of the
// instruction that uses them.
#ifndef PUBLIC_COMMONAPI_LINUX_SIMD_CONSTANTS_H
#define PUBLIC_COMMONAPI_LINUX_SIMD_CONSTANTS_H

#include <array>
#include <cstddef>

#include "utf_frame.h"

namespace simd {
namespace {

// The address of kBytes bytes, aligned to kBytes, whose Lane-sized lanes all hold
// kValue. A kernel with more constants than there are registers otherwise gets
// each splat built anew in every block from a general register (three
// instructions where a load is part of one); the address is hidden from the
// optimiser so that it cannot turn the load into such a splat.
template <typename Lane, Lane kValue, std::size_t kBytes>
PCA_ALWAYS_INLINE const void* splat_in_memory() {
    alignas(kBytes) static constexpr std::array<Lane, kBytes / sizeof(Lane)> kLanes = [] {
        std::array<Lane, kBytes / sizeof(Lane)> lanes{};
        for (auto& lane : lanes) lane = kValue;
        return lanes;
    }();
    const void* address = kLanes.data();
    asm("" : "+r"(address));
    return address;
}

}  // namespace
}  // namespace simd

#endif  // PUBLIC_COMMONAPI_LINUX_SIMD_CONSTANTS_H
