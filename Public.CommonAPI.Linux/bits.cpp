#include <array>

#include "public_common.h"

namespace {

using MaskTable = std::array<unsigned char, 8>;

// Clear masks: each is the complement of the set mask at the same index of its
// partner table. Tables 0/1 count bit 0 as the most significant bit, 2/3 as the
// least significant.
constexpr MaskTable UC_MASK0 = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};
constexpr MaskTable UC_MASK1 = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
constexpr MaskTable UC_MASK2 = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};
constexpr MaskTable UC_MASK3 = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

void ApplyBit(unsigned char& byte, unsigned char bit, unsigned char value,
              const MaskTable& clear_masks, const MaskTable& set_masks) {
    if (bit >= set_masks.size()) {
        return;
    }
    if (value != 0) {
        byte |= set_masks[bit];
    } else {
        byte &= clear_masks[bit];
    }
}

}  // namespace

void SetByteBitH(unsigned char& byte, unsigned char bit, unsigned char value) {
    ApplyBit(byte, bit, value, UC_MASK0, UC_MASK1);
}

void SetByteBitL(unsigned char& byte, unsigned char bit, unsigned char value) {
    ApplyBit(byte, bit, value, UC_MASK2, UC_MASK3);
}

int GetReverse_Direct(int direction) {
    switch (direction) {
        case 1:
            return 2;
        case 2:
            return 1;
        default:
            return -1;
    }
}
