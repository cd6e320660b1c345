// Output of the wide transcoder kernels in 128-bit pieces, and the shuffle tables
// that pack characters into them. Every level from sse4 up has SSSE3 shuffles, and
// neon has TBL, so one form serves the 128-bit and the 256-bit kernels of both
// architectures (block_support::with_shuffles): the wide kernels classify
// and compute a whole block in registers of their width and hand the results to
// these pieces for packing and writing.
//
// Included by the instantiation unit of each level; everything here has internal
// linkage there.
#ifndef PUBLIC_COMMONAPI_LINUX_UTF_PIECES_H
#define PUBLIC_COMMONAPI_LINUX_UTF_PIECES_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "block_support.h"
#include "utf_frame.h"

namespace utf_pieces {
namespace {

using shuffles = block_support::with_shuffles;
using piece = shuffles::reg;

// Entry s of the window at s moves byte s + j of a piece to byte j and clears the
// bytes that would come from beyond the piece.
alignas(32) constexpr std::array<uint8_t, 32> kSlide = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// Entry s of this window moves byte j of a piece to byte j + 16 - s and clears the
// bytes before it.
alignas(32) constexpr std::array<uint8_t, 32> kSlideUp = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15};

PCA_ALWAYS_INLINE piece load_piece(const void* source) { return shuffles::load(source); }

PCA_ALWAYS_INLINE piece bytes_from(piece bytes, unsigned first) {
    return shuffles::shuffle8(bytes, load_piece(kSlide.data() + first));
}

// Copies `total` bytes of staged to target, total at least kLeast and at most
// kMost, with stores of one size at fixed steps, the last ending exactly at the end
// and each clamped to end there: no branch on the total.
template <unsigned kLeast, unsigned kMost>
PCA_ALWAYS_INLINE void copy_exactly(uint8_t* target, const uint8_t* staged, unsigned total) {
    if constexpr (kLeast >= 16) {
#pragma GCC unroll 8
        for (unsigned at = 0; at + 16 < kMost; at += 16) {
            const unsigned from = std::min(at, total - 16);
            shuffles::store(target + from, load_piece(staged + from));
        }
        shuffles::store(target + total - 16, load_piece(staged + total - 16));
    } else if constexpr (kLeast >= 8) {
#pragma GCC unroll 8
        for (unsigned at = 0; at + 8 < kMost; at += 8) {
            const unsigned from = std::min(at, total - 8);
            uint64_t word;
            std::memcpy(&word, staged + from, 8);
            std::memcpy(target + from, &word, 8);
        }
        uint64_t word;
        std::memcpy(&word, staged + total - 8, 8);
        std::memcpy(target + total - 8, &word, 8);
    } else {
        block_support::copy_staged(target, staged, total);
    }
}

// Writes kCount pieces one after another, piece k holding bytes[k] bytes at its
// front: exactly their bytes, nothing after them. The pieces meet in a local
// buffer first, which is copied as copy_exactly copies: branching on the length
// of every piece instead costs blocks of mixed text a third of their time.
// kLeast is what the caller knows of the total.
template <unsigned kLeast = 0, unsigned kCount>
PCA_ALWAYS_INLINE unsigned write_pieces(uint8_t* target, const piece (&pieces)[kCount],
                                        const unsigned (&bytes)[kCount]) {
    static_assert(kCount <= 4);
    // As much as copy_staged may read, whatever the pieces hold.
    alignas(16) uint8_t staged[64];
    unsigned at = 0;
#pragma GCC unroll 8
    for (unsigned k = 0; k < kCount; ++k) {
        shuffles::store(staged + at, pieces[k]);
        at += bytes[k];
    }
    copy_exactly<kLeast, 16 * kCount>(target, staged, at);
    return at;
}

// Writes a whole block's pieces one after another, piece k holding bytes[k]
// bytes at its front and zeros after them, the last two 16 bytes or more
// together: every piece but the last stored whole at its offset, its spare bytes
// covered by the next store, and the block's last 16 bytes, joined from the last
// two pieces in registers, stored last. Nothing is staged in memory and nothing
// is written past the pieces' bytes.
template <unsigned kCount>
PCA_ALWAYS_INLINE unsigned write_whole_pieces(uint8_t* target, const piece (&pieces)[kCount],
                                              const unsigned (&bytes)[kCount]) {
    static_assert(kCount >= 2);
    unsigned at = 0;
#pragma GCC unroll 8
    for (unsigned k = 0; k + 1 < kCount; ++k) {
        shuffles::store(target + at, pieces[k]);
        at += bytes[k];
    }
    const unsigned last = bytes[kCount - 1];
    const unsigned tail = bytes[kCount - 2] + last;
    const piece joined =
        shuffles::or_(bytes_from(pieces[kCount - 2], tail - 16),
                      shuffles::shuffle8(pieces[kCount - 1], load_piece(kSlideUp.data() + last)));
    shuffles::store(target + at + last - 16, joined);
    return at + last;
}

// write_pieces for pieces whose bytes after their count are zeros: when the last
// two pieces hold 16 bytes or more, as write_whole_pieces writes them.
template <unsigned kLeast = 0, unsigned kCount>
PCA_ALWAYS_INLINE unsigned write_joined(uint8_t* target, const piece (&pieces)[kCount],
                                        const unsigned (&bytes)[kCount]) {
    static_assert(kCount >= 2);
    if (bytes[kCount - 2] + bytes[kCount - 1] < 16) {
        return write_pieces<kLeast>(target, pieces, bytes);
    }
    return write_whole_pieces(target, pieces, bytes);
}

// Entry n of this window, for n from 0 to 48, moves byte j of a piece to byte
// j + 16 - n and clears the bytes that come from outside the piece: it puts a
// piece that starts n bytes before the end of a block into the block's last 16
// bytes.
alignas(16) constexpr std::array<uint8_t, 64> kToLast16 = [] {
    std::array<uint8_t, 64> window{};
    for (unsigned k = 0; k < 64; ++k) {
        window[k] = k >= 16 && k < 32 ? static_cast<uint8_t>(k - 16) : uint8_t{0x80};
    }
    return window;
}();

// Writes kCount pieces, piece k holding its bytes at its front and zeros after
// them (other bytes only where they land past the block's end), piece k at
// offsets[k] and the last ending at total, 16 or more: exactly their bytes,
// nothing after them. Each piece is stored whole where its 16 bytes end before
// the block's, else at the block's last 16 bytes; those are gathered in
// registers from the pieces and stored last, so every byte a store puts past a
// piece is stored again by a later one. No store waits for another to be read
// back and none depends on a branch.
template <unsigned kCount>
PCA_ALWAYS_INLINE unsigned write_overlapped_at(uint8_t* target, const piece (&pieces)[kCount],
                                               const unsigned (&offsets)[kCount], unsigned total) {
    // A piece holds at most 12 bytes: the window reaches 48 bytes back.
    static_assert(kCount <= 4);
    const unsigned last = total - 16;
    piece tail = shuffles::zero();
#pragma GCC unroll 8
    for (unsigned k = 0; k < kCount; ++k) {
        const piece moved =
            shuffles::shuffle8(pieces[k], load_piece(kToLast16.data() + total - offsets[k]));
        tail = shuffles::or_(tail, moved);
        shuffles::store(target + std::min(offsets[k], last), pieces[k]);
    }
    shuffles::store(target + last, tail);
    return total;
}

// How a run of blocks ends its output. With exact_end every block writes exactly
// its bytes. With kept_tail a block may store up to 16 bytes past its end, where
// the next block's output goes: before its stores it keeps the caller's 16 bytes
// after its end, which nothing of the call has written yet, and whoever ends the
// run puts them back over its slack unless a block written exactly has covered it
// since. Inside a run that saves the exact ending's gather of the last 16 bytes on
// every block.
struct exact_end {
    static constexpr bool kSlack = false;
};

class kept_tail {
  public:
    static constexpr bool kSlack = true;

    void keep(uint8_t* end) {
        bytes_ = load_piece(end);
        at_ = end;
    }
    // After a block written exactly over the slack: nothing of the caller's is lost.
    void covered() { at_ = nullptr; }
    void put_back() const {
        if (at_ != nullptr) shuffles::store(at_, bytes_);
    }

  private:
    piece bytes_ = shuffles::zero();
    uint8_t* at_ = nullptr;
};

// Writes kCount pieces as write_overlapped_at does, each whole at its offset, but
// lets the last of them reach up to 16 bytes past total, after keeping the
// caller's bytes there in tail. The run's previous block may have stored slack
// only before target + 16, so with total 16 or more what tail keeps is the
// caller's.
template <unsigned kCount>
PCA_ALWAYS_INLINE unsigned write_with_slack_at(uint8_t* target, const piece (&pieces)[kCount],
                                               const unsigned (&offsets)[kCount], unsigned total,
                                               kept_tail& tail) {
    tail.keep(target + total);
#pragma GCC unroll 8
    for (unsigned k = 0; k < kCount; ++k) shuffles::store(target + offsets[k], pieces[k]);
    return total;
}

// A shuffle that packs four 32-bit lanes of one piece to its front, and the bytes
// it keeps.
struct pack_entry {
    std::array<uint8_t, 16> shuffle;
    uint8_t bytes;
};

// UTF-8 of UTF-16 units by entry m: lane k holds a unit's bytes from its byte 4k
// on; bit k of m says that it takes one byte, bit k + 4 that it takes at most two
// (bit k implies bit k + 4, so the entry keeps 12 bytes less the bits set in m).
// Bare 16-byte shuffles, each in a load of its own.
alignas(16) constexpr std::array<std::array<uint8_t, 16>, 256> kPackUTF8 = [] {
    std::array<std::array<uint8_t, 16>, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned out = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            const unsigned one = (mask >> lane) & 1;
            const unsigned at_most_two = (mask >> (lane + 4)) & 1;
            const unsigned length = one != 0 ? 1 : (at_most_two != 0 ? 2 : 3);
            for (unsigned k = 0; k < length; ++k) {
                table[mask][out++] = static_cast<uint8_t>(4 * lane + k);
            }
        }
        while (out < 16) table[mask][out++] = 0x80;
    }
    return table;
}();

// UTF-8 of values by entry c: lane k holds a character's bytes from its byte 4k
// on, and the two bits 2k of c give the character's length less one.
constexpr std::array<pack_entry, 256> kPackUTF8Values = [] {
    std::array<pack_entry, 256> table{};
    for (unsigned code = 0; code < 256; ++code) {
        unsigned out = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            const unsigned length = 1 + ((code >> (2 * lane)) & 3);
            for (unsigned k = 0; k < length; ++k) {
                table[code].shuffle[out++] = static_cast<uint8_t>(4 * lane + k);
            }
        }
        table[code].bytes = static_cast<uint8_t>(out);
        while (out < 16) table[code].shuffle[out++] = 0x80;
    }
    return table;
}();

// UTF-16 by entry m: lane k holds a unit in its low half, and a second unit in
// its high half when bit k of m is set (a surrogate pair).
constexpr std::array<pack_entry, 16> kPackUTF16 = [] {
    std::array<pack_entry, 16> table{};
    for (unsigned pairs = 0; pairs < 16; ++pairs) {
        unsigned out = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            const unsigned units = 1 + ((pairs >> lane) & 1);
            for (unsigned k = 0; k < 2 * units; ++k) {
                table[pairs].shuffle[out++] = static_cast<uint8_t>(4 * lane + k);
            }
        }
        table[pairs].bytes = static_cast<uint8_t>(out);
        while (out < 16) table[pairs].shuffle[out++] = 0x80;
    }
    return table;
}();

// UTF-32 by entry m: the lanes whose bits are set in m, in order.
constexpr std::array<pack_entry, 16> kPackUTF32 = [] {
    std::array<pack_entry, 16> table{};
    for (unsigned kept = 0; kept < 16; ++kept) {
        unsigned out = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            if (((kept >> lane) & 1) == 0) continue;
            for (unsigned k = 0; k < 4; ++k) {
                table[kept].shuffle[out++] = static_cast<uint8_t>(4 * lane + k);
            }
        }
        table[kept].bytes = static_cast<uint8_t>(out);
        while (out < 16) table[kept].shuffle[out++] = 0x80;
    }
    return table;
}();

// The shuffles of a table of 16 entries 16 bytes apart, so that a quad's four
// bits, moved to bits 4-7, are the byte offset of its shuffle (pack_at).
constexpr std::array<std::array<uint8_t, 16>, 16> shuffles_apart(
    const std::array<pack_entry, 16>& entries) {
    std::array<std::array<uint8_t, 16>, 16> table{};
    for (unsigned k = 0; k < 16; ++k) table[k] = entries[k].shuffle;
    return table;
}

// Bits 0-3 of nibble moved to bits 0, 2, 4 and 6.
constexpr std::array<uint8_t, 16> kEvenBits = [] {
    std::array<uint8_t, 16> table{};
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
        for (unsigned bit = 0; bit < 4; ++bit) {
            table[nibble] =
                static_cast<uint8_t>(table[nibble] | (((nibble >> bit) & 1) << (2 * bit)));
        }
    }
    return table;
}();

// The kPackUTF8Values entry of four characters from three masks of four bits (bit k
// for lane k): characters of at least two, three and four bytes. Each set bit
// implies those before it, so the length less one is their sum.
PCA_ALWAYS_INLINE unsigned utf8_code(unsigned two, unsigned three, unsigned four) {
    return kEvenBits[(two ^ three ^ four) & 0xF] | (kEvenBits[three & 0xF] << 1);
}

PCA_ALWAYS_INLINE piece pack(piece lanes, const pack_entry& entry) {
    return shuffles::shuffle8(lanes, load_piece(entry.shuffle.data()));
}
PCA_ALWAYS_INLINE piece pack(piece lanes, const std::array<uint8_t, 16>& shuffle) {
    return shuffles::shuffle8(lanes, load_piece(shuffle.data()));
}
// The shuffle `offset` bytes into a table of 16-byte shuffles, where the offset
// comes straight from a mask and no index is scaled.
PCA_ALWAYS_INLINE piece pack_at(piece lanes, const uint8_t* table, unsigned offset) {
    return shuffles::shuffle8(lanes, load_piece(table + offset));
}

}  // namespace
}  // namespace utf_pieces

#endif  // PUBLIC_COMMONAPI_LINUX_UTF_PIECES_H
