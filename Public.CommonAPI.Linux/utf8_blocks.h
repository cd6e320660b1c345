// The block kernel from UTF-8 to UTF-16 and to UTF-32, written once over a
// vector vocabulary (simd_<level>.h) and free of any instruction set's own
// headers, so that every architecture's levels instantiate it: x86-64's sse4
// and avx2 levels (through utf8_kernels.h) and AArch64's neon level.
//
// Internal linkage throughout, like the frame (utf_frame.h): each level's unit
// instantiates it with its own instructions.
#ifndef PUBLIC_COMMONAPI_LINUX_UTF8_BLOCKS_H
#define PUBLIC_COMMONAPI_LINUX_UTF8_BLOCKS_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utf_frame.h"

namespace utf8_kernels {
namespace {

using namespace utf_frame;

// Byte k of entry m moves the 16-bit lanes whose bits are set in m to the front,
// in order; the rest of the entry clears the lanes after them.
constexpr std::array<std::array<uint8_t, 16>, 256> kGatherLanes = [] {
    std::array<std::array<uint8_t, 16>, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned out = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if ((mask >> lane & 1) == 0) continue;
            table[mask][out++] = static_cast<uint8_t>(2 * lane);
            table[mask][out++] = static_cast<uint8_t>(2 * lane + 1);
        }
        while (out < 16) table[mask][out++] = 0x80;
    }
    return table;
}();

// --- the blocks of the sse4, avx2 and neon levels -------------------------------
//
// One kernel over the level's vocabulary V, a block of V::kBytes bytes at a time.
// The block starts on a character, as the frame's cursor always does. Its bytes
// are classified into bit masks (bit k for byte k), from which the longest
// stretch of whole, well-formed characters of one to four bytes at the start of
// the block follows; every byte of the stretch is validated as the frame's
// reader would (overlong forms, surrogates, values above 0x10FFFF, cut and stray
// bytes), so the stretch converted is exactly what the frame would convert. A
// character cut by the end of the block goes to the next block; an ill-formed
// byte ends the stretch before the character it spoils, which the frame then
// judges. The characters of the stretch are decoded in 16-bit lanes, one per
// byte of the block (a lane of junk where no character starts), and the lanes
// where characters start are gathered to the front by byte shuffles from a table
// indexed by eight bits of the mask of starts. A four-byte character gives its
// high surrogate in the lane of its first byte and its low surrogate in that of
// its third; towards UTF-32 it gives its value's low 16 bits and high bits in two
// registers gathered alike.

// The bytes of a block by class, bit k for byte k.
struct utf8_classes {
    uint64_t continuation;  // 80-BF
    uint64_t lead2;         // C2-DF
    uint64_t lead3;         // E0-EF
    uint64_t lead4;         // F0-F4
    uint64_t other;         // C0, C1, F5-FF: never in a well-formed character
    uint64_t wrong_second;  // a second byte out of the range its opening byte allows
};

// Per low nibble: the one byte among C0, C1 and ED with that low nibble, or a
// byte whose low nibble differs, which no byte with that nibble equals.
constexpr std::array<uint8_t, 16> kRareByLowNibble = [] {
    std::array<uint8_t, 16> table{};
    for (unsigned nibble = 0; nibble < 16; ++nibble) table[nibble] = (nibble + 1) & 0x0F;
    table[0x0] = 0xC0;
    table[0x1] = 0xC1;
    table[0xD] = 0xED;
    return table;
}();

// Whether the block holds a byte that needs a test of its own besides the
// openings of four bytes (whose mask the caller has): C0 and C1, which open only
// overlong forms, and E0 and ED, which narrow the range of their second byte. One
// lookup by the low nibble finds C0, C1 and ED.
template <typename V>
PCA_ALWAYS_INLINE bool has_rare_three_or_two(typename V::reg bytes) {
    const uint8_t* entries[V::kChunks];
    for (std::size_t chunk = 0; chunk < V::kChunks; ++chunk) {
        entries[chunk] = kRareByLowNibble.data();
    }
    const typename V::reg looked_up =
        V::shuffle8(V::load_chunks(entries), V::and_(bytes, V::splat8(0x0F)));
    return !V::all_ascii(V::or_(V::eq8(bytes, looked_up), V::eq8(bytes, V::splat8(0xE0))));
}

// The classes from the top five bits of each byte, one movemask each: 80-BF are
// continuations, C0-DF, E0-EF and F0-FF open two, three and four bytes; where
// four-byte openings or the rare bytes of the others stand, the bytes are then
// tested one by one.
template <typename V>
PCA_ALWAYS_INLINE utf8_classes classify(typename V::reg bytes, uint64_t non_ascii) {
    using reg = typename V::reg;
    const uint64_t bit6 = V::movemask8(V::add8(bytes, bytes));
    const uint64_t bit5 = V::movemask8(V::template shift_left16<2>(bytes));
    const uint64_t bit4 = V::movemask8(V::template shift_left16<3>(bytes));
    const uint64_t opening = non_ascii & bit6;
    utf8_classes classes;
    classes.continuation = non_ascii & ~bit6;
    classes.lead2 = opening & ~bit5;
    classes.lead3 = opening & bit5 & ~bit4;
    classes.lead4 = opening & bit5 & bit4;
    classes.other = 0;
    classes.wrong_second = 0;
    if (classes.lead4 != 0 || has_rare_three_or_two<V>(bytes)) {
        classes.other =
            V::movemask8(V::or_(V::in_range8(bytes, 0xC0, 0xC1), V::in_range8(bytes, 0xF5, 0xFF)));
        classes.lead2 &= ~classes.other;
        classes.lead4 &= ~classes.other;
        const reg second = V::template shift_down_bytes<1>(bytes);
        const reg wrong = V::or_(
            V::or_(V::and_(V::eq8(bytes, V::splat8(0xE0)), V::in_range8(second, 0x80, 0x9F)),
                   V::and_(V::eq8(bytes, V::splat8(0xED)), V::in_range8(second, 0xA0, 0xBF))),
            V::or_(V::and_(V::eq8(bytes, V::splat8(0xF0)), V::in_range8(second, 0x80, 0x8F)),
                   V::and_(V::eq8(bytes, V::splat8(0xF4)), V::in_range8(second, 0x90, 0xBF))));
        classes.wrong_second = V::movemask8(wrong) << 1;
    }
    return classes;
}

// Where the character lies whose bytes would run past the block of `width`
// bytes at block, which is left to the next block: at an opening of four bytes
// in the last three bytes, of three or four in the last two, or of any length in
// the last; else the block ends on a whole character. The bytes are read anew
// rather than taken from the masks, so that the next block's load waits only for
// these compares; a byte there that opens nothing is judged as an opening, which
// changes no result, for it is a fault at the same place.
PCA_ALWAYS_INLINE unsigned before_cut(const uint8_t* block, unsigned width) {
    // Each test overrides the one before, which only a later start can come
    // after; written as selections, which compile without branches.
    unsigned length = width;
    length = block[width - 1] >= 0xC0 ? width - 1 : length;
    length = block[width - 2] >= 0xE0 ? width - 2 : length;
    length = block[width - 3] >= 0xF0 ? width - 3 : length;
    return length;
}

// The same from the masks of the block's classes, which a single block has at
// hand before it could read the bytes.
PCA_ALWAYS_INLINE unsigned before_cut(const utf8_classes& classes, unsigned width) {
    const uint64_t block = bits_below(width);
    const uint64_t cut = ((classes.lead2 & ~(block >> 1)) | (classes.lead3 & ~(block >> 2)) |
                          (classes.lead4 & ~(block >> 3))) &
                         block;
    return cut != 0 ? lowest_bit(cut) : width;
}

// How much of a stretch of `length` bytes (whose characters open at first_bytes)
// stays whole before the first fault: a byte out of place (misplaced) or one that
// only the frame converts (other). The byte at the cut counts too: where a
// continuation byte is expected there, the character before the cut is itself
// incomplete.
PCA_ALWAYS_INLINE unsigned length_before_faults(uint64_t misplaced, uint64_t other,
                                                uint64_t first_bytes, unsigned length) {
    const uint64_t faults = (misplaced | other) & bits_below(length + 1);
    if (faults != 0) {
        const unsigned at = lowest_bit(faults);
        if (((misplaced >> at) & 1) != 0) {
            // A byte out of place spoils the character it stands in (or follows a
            // whole one): the stretch ends before the last character started ahead
            // of it, which the frame then judges.
            const uint64_t before = first_bytes & bits_below(at);
            length = before != 0 ? highest_bit(before) : 0;
        } else {
            length = at;  // an opening byte that only the frame converts
        }
    }
    return length;
}

// The stretch at the start of a block of `width` bytes that holds only whole,
// well-formed characters, given where the character cut by its end lies
// (before_cut): returns its length in bytes and sets starts to the bits of its
// characters' first bytes.
PCA_ALWAYS_INLINE unsigned whole_characters(const utf8_classes& classes, unsigned width,
                                            unsigned length, uint64_t& starts) {
    const uint64_t block = bits_below(width);
    const uint64_t longer = classes.lead3 | classes.lead4;
    // Continuation bytes belong exactly after each opening byte, as many as it
    // announces.
    const uint64_t expected =
        (((classes.lead2 | longer) << 1) | (longer << 2) | (classes.lead4 << 3)) & block;
    const uint64_t misplaced = (classes.continuation ^ expected) | classes.wrong_second;
    const uint64_t first_bytes = ~classes.continuation & block;
    length = length_before_faults(misplaced, classes.other, first_bytes, length);
    starts = first_bytes & bits_below(length);
    return length;
}

// The units that the characters at starts take in Target.
template <typename Target>
PCA_ALWAYS_INLINE unsigned units_of(uint64_t starts, uint64_t lead4) {
    if constexpr (sizeof(Target) == 2) return count_bits(starts) + count_bits(starts & lead4);
    return count_bits(starts);
}

// Drops the last characters of the stretch until their units fit into room;
// returns the stretch's new length. Only near the end of the target.
template <typename Target>
inline unsigned fit_into_room(uint64_t& starts, uint64_t lead4, std::size_t room, unsigned length,
                              unsigned& units) {
    while (units > room) {
        const unsigned last = highest_bit(starts);
        starts &= ~(uint64_t{1} << last);
        units -= sizeof(Target) == 2 && ((lead4 >> last) & 1) != 0 ? 2 : 1;
        length = last;
    }
    return length;
}

// The 16-bit lanes of half kHalf of the block: per byte, the value of the
// character it opens, with the markers removed; junk where no character opens.
// With four-byte characters (kFour): towards UTF-16 the high surrogate in the
// lane of the first byte and the low surrogate in that of the third; towards
// UTF-32 the low 16 bits of the value in the lane of the first byte, and in
// high the bits above them.
template <typename V, int kHalf, bool kFour, bool kUtf16>
PCA_ALWAYS_INLINE typename V::reg decode_lanes(typename V::reg bytes, typename V::reg& high) {
    using reg = typename V::reg;
    const reg first = V::template widen8_16<kHalf>(bytes);
    const reg second = V::template widen8_16<kHalf>(V::template shift_down_bytes<1>(bytes));
    const reg third = V::template widen8_16<kHalf>(V::template shift_down_bytes<2>(bytes));
    const reg low6 = V::splat16(0x3F);
    const reg two = V::or_(V::template shift_left16<6>(V::and_(first, V::splat16(0x1F))),
                           V::and_(second, low6));
    const reg three = V::or_(V::or_(V::template shift_left16<12>(first),
                                    V::template shift_left16<6>(V::and_(second, low6))),
                             V::and_(third, low6));
    const reg opens_two = V::gt_signed16(first, V::splat16(0xBF));
    const reg opens_three = V::gt_signed16(first, V::splat16(0xDF));
    reg values = V::select(opens_three, V::select(opens_two, first, two), three);
    if constexpr (kFour) {
        const reg opens_four = V::gt_signed16(first, V::splat16(0xEF));
        if constexpr (kUtf16) {
            // 0xD800 + ((value - 0x10000) >> 10), from the first three bytes.
            const reg high_surrogate =
                V::add16(V::add16(V::template shift_left16<8>(V::and_(first, V::splat16(0x07))),
                                  V::template shift_left16<2>(V::and_(second, low6))),
                         V::add16(V::and_(V::template shift_right16<4>(third), V::splat16(0x03)),
                                  V::splat16(0xD7C0)));
            // Among the lanes gathered, only the third byte of a four-byte
            // character is a continuation byte.
            const reg continuation = V::and_not(V::gt_signed16(first, V::splat16(0x7F)), opens_two);
            const reg low_surrogate = V::or_(V::and_(two, V::splat16(0x3FF)), V::splat16(0xDC00));
            values = V::select(continuation, V::select(opens_four, values, high_surrogate),
                               low_surrogate);
        } else {
            const reg fourth = V::template widen8_16<kHalf>(V::template shift_down_bytes<3>(bytes));
            const reg low16 = V::or_(V::or_(V::template shift_left16<12>(second),
                                            V::template shift_left16<6>(V::and_(third, low6))),
                                     V::and_(fourth, low6));
            values = V::select(opens_four, values, low16);
            high = V::and_(opens_four,
                           V::or_(V::template shift_left16<2>(V::and_(first, V::splat16(0x07))),
                                  V::and_(V::template shift_right16<4>(second), V::splat16(0x03))));
        }
    }
    return values;
}

// The shuffle that gathers the lanes of half kHalf whose bits are set in lanes.
template <typename V, int kHalf>
PCA_ALWAYS_INLINE typename V::reg gather_index(uint64_t lanes, unsigned (&counts)[V::kChunks]) {
    const uint8_t* entries[V::kChunks];
    for (std::size_t chunk = 0; chunk < V::kChunks; ++chunk) {
        const unsigned mask = (lanes >> (8 * (kHalf * V::kChunks + chunk))) & 0xFF;
        entries[chunk] = kGatherLanes[mask].data();
        counts[chunk] = count_bits(mask);
    }
    return V::load_chunks(entries);
}

// Writes the units of the characters at starts to out, which has room for them
// and 8 units more, whose contents this leaves undefined; returns the units
// written.
template <typename V, int kHalf, bool kFour>
PCA_ALWAYS_INLINE unsigned write_half(typename V::reg bytes, uint64_t starts, uint64_t lead4,
                                      uint16_t* out) {
    typename V::reg unused;
    const typename V::reg values = decode_lanes<V, kHalf, kFour, true>(bytes, unused);
    unsigned counts[V::kChunks];
    const uint64_t lanes = kFour ? starts | ((starts & lead4) << 2) : starts;
    const typename V::reg gathered = V::shuffle8(values, gather_index<V, kHalf>(lanes, counts));
    V::template store_chunk<0>(out, gathered);
    if constexpr (V::kChunks == 2) {
        V::template store_chunk<1>(out + counts[0], gathered);
        return counts[0] + counts[1];
    }
    return counts[0];
}

template <typename V, int kHalf, bool kFour>
PCA_ALWAYS_INLINE unsigned write_half(typename V::reg bytes, uint64_t starts, uint64_t,
                                      uint32_t* out) {
    using reg = typename V::reg;
    reg high = V::zero();
    const reg values = decode_lanes<V, kHalf, kFour, false>(bytes, high);
    unsigned counts[V::kChunks];
    const reg index = gather_index<V, kHalf>(starts, counts);
    const reg low_units = V::shuffle8(values, index);
    const reg high_units = kFour ? V::shuffle8(high, index) : V::zero();
    const reg first = V::unpack_low16(low_units, high_units);
    const reg second = V::unpack_high16(low_units, high_units);
    V::template store_chunk<0>(out, first);
    V::template store_chunk<0>(out + 4, second);
    if constexpr (V::kChunks == 2) {
        V::template store_chunk<1>(out + counts[0], first);
        V::template store_chunk<1>(out + counts[0] + 4, second);
        return counts[0] + counts[1];
    }
    return counts[0];
}

template <typename V, bool kFour, typename Target>
PCA_ALWAYS_INLINE unsigned write_characters(typename V::reg bytes, uint64_t starts, uint64_t lead4,
                                            Target* out) {
    const unsigned low = write_half<V, 0, kFour>(bytes, starts, lead4, out);
    return low + write_half<V, 1, kFour>(bytes, starts, lead4, out + low);
}

// Copies bytes bytes from source to target with stores of fixed sizes, the last
// of which ends exactly at the end: a call of memcpy would cost as much as
// converting the block.
PCA_ALWAYS_INLINE void copy_exact(void* target, const void* source, std::size_t bytes) {
    auto* to = static_cast<uint8_t*>(target);
    const auto* from = static_cast<const uint8_t*>(source);
    if (bytes >= 16) {
        for (std::size_t done = 0; done + 16 < bytes; done += 16)
            std::memcpy(to + done, from + done, 16);
        std::memcpy(to + bytes - 16, from + bytes - 16, 16);
        return;
    }
    const auto copy_two = [&](auto word) {
        std::memcpy(&word, from, sizeof word);
        std::memcpy(to, &word, sizeof word);
        std::memcpy(&word, from + bytes - sizeof word, sizeof word);
        std::memcpy(to + bytes - sizeof word, &word, sizeof word);
    };
    if (bytes >= 8) {
        copy_two(uint64_t{0});
    } else if (bytes >= 4) {
        copy_two(uint32_t{0});
    } else if (bytes >= 2) {
        copy_two(uint16_t{0});
    } else if (bytes == 1) {
        *to = *from;
    }
}

// The units of the characters at starts to target, exactly. Where the room holds
// 8 units more, they are written in place, the 8 units after them read before
// and put back after; those lie past what the block before put back when the
// block has 8 units or more, so that it need not wait for that store. Else
// through a staging buffer.
template <typename V, bool kFour, typename Target>
PCA_ALWAYS_INLINE void write_exactly(typename V::reg bytes, uint64_t starts, uint64_t lead4,
                                     Target* target, unsigned units, std::size_t room) {
    constexpr unsigned kSlack = 8;
    if (units >= kSlack && room >= units + kSlack) {
        Target kept[kSlack];
        std::memcpy(kept, target + units, sizeof kept);
        write_characters<V, kFour>(bytes, starts, lead4, target);
        std::memcpy(target + units, kept, sizeof kept);
        return;
    }
    alignas(32) Target staged[V::kBytes + kSlack];
    write_characters<V, kFour>(bytes, starts, lead4, staged);
    copy_exact(target, staged, units * sizeof(Target));
}

// A block of ASCII, one unit per byte.
template <typename V>
PCA_ALWAYS_INLINE void widen_ascii(typename V::reg bytes, uint16_t* target) {
    V::store(target, V::template widen8_16<0>(bytes));
    V::store(target + V::kBytes / 2, V::template widen8_16<1>(bytes));
}

template <typename V>
PCA_ALWAYS_INLINE void widen_ascii(typename V::reg bytes, uint32_t* target) {
    V::store(target, V::template widen8_32<0>(bytes));
    V::store(target + V::kBytes / 4, V::template widen8_32<1>(bytes));
    V::store(target + V::kBytes / 2, V::template widen8_32<2>(bytes));
    V::store(target + 3 * V::kBytes / 4, V::template widen8_32<3>(bytes));
}

// How far the first block of a run of ASCII at target moves the cursors: the
// whole block, less the units by which the block after it would start past a
// multiple of the register's width. Never less than one unit.
template <typename V, typename Target>
PCA_ALWAYS_INLINE std::size_t ascii_step(const Target* target) {
    const auto next = reinterpret_cast<std::uintptr_t>(target + V::kBytes);
    return V::kBytes - (next % V::kBytes) / sizeof(Target);
}

// Runs of Chinese text: five three-byte characters in each 15 bytes, none opened
// by E0 or ED (whose second bytes are narrower), decoded by fixed shuffles. A
// block of the run is 15 bytes per chunk: the avx2 level loads bytes 15-29 into
// its second chunk.
constexpr unsigned kRunCharacters = 5;  // per chunk
constexpr unsigned kRunChunkBytes = 3 * kRunCharacters;

// Per byte of a run of `width` bytes: the bits that must match, and what they
// must be (E0 where a character opens, 80 where it goes on); bytes past the run
// are free.
template <std::size_t kRegisterBytes>
struct run_shape {
    static constexpr unsigned kBytes = kRunChunkBytes * (kRegisterBytes / 16);
    static constexpr std::array<uint8_t, kRegisterBytes> kMask = [] {
        std::array<uint8_t, kRegisterBytes> table{};
        for (unsigned k = 0; k < kBytes; ++k) table[k] = k % 3 == 0 ? 0xF0 : 0xC0;
        return table;
    }();
    static constexpr std::array<uint8_t, kRegisterBytes> kPattern = [] {
        std::array<uint8_t, kRegisterBytes> table{};
        for (unsigned k = 0; k < kBytes; ++k) table[k] = k % 3 == 0 ? 0xE0 : 0x80;
        return table;
    }();
    static constexpr uint64_t kOpenings = [] {
        uint64_t bits = 0;
        for (unsigned k = 0; k < kBytes; k += 3) bits |= uint64_t{1} << k;
        return bits;
    }();
};

// Lane k of a chunk: bytes 3k and 3k + 1 of the run (first and second byte of a
// character), or byte 3k + 2 (its third) and zero.
constexpr std::array<uint8_t, 16> kRunPairs = {0,  1,  3,    4,    6,    7,    9,    10,
                                               12, 13, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
constexpr std::array<uint8_t, 16> kRunThirds = {2,  0x80, 5,    0x80, 8,    0x80, 11,   0x80,
                                                14, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

template <typename V>
PCA_ALWAYS_INLINE bool is_three_byte_run(typename V::reg bytes) {
    using shape = run_shape<V::kBytes>;
    const typename V::reg matched =
        V::eq8(V::and_(bytes, V::load(shape::kMask.data())), V::load(shape::kPattern.data()));
    const typename V::reg narrow =
        V::or_(V::eq8(bytes, V::splat8(0xE0)), V::eq8(bytes, V::splat8(0xED)));
    return V::movemask8(matched) == bits_below(V::kBytes) &&
           (V::movemask8(narrow) & shape::kOpenings) == 0;
}

// The characters of the run at source as 16-bit values, five in each chunk.
template <typename V>
PCA_ALWAYS_INLINE typename V::reg decode_run(const uint8_t* source) {
    using reg = typename V::reg;
    const uint8_t* parts[V::kChunks];
    const uint8_t* pairs_entries[V::kChunks];
    const uint8_t* thirds_entries[V::kChunks];
    for (std::size_t chunk = 0; chunk < V::kChunks; ++chunk) {
        parts[chunk] = source + kRunChunkBytes * chunk;
        pairs_entries[chunk] = kRunPairs.data();
        thirds_entries[chunk] = kRunThirds.data();
    }
    const reg bytes = V::load_chunks(parts);
    const reg pairs = V::shuffle8(bytes, V::load_chunks(pairs_entries));
    const reg thirds = V::shuffle8(bytes, V::load_chunks(thirds_entries));
    const reg low6 = V::splat16(0x3F);
    return V::or_(
        V::or_(V::template shift_left16<12>(pairs),
               V::template shift_left16<6>(V::and_(V::template shift_right16<8>(pairs), low6))),
        V::and_(thirds, low6));
}

// The units of junk that write_run leaves after the run's units.
constexpr unsigned kRunJunk = 3;

// Writes the run's units and kRunJunk units of junk after them.
template <typename V>
PCA_ALWAYS_INLINE void write_run(typename V::reg values, uint16_t* target) {
    V::template store_chunk<0>(target, values);
    if constexpr (V::kChunks == 2) V::template store_chunk<1>(target + kRunCharacters, values);
}

template <typename V>
PCA_ALWAYS_INLINE void write_run(typename V::reg values, uint32_t* target) {
    if constexpr (V::kChunks == 2) {
        V::store(target, V::template widen16_32<0>(values));
        V::store(target + kRunCharacters, V::template widen16_32<1>(values));
    } else {
        V::store(target, V::template widen16_32<0>(values));
        V::store(target + 4, V::template widen16_32<1>(values));
    }
}

// Converts blocks of V::kBytes while the source holds one, they hold whole,
// well-formed characters and the room holds their units. Returns true when fewer
// than a block is left, false at a character left to the frame (an ill-formed
// one, or one without room).
template <typename V, typename Target>
PCA_ALWAYS_INLINE bool convert_whole_blocks(const uint8_t*& source, const uint8_t* source_end,
                                            Target*& target, Target* target_end) {
    constexpr unsigned kWidth = V::kBytes;
    const uint8_t* from = source;
    Target* to = target;
    bool short_of_a_block = false;
    for (;;) {
        const std::size_t left = units_left(from, source_end);
        const std::size_t room = units_left(to, target_end);
        if (left < kWidth) {
            short_of_a_block = true;
            break;
        }
        if (room == 0) break;
        const typename V::reg bytes = V::load(from);
        const uint64_t non_ascii = V::movemask8(bytes);
        if (non_ascii == 0 && room >= kWidth) {
            widen_ascii<V>(bytes, to);
            // The blocks after it, while they are ASCII, without the loop's tests.
            // They start where the target is aligned to a register, rewriting
            // the same values over the last units of this block, so that no
            // store of theirs is split across two cache lines.
            const std::size_t step = ascii_step<V>(to);
            from += step;
            to += step;
            for (std::size_t blocks = (std::min(left, room) - step) / kWidth; blocks > 0;
                 --blocks) {
                const typename V::reg next = V::load(from);
                if (!V::all_ascii(next)) break;
                widen_ascii<V>(next, to);
                from += kWidth;
                to += kWidth;
            }
            continue;
        }
        constexpr unsigned kRunBytes = run_shape<V::kBytes>::kBytes;
        constexpr unsigned kRunUnits = kRunBytes / 3;
        // A block that does not open with a three-byte character is no run: the
        // test of its first byte spares the others the block's test.
        if ((from[0] & 0xF0) == 0xE0 && room >= kRunUnits + kRunJunk &&
            is_three_byte_run<V>(bytes)) {
            // The blocks after it, while they are runs, without the loop's tests.
            do {
                // The junk after the run's units is kept and put back; it lies past
                // the junk of the block before, so the block need not wait for it.
                Target kept[kRunJunk];
                std::memcpy(kept, to + kRunUnits, sizeof kept);
                write_run<V>(decode_run<V>(from), to);
                std::memcpy(to + kRunUnits, kept, sizeof kept);
                from += kRunBytes;
                to += kRunUnits;
            } while (units_left(from, source_end) >= kWidth &&
                     units_left(to, target_end) >= kRunUnits + kRunJunk &&
                     is_three_byte_run<V>(V::load(from)));
            continue;
        }
        const utf8_classes classes = classify<V>(bytes, non_ascii);
        uint64_t starts = 0;
        // Blocks of 32 bytes come in runs, whose next block waits for this one's
        // length; the 16-byte ones hold a short source's last bytes.
        const unsigned cut = kWidth > 16 ? before_cut(from, kWidth) : before_cut(classes, kWidth);
        unsigned length = whole_characters(classes, kWidth, cut, starts);
        unsigned units = units_of<Target>(starts, classes.lead4);
        if (units > room) {
            length = fit_into_room<Target>(starts, classes.lead4, room, length, units);
        }
        if (length == 0) break;
        if ((starts & classes.lead4) != 0) {
            write_exactly<V, true>(bytes, starts, classes.lead4, to, units, room);
        } else {
            write_exactly<V, false>(bytes, starts, classes.lead4, to, units, room);
        }
        from += length;
        to += units;
    }
    source = from;
    target = to;
    return short_of_a_block;
}

}  // namespace
}  // namespace utf8_kernels

#endif  // PUBLIC_COMMONAPI_LINUX_UTF8_BLOCKS_H
