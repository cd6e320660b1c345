// The kernels from UTF-16: to UTF-8 and to UTF-32.
//
// The sse2 level's fast path to UTF-8 (16-unit blocks of ASCII, then plain
// characters one at a time), and the wide kernels of the sse4 and avx2 levels,
// written once over a level's vector vocabulary V and instantiated by each
// level's unit.
//
// A wide kernel converts a block of V's 16-bit lanes at a time while the source
// holds a whole block and the room holds the most that block can produce. Within
// a block it finds the longest stretch from the block's start that holds only
// whole characters (units that are not surrogates, and high surrogates followed
// by low ones), converts that stretch and writes exactly its units. A lone
// surrogate, and a high surrogate in the block's last unit, end the stretch;
// what is left goes to the frame, which judges a lone surrogate by the mode and
// the end of the source, and gives the block loop the next character. Neither
// cursor ever passes its end, and nothing is written past the stretch's units.
// To UTF-32 a block whose surrogates all pair up goes whole, a high surrogate
// in its last unit paired with the unit after the block, which the next block
// then skips; the units after the last block go as one more block that ends at
// the source's end where that block holds no surrogate.
//
// To UTF-8 a block is 16 units on both levels (a pair of 16-byte registers on
// sse4), so that a block's bytes, 16 or more, end in one 16-byte store: each
// quad of units is packed into a 16-byte piece by one shuffle and the pieces are
// stored whole one after another, each store's spare bytes covered by the next.
// While the room holds 16 bytes more than a block's most, the last piece's spare
// bytes are left for the next block to cover, and the caller's 16 bytes after
// the block, loaded before its stores, are put back when the run of blocks ends
// (utf_pieces::kept_tail); where the room is shorter, a block gathers its last
// 16 bytes from the pieces in registers and stores them last
// (utf_pieces::write_overlapped_at). Every block that is not all of three-byte
// units takes this one path, ASCII included: text that changes between ASCII
// and Chinese every few units mispredicts a branch on the kind of each block.
// Blocks all of three-byte units, as Chinese text is, run in a loop of their
// own, each written exactly. On the avx2 level a block without two-byte units,
// as Chinese with ASCII in it is, builds its lanes with fewer instructions
// (one_or_three_lanes): that branch follows the kind of text and seldom
// changes. The ASCII that starts a call goes first, four registers at a time,
// and the units after the last block are converted as the block that ends the
// source, over units that the call has already written. On sse4 a source of
// fewer than 48 units goes in 8-unit blocks of one register instead.
//
// Besides the names every vocabulary has, the wide kernels use the block of each
// vocabulary that serves them: lane_bits16 and lane_bits32 (one bit per lane of a
// mask), narrow32 and narrow16 (two registers packed into one of half-width lanes
// with unsigned saturation, in source order), split_chunks (a register as its
// 16-byte chunks), interleaved_chunks (the 16-bit lanes of two registers
// interleaved into 32-bit lanes, as 16-byte chunks in lane order) and
// shuffle32_in_chunks (the 32-bit lanes of each chunk in a fixed order).
//
// Internal linkage throughout, like the frame (utf_frame.h): each level's unit
// instantiates them with its own instructions.
#ifndef PUBLIC_COMMONAPI_LINUX_UTF16_KERNELS_H
#define PUBLIC_COMMONAPI_LINUX_UTF16_KERNELS_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "block_support.h"
#include "simd_pair.h"
#include "utf_frame.h"
#include "utf_pieces.h"

namespace utf16_kernels {
namespace {

using namespace utf_frame;
using namespace block_support;
using utf_pieces::piece;

// Writes the UTF-16 unit at source as UTF-8 when it is not ASCII, not a surrogate
// and its bytes fit into room. Returns the bytes written, or 0 to leave it to the
// general code.
unsigned write_plain_utf8(uint32_t unit, uint8_t* target, std::size_t room) {
    if (unit >= 0x80 && unit < 0x800 && room >= 2) {
        encode_utf8(unit, 2, target);
        return 2;
    }
    if (unit >= 0x800 && !is_surrogate(unit) && room >= 3) {
        encode_utf8(unit, 3, target);
        return 3;
    }
    return 0;
}

void copy_ascii_blocks(const uint16_t*& source, const uint16_t* source_end, uint8_t*& target,
                       uint8_t* target_end) {
    const auto non_ascii = baseline::splat16(0xFF80);
    for (std::size_t blocks = whole_blocks(source, source_end, target, target_end); blocks > 0;
         --blocks) {
        const auto first = load(source);
        const auto second = load(source + 8);
        if (!all_clear(baseline::or_(first, second), non_ascii)) return;
        store(target, baseline::pack_u16_to_u8(first, second));
        source += kBlock;
        target += kBlock;
    }
}

constexpr std::size_t kThreeByteUnitRun = 8;

bool is_three_byte_unit_run(const uint16_t* source) {
    const auto units = load(source);
    const auto top = baseline::and_(units, baseline::splat16(0xF800));
    const auto below_800 = baseline::eq16(top, baseline::zero());
    const auto surrogate = baseline::eq16(top, baseline::splat16(0xD800));
    // No lane of the masks set: no byte with its top bit.
    return baseline::all_ascii(baseline::or_(below_800, surrogate));
}

// From UTF-16 to UTF-8: ASCII and units of two or three UTF-8 bytes (no
// surrogate).
bool convert_plain(const uint16_t*& source, const uint16_t* source_end, uint8_t*& target,
                   uint8_t* target_end) {
    const uint16_t* from = source;
    uint8_t* to = target;
    while (units_left(from, source_end) > 0 && units_left(to, target_end) > 0) {
        if (*from < 0x80) {
            copy_ascii_blocks(from, source_end, to, target_end);
            copy_ascii_units(from, source_end, to, target_end);
            continue;
        }
        const std::size_t room = units_left(to, target_end);
        if (units_left(from, source_end) >= kThreeByteUnitRun && room >= 3 * kThreeByteUnitRun &&
            is_three_byte_unit_run(from)) {
            do {
                for (std::size_t k = 0; k < kThreeByteUnitRun; ++k) {
                    encode_utf8(from[k], 3, to + 3 * k);
                }
                from += kThreeByteUnitRun;
                to += 3 * kThreeByteUnitRun;
            } while (units_left(from, source_end) >= kThreeByteUnitRun &&
                     units_left(to, target_end) >= 3 * kThreeByteUnitRun &&
                     is_three_byte_unit_run(from));
            continue;
        }
        const unsigned written = write_plain_utf8(*from, to, room);
        if (written == 0) break;
        to += written;
        ++from;
    }
    source = from;
    target = to;
    return from == source_end;
}

// ---------------------------------------------------------------------------
// The wide kernels.

// The 16-bit and the 32-bit lanes of a register of V.
template <class V>
constexpr unsigned units16 = static_cast<unsigned>(V::kBytes / 2);
template <class V>
constexpr unsigned units32 = static_cast<unsigned>(V::kBytes / 4);
// A bit for each 16-bit lane.
template <class V>
constexpr unsigned all_lanes16 = (1u << units16<V>)-1;

// The surrogates of a block of UTF-16 units, bit k for unit k.
struct surrogates {
    unsigned high;
    unsigned low;
};

template <class V>
PCA_ALWAYS_INLINE surrogates surrogates_of(typename V::reg units) {
    const auto top = V::and_(units, V::template constant16<0xFC00>());
    return {V::lane_bits16(V::eq16(top, V::template constant16<0xD800>())),
            V::lane_bits16(V::eq16(top, V::template constant16<0xDC00>()))};
}

// The units from the block's start that hold only whole characters: a low
// surrogate must follow a high one and a high one must be followed by a low one
// inside the block. At the first unit out of place the stretch ends, before the
// high surrogate that the unit leaves alone if there is one.
template <class V>
PCA_ALWAYS_INLINE unsigned whole_units(surrogates found) {
    constexpr unsigned kLast = 1u << (units16<V> - 1);
    const unsigned misplaced = (found.low ^ (found.high << 1)) & all_lanes16<V>;
    const unsigned stop = misplaced | (found.high & kLast);
    if (stop == 0) return units16<V>;
    const unsigned at = static_cast<unsigned>(__builtin_ctz(stop));
    return at > 0 && ((found.high >> (at - 1)) & 1) != 0 ? at - 1 : at;
}

// ---------------------------------------------------------------------------
// UTF-16 to UTF-8. Each unit makes one to three bytes in a 32-bit lane: ASCII
// one, below 0x800 two, the rest of the BMP three. A surrogate pair makes its
// four bytes as two and two: the high unit the first two (from the pair's value
// bits 12-20), the low unit the last two (bits 0-11, of which bits 10-11 come
// from the high unit), so that every lane stays within three bytes.

template <class V>
struct utf8_lanes {
    typename V::reg first_two;    // byte 0 in the low half of each 16-bit lane, byte 1 above
    typename V::reg third;        // byte 2
    typename V::reg one;          // units of one byte, as a mask
    typename V::reg at_most_two;  // units of one or two bytes, as a mask
};

// Lane k holds k.
alignas(32) constexpr std::array<uint16_t, 16> kLaneIndex16 = {0, 1, 2,  3,  4,  5,  6,  7,
                                                               8, 9, 10, 11, 12, 13, 14, 15};
// The 16-bit lanes at and after lane count, as a mask.
template <class V>
PCA_ALWAYS_INLINE typename V::reg lanes_from16(unsigned count) {
    return V::gt_signed16(V::load(kLaneIndex16.data()),
                          V::splat16(static_cast<uint16_t>(count - 1)));
}

// The lanes of units of the BMP that are not surrogates; top is units & 0xF800.
template <class V>
PCA_ALWAYS_INLINE utf8_lanes<V> bmp_lanes(typename V::reg units, typename V::reg top) {
    using reg = typename V::reg;
    const reg zero = V::zero();
    const reg low6 = V::template constant16<0x3F>();
    const reg marker = V::template constant16<0x80>();
    const reg one = V::eq16(V::and_(units, V::template constant16<0xFF80>()), zero);
    const reg at_most_two = V::eq16(top, zero);
    const reg last = V::or_(V::and_(units, low6), marker);
    const reg middle = V::or_(V::and_(V::template shift_right16<6>(units), low6), marker);
    const reg lead2 = V::or_(V::template shift_right16<6>(units), V::template constant16<0xC0>());
    const reg lead3 = V::or_(V::template shift_right16<12>(units), V::template constant16<0xE0>());
    const reg first = V::select(one, V::select(at_most_two, lead3, lead2), units);
    const reg second = V::select(at_most_two, middle, last);
    return {V::or_(first, V::template shift_left16<8>(second)), last, one, at_most_two};
}

// The lanes of units of the BMP that take one byte or three, none two, as
// Chinese text with ASCII in it does: the bytes of bmp_lanes with one select
// where that takes three. one marks the ASCII units.
template <class V>
PCA_ALWAYS_INLINE utf8_lanes<V> one_or_three_lanes(typename V::reg units, typename V::reg one) {
    const auto low6 = V::template constant16<0x3F>();
    const auto marker = V::template constant16<0x80>();
    const auto last = V::or_(V::and_(units, low6), marker);
    const auto middle = V::or_(V::and_(V::template shift_right16<6>(units), low6), marker);
    const auto lead3 = V::or_(V::template shift_right16<12>(units), V::template constant16<0xE0>());
    // An ASCII unit's one byte is itself; the bytes after it are not kept.
    const auto first_two =
        V::select(one, V::or_(lead3, V::template shift_left16<8>(middle)), units);
    return {first_two, last, one, one};
}

// A block of units that all take three bytes, as Chinese text is: the same bytes
// as bmp_lanes gives them, packed by one fixed entry into chunks of 12 bytes.
template <class V>
PCA_ALWAYS_INLINE unsigned write_three_byte_block(typename V::reg units, uint8_t* target) {
    constexpr unsigned kQuads = units16<V> / 4;
    const auto low6 = V::template constant16<0x3F>();
    const auto marker = V::template constant16<0x80>();
    const auto last = V::or_(V::and_(units, low6), marker);
    const auto middle = V::or_(V::and_(V::template shift_right16<6>(units), low6), marker);
    const auto lead3 = V::or_(V::template shift_right16<12>(units), V::template constant16<0xE0>());
    piece quads[kQuads];
    V::interleaved_chunks(V::or_(lead3, V::template shift_left16<8>(middle)), last, quads);
    unsigned bytes[kQuads];
#pragma GCC unroll 8
    for (unsigned q = 0; q < kQuads; ++q) {
        quads[q] = utf_pieces::pack(quads[q], utf_pieces::kPackUTF8[0]);
        bytes[q] = 12;
    }
    return utf_pieces::write_joined<16>(target, quads, bytes);
}

// The lanes of a block with surrogate pairs: each unit of a pair takes two bytes.
template <class V>
PCA_ALWAYS_INLINE utf8_lanes<V> pair_lanes(typename V::reg units) {
    using reg = typename V::reg;
    utf8_lanes<V> lanes = bmp_lanes<V>(units, V::and_(units, V::template constant16<0xF800>()));
    const reg top = V::and_(units, V::template constant16<0xFC00>());
    const reg high = V::eq16(top, V::template constant16<0xD800>());
    const reg low = V::eq16(top, V::template constant16<0xDC00>());
    const reg low6 = V::template constant16<0x3F>();
    const reg marker = V::template constant16<0x80>();
    // Bits 10-20 of the pair's value: the high unit's ten bits plus 0x40.
    const reg plane =
        V::add16(V::and_(units, V::template constant16<0x3FF>()), V::template constant16<0x40>());
    const reg high_bytes =
        V::or_(V::or_(V::template shift_right16<8>(plane), V::template constant16<0xF0>()),
               V::template shift_left16<8>(
                   V::or_(V::and_(V::template shift_right16<2>(plane), low6), marker)));
    const reg before = V::template shift_up_bytes<2>(units);
    const reg low_bytes = V::or_(
        V::or_(V::or_(V::template shift_left16<4>(V::and_(before, V::template constant16<3>())),
                      V::and_(V::template shift_right16<6>(units), V::template constant16<0xF>())),
               marker),
        V::template shift_left16<8>(V::or_(V::and_(units, low6), marker)));
    lanes.first_two = V::select(high, V::select(low, lanes.first_two, low_bytes), high_bytes);
    lanes.at_most_two = V::or_(lanes.at_most_two, V::or_(high, low));
    return lanes;
}

// Byte q: bit k says that lane k of quad q takes one byte, bit k + 4 that it takes
// at most two, the index of the quad's entry of kPackUTF8.
template <class V>
PCA_ALWAYS_INLINE uint64_t utf8_lengths(const utf8_lanes<V>& lanes) {
    return V::movemask8(
        V::template shuffle32_in_chunks<0xD8>(V::pack_s16_to_s8(lanes.one, lanes.at_most_two)));
}

// Writes the UTF-8 of the first `count` units of lanes: returns the bytes. The
// lanes are those of bmp_lanes (units of the BMP that are not surrogates) or of
// pair_lanes, count at least 1.
template <class V, class Ending>
PCA_ALWAYS_INLINE unsigned write_utf8(utf8_lanes<V> lanes, unsigned count, uint8_t* target,
                                      Ending& ending) {
    constexpr unsigned kQuads = units16<V> / 4;
    const bool whole = count == units16<V>;
    if (!whole) {
        // Lanes past count count as one byte each, after the bytes kept.
        const auto past = lanes_from16<V>(count);
        lanes.one = V::or_(lanes.one, past);
        lanes.at_most_two = V::or_(lanes.at_most_two, past);
    }
    const uint64_t lengths = utf8_lengths<V>(lanes);
    piece quads[kQuads];
    V::interleaved_chunks(lanes.first_two, lanes.third, quads);
#pragma GCC unroll 8
    for (unsigned q = 0; q < kQuads; ++q) {
        quads[q] = utf_pieces::pack(quads[q], utf_pieces::kPackUTF8[(lengths >> (8 * q)) & 0xFF]);
    }
    // Lanes past count take one byte in lengths and none in the text.
    const uint64_t dropped = ~bits_below(count) & all_lanes16<V>;
    if constexpr (units16<V> >= 16) {
        // Each quad's offset counted from all the lengths before it rather than
        // summed from the quads' bytes: fewer instructions and no chain of sums.
        unsigned offsets[kQuads];
#pragma GCC unroll 8
        for (unsigned q = 0; q < kQuads; ++q) {
            offsets[q] = 12 * q - count_bits(lengths & bits_below(8 * q)) -
                         count_bits(dropped & bits_below(4 * q));
        }
        const unsigned total = 12 * kQuads - count_bits(lengths) - count_bits(dropped);
        // A whole block takes at least a byte per unit: 16 or more.
        if (whole || total >= 16) {
            if constexpr (Ending::kSlack) {
                return utf_pieces::write_with_slack_at(target, quads, offsets, total, ending);
            } else {
                return utf_pieces::write_overlapped_at(target, quads, offsets, total);
            }
        }
    }
    unsigned bytes[kQuads];
#pragma GCC unroll 8
    for (unsigned q = 0; q < kQuads; ++q) {
        bytes[q] =
            12 - count_bits((lengths >> (8 * q)) & 0xFF) - count_bits((dropped >> (4 * q)) & 0xF);
    }
    // A whole block of 8 units that is not all ASCII takes a byte more than it has units.
    if constexpr (units16<V> < 16) {
        static_assert(!Ending::kSlack);
        if (whole) return utf_pieces::write_joined<units16<V> + 1>(target, quads, bytes);
    }
    if constexpr (Ending::kSlack) {
        // Fewer than 16 bytes may end inside the slack of the block before: the
        // caller's bytes go back first, and the block ends exactly.
        ending.put_back();
        const unsigned total = utf_pieces::write_pieces(target, quads, bytes);
        ending.covered();
        return total;
    } else {
        return utf_pieces::write_pieces(target, quads, bytes);
    }
}

// Whether V is a pair of registers of a 16-byte vocabulary (simd_pair.h).
template <class V>
constexpr bool is_register_pair = false;
template <class Narrow>
constexpr bool is_register_pair<simd::register_pair<Narrow>> = true;

// Writes the UTF-8 of the first `count` units of a register of units of the BMP
// that are not surrogates, count from 1 to all its lanes; top is units & 0xF800.
// Returns the bytes written, at most three per unit.
template <class V, class Ending>
PCA_ALWAYS_INLINE unsigned write_bmp_utf8(typename V::reg units, typename V::reg top,
                                          unsigned count, uint8_t* target, Ending& ending) {
    if constexpr (is_register_pair<V> || units16<V> < 16) {
        // In 16-byte registers, alone or in pairs, the fewer selects measured no
        // gain over the test they need: these build the general lanes.
        return write_utf8(bmp_lanes<V>(units, top), count, target, ending);
    } else {
        const auto one = V::eq16(V::and_(units, V::template constant16<0xFF80>()), V::zero());
        const auto at_most_two = V::eq16(top, V::zero());
        // One writer for both kinds of lanes: the loop's code stays small.
        const utf8_lanes<V> lanes = V::none_of(V::and_not(at_most_two, one), at_most_two)
                                        ? one_or_three_lanes<V>(units, one)
                                        : bmp_lanes<V>(units, top);
        return write_utf8(lanes, count, target, ending);
    }
}

// The registers of the blocks to UTF-8: 16 units at least, so that a block's
// bytes fill the last 16-byte store that write_overlapped_at ends them with.
template <class V>
using utf8_block_vocabulary = std::conditional_t<(V::kBytes < 32), simd::register_pair<V>, V>;

// Blocks of ASCII, kStride registers at a time, while they last.
template <class V>
PCA_ALWAYS_INLINE void ascii_to_utf8(const uint16_t*& source, const uint16_t* source_end,
                                     uint8_t*& target, uint8_t* target_end) {
    constexpr std::size_t kStride = 4;
    constexpr std::size_t kUnits = kStride * units16<V>;
    std::size_t blocks =
        std::min(units_left(source, source_end), units_left(target, target_end)) / kUnits;
    // Local cursors: the stores of bytes may alias the caller's, which would then
    // go through memory on every block.
    const uint16_t* from = source;
    uint8_t* to = target;
    for (; blocks > 0; --blocks) {
        typename V::reg units[kStride];
#pragma GCC unroll 4
        for (std::size_t k = 0; k < kStride; ++k) units[k] = V::load(from + k * units16<V>);
        const auto either = V::or_(V::or_(units[0], units[1]), V::or_(units[2], units[3]));
        if (!V::none_of(either, V::template constant16<0xFF80>())) break;
        V::store(to, V::narrow16(units[0], units[1]));
        V::store(to + 2 * units16<V>, V::narrow16(units[2], units[3]));
        from += kUnits;
        to += kUnits;
    }
    source = from;
    target = to;
}

// Whether a block's units all take three bytes; top is units & 0xF800.
template <class V>
PCA_ALWAYS_INLINE bool all_three_bytes(typename V::reg top) {
    const auto surrogate = V::eq16(top, V::template constant16<0xD800>());
    const auto other = V::or_(surrogate, V::eq16(top, V::zero()));
    return V::none_of(other, other);
}

// Blocks of units that all take three bytes from the one at source, which does,
// while the source and the room hold another. Their own loop: Chinese text runs
// through it without the branches of the other blocks. Returns true when it
// stops before a block of another kind, whose units and top it leaves.
template <class V>
PCA_ALWAYS_INLINE bool three_byte_blocks(typename V::reg& units, typename V::reg& top,
                                         const uint16_t*& source, const uint16_t* source_end,
                                         uint8_t*& target, uint8_t* target_end) {
    constexpr std::size_t kUnits = units16<V>;
    const uint16_t* from = source;
    uint8_t* to = target;
    bool other = false;
    for (;;) {
        to += write_three_byte_block<V>(units, to);
        from += kUnits;
        if (units_left(from, source_end) < kUnits || units_left(to, target_end) < 3 * kUnits) break;
        units = V::load(from);
        top = V::and_(units, V::template constant16<0xF800>());
        if (!all_three_bytes<V>(top)) {
            other = true;
            break;
        }
    }
    source = from;
    target = to;
    return other;
}

// Converts the block at source, up to its first character that is not whole, and
// moves both cursors past what it has converted, and past the blocks after it
// where they take three bytes a unit as it does. Returns false when it has
// converted nothing.
template <class V, class Ending>
PCA_ALWAYS_INLINE bool block_to_utf8(const uint16_t*& source, const uint16_t* source_end,
                                     uint8_t*& target, uint8_t* target_end, Ending& ending) {
    constexpr std::size_t kUnits = units16<V>;
    auto units = V::load(source);
    auto top = V::and_(units, V::template constant16<0xF800>());
    if constexpr (units16<V> < 16) {
        // The blocks of short sources: a run of them measured no faster.
        if (all_three_bytes<V>(top)) {
            target += write_three_byte_block<V>(units, target);
            source += kUnits;
            return true;
        }
    } else if (all_three_bytes<V>(top)) {
        // Written exactly, over the slack of the block before.
        if constexpr (Ending::kSlack) ending.covered();
        // In 256-bit registers the block of another kind that ends the run goes
        // on here, the room for it checked as the caller checks it; in pairs of
        // 16-byte registers the caller's loop takes it, which measured faster
        // there on Chinese with ASCII tokens.
        const bool other = three_byte_blocks<V>(units, top, source, source_end, target, target_end);
        if (is_register_pair<V> || !other ||
            units_left(target, target_end) < (Ending::kSlack ? 4 : 3) * kUnits) {
            return true;
        }
    }
    const auto surrogate = V::eq16(top, V::template constant16<0xD800>());
    if (V::none_of(surrogate, surrogate)) {
        target += write_bmp_utf8<V>(units, top, kUnits, target, ending);
        source += kUnits;
        return true;
    }
    const unsigned count = whole_units<V>(surrogates_of<V>(units));
    if (count == 0) return false;
    target += write_utf8(pair_lanes<V>(units), count, target, ending);
    source += count;
    return true;
}

// The bits of utf8_lengths that belong to lane k for each k below count.
constexpr std::array<uint32_t, 17> kLanesBelow = [] {
    std::array<uint32_t, 17> table{};
    for (unsigned count = 0; count <= 16; ++count) {
        for (unsigned lane = 0; lane < count; ++lane) {
            table[count] |= 0x11u << (8 * (lane / 4) + lane % 4);
        }
    }
    return table;
}();

// The units after the last block, fewer than a block, as the block that ends at
// the source's end: it starts among units that this call has converted (from
// converted on), whose bytes end at target, and writes their bytes again as they
// are. Leaves the cursors where they are unless the block holds only whole
// characters and the room holds its units' most.
template <class V>
PCA_ALWAYS_INLINE void last_block_to_utf8(const uint16_t* converted, const uint16_t*& source,
                                          const uint16_t* source_end, uint8_t*& target,
                                          uint8_t* target_end) {
    constexpr unsigned kUnits = units16<V>;
    static_assert(kUnits == 16);
    const std::size_t left = units_left(source, source_end);
    if (left == 0 || left >= kUnits || units_left(converted, source) < kUnits - left ||
        units_left(target, target_end) < 3 * left) {
        return;
    }
    const auto units = V::load(source_end - kUnits);
    const auto top = V::and_(units, V::template constant16<0xF800>());
    const auto surrogate = V::eq16(top, V::template constant16<0xD800>());
    const bool plain = V::none_of(surrogate, surrogate);
    if (!plain && whole_units<V>(surrogates_of<V>(units)) != kUnits) return;
    const utf8_lanes<V> lanes = plain ? bmp_lanes<V>(units, top) : pair_lanes<V>(units);
    const auto again = static_cast<unsigned>(kUnits - left);
    const auto again_bytes =
        static_cast<unsigned>(3 * again - count_bits(utf8_lengths<V>(lanes) & kLanesBelow[again]));
    utf_pieces::exact_end exact;
    target += write_utf8(lanes, kUnits, target - again_bytes, exact) - again_bytes;
    source = source_end;
}

// The ASCII units that lead the block at source, as many as leave a whole block
// after them, written as bytes: all 16 bytes of a block, or fewer when the block
// after them holds no surrogate, whose bytes, 16 or more, the caller writes next
// over the rest of the 16 stored here. Returns their count.
template <class V>
PCA_ALWAYS_INLINE std::size_t skip_leading_ascii(const uint16_t*& source,
                                                 const uint16_t* source_end, uint8_t*& target) {
    constexpr std::size_t kUnits = units16<V>;
    const auto units = V::load(source);
    // Two bits per unit; a bit past the block's ends the count there.
    const uint64_t ascii =
        V::movemask8(V::eq16(V::and_(units, V::template constant16<0xFF80>()), V::zero()));
    const auto leading = static_cast<std::size_t>(__builtin_ctzll(~ascii) / 2);
    const std::size_t skipped = std::min(leading, units_left(source, source_end) - kUnits);
    if (skipped == 0) return 0;
    if (skipped < kUnits) {
        const auto next = V::load(source + skipped);
        const auto surrogate = V::eq16(V::and_(next, V::template constant16<0xF800>()),
                                       V::template constant16<0xD800>());
        if (!V::none_of(surrogate, surrogate)) return 0;
    }
    V::store_low_half(target, V::narrow16(units, units));
    source += skipped;
    target += skipped;
    return skipped;
}

// A short source in the level's own blocks, which are shorter than those of the
// text: the kind of each block decides its path.
template <class V>
PCA_ALWAYS_INLINE void short_to_utf8(const uint16_t*& source, const uint16_t* source_end,
                                     uint8_t*& target, uint8_t* target_end) {
    constexpr std::size_t kUnits = units16<V>;
    while (units_left(source, source_end) >= kUnits &&
           units_left(target, target_end) >= 3 * kUnits) {
        const auto units = V::load(source);
        if (V::none_of(units, V::template constant16<0xFF80>())) {
            V::store_low_half(target, V::narrow16(units, units));
            source += kUnits;
            target += kUnits;
        } else if (utf_pieces::exact_end exact;
                   !block_to_utf8<V>(source, source_end, target, target_end, exact)) {
            return;
        }
    }
}

// The blocks of V from source while they convert, each written exactly. Inlined:
// a call costs short sources more than the loop's code costs the others.
template <class V>
PCA_ALWAYS_INLINE void exact_blocks_to_utf8(const uint16_t*& source, const uint16_t* source_end,
                                            uint8_t*& target, uint8_t* target_end) {
    constexpr std::size_t kUnits = units16<V>;
    const uint16_t* from = source;
    uint8_t* to = target;
    utf_pieces::exact_end exact;
    while (units_left(from, source_end) >= kUnits && units_left(to, target_end) >= 3 * kUnits &&
           block_to_utf8<V>(from, source_end, to, target_end, exact)) {
    }
    source = from;
    target = to;
}

// The blocks of V from source while they convert: with slack while the room
// holds what a block may store and keep past its end, then exactly.
template <class V>
PCA_ALWAYS_INLINE void blocks_to_utf8(const uint16_t*& source, const uint16_t* source_end,
                                      uint8_t*& target, uint8_t* target_end) {
    constexpr std::size_t kUnits = units16<V>;
    // At most 48 bytes, then 16 kept after them.
    constexpr std::size_t kSlackRoom = 4 * kUnits;
    const uint16_t* from = source;
    uint8_t* to = target;
    if (units_left(from, source_end) >= kUnits && units_left(to, target_end) >= kSlackRoom) {
        // Leading ASCII may have left slack at to, but then the block after it
        // holds no surrogate and covers it.
        utf_pieces::kept_tail tail;
        while (units_left(from, source_end) >= kUnits && units_left(to, target_end) >= kSlackRoom &&
               block_to_utf8<V>(from, source_end, to, target_end, tail)) {
        }
        tail.put_back();
    }
    source = from;
    target = to;
    exact_blocks_to_utf8<V>(source, source_end, target, target_end);
}

// The wide fast path to UTF-8: blocks, then the sse2 level's path for the units
// after the last block. Returns true when it has converted the whole source.
template <class Level>
PCA_ALWAYS_INLINE bool wide_to_utf8(const uint16_t*& source, const uint16_t* source_end,
                                    uint8_t*& target, uint8_t* target_end) {
    using V = utf8_block_vocabulary<Level>;
    constexpr std::size_t kUnits = units16<V>;
    const uint16_t* const converted = source;
    ascii_to_utf8<Level>(source, source_end, target, target_end);
    const uint16_t* from = source;
    uint8_t* to = target;
    if constexpr (units16<Level> < kUnits) {
        if (units_left(from, source_end) < 3 * kUnits) {
            short_to_utf8<Level>(from, source_end, to, target_end);
            source = from;
            target = to;
            return convert_plain(source, source_end, target, target_end);
        }
    }
    // The ASCII that ascii_to_utf8 leaves, once per call: within the text a branch
    // on the kind of each block would mispredict where ASCII and other characters
    // alternate.
    while (units_left(from, source_end) >= kUnits && units_left(to, target_end) >= 4 * kUnits &&
           skip_leading_ascii<V>(from, source_end, to) == kUnits) {
    }
    blocks_to_utf8<V>(from, source_end, to, target_end);
    // A source too short for a block of V may still hold one of the level's own.
    if constexpr (units16<Level> < kUnits) {
        if (units_left(from, source_end) >= units16<Level> &&
            units_left(to, target_end) >= 3 * units16<Level>) {
            utf_pieces::exact_end exact;
            block_to_utf8<Level>(from, source_end, to, target_end, exact);
        }
    } else {
        last_block_to_utf8<V>(converted, from, source_end, to, target_end);
    }
    source = from;
    target = to;
    return convert_plain(source, source_end, target, target_end);
}

// ---------------------------------------------------------------------------
// Blocks wider than 16 bytes, then 16-byte ones (the level's Narrow vocabulary),
// so that the end of a source still goes by blocks. convert(V{}, source,
// source_end, target, target_end) runs the block loop of vocabulary V.
//
// The wider blocks go out of line, so that a short source, which skips them,
// does not pay for their setup; they run over copies of the cursors, which they
// hand back: a call given references to the cursors would keep them, and the
// caller's own cursors, in memory through the caller's whole loop, which a short
// source, skipping that call, would pay on each pass.
template <typename Source, typename Target>
struct cursors {
    const Source* source;
    Target* target;
};

template <class V, class Convert, typename Source, typename Target>
PCA_NEVER_INLINE cursors<Source, Target> blocks_out_of_line(Convert convert, const Source* source,
                                                            const Source* source_end,
                                                            Target* target, Target* target_end) {
    convert(V{}, source, source_end, target, target_end);
    return {source, target};
}

template <class V, class Narrow, typename Source, typename Target, class Convert>
PCA_ALWAYS_INLINE void wide_then_narrow(const Source*& source, const Source* source_end,
                                        Target*& target, Target* target_end, Convert convert) {
    if constexpr (std::is_same_v<V, Narrow>) {
        convert(V{}, source, source_end, target, target_end);
    } else {
        // A source of less than four of V's blocks does not earn back the setup of
        // the wider blocks (short strings measured): it goes to Narrow's blocks alone.
        if (units_left(source, source_end) >= 4 * units16<V>) {
            const cursors<Source, Target> moved =
                blocks_out_of_line<V>(convert, source, source_end, target, target_end);
            source = moved.source;
            target = moved.target;
        }
        convert(Narrow{}, source, source_end, target, target_end);
    }
}

// ---------------------------------------------------------------------------
// UTF-16 to UTF-32: units widened; a high surrogate's lane takes the pair's
// value and the low surrogate's lane is packed out.

// The pair's value from the two units: ((high - 0xD800) << 10) + (low - 0xDC00)
// + 0x10000, the constants folded into one.
constexpr uint32_t kPairOffset = (0xD800u << 10) + 0xDC00u - 0x10000u;

template <class V>
PCA_ALWAYS_INLINE typename V::reg pair_values(typename V::reg units, typename V::reg next) {
    const auto high =
        V::eq32(V::and_(units, V::template constant32<0xFC00>()), V::template constant32<0xD800>());
    const auto value = V::add32(V::add32(V::template shift_left32<10>(units), next),
                                V::template constant32<0u - kPairOffset>());
    return V::select(high, units, value);
}

// The values of a block of units as quads of 32-bit lanes, each high surrogate's
// lane holding its pair's value; `next` is the block moved on by one unit.
template <class V>
PCA_ALWAYS_INLINE void pair_value_quads(typename V::reg units, typename V::reg next, piece* quads) {
    constexpr unsigned kHalf = units32<V> / 4;
    V::split_chunks(
        pair_values<V>(V::template widen16_32<0>(units), V::template widen16_32<0>(next)), quads);
    V::split_chunks(
        pair_values<V>(V::template widen16_32<1>(units), V::template widen16_32<1>(next)),
        quads + kHalf);
}

template <class V>
PCA_ALWAYS_INLINE unsigned write_pair_values(typename V::reg units, unsigned count, unsigned low,
                                             uint32_t* target) {
    constexpr unsigned kQuads = units16<V> / 4;
    const auto next = V::template shift_down_bytes<2>(units);
    piece quads[kQuads];
    pair_value_quads<V>(units, next, quads);
    const auto kept = static_cast<unsigned>(bits_below(count)) & ~low;
    unsigned bytes[kQuads];
#pragma GCC unroll 8
    for (unsigned q = 0; q < kQuads; ++q) {
        const utf_pieces::pack_entry& entry = utf_pieces::kPackUTF32[(kept >> (4 * q)) & 0xF];
        quads[q] = utf_pieces::pack(quads[q], entry);
        bytes[q] = entry.bytes;
    }
    auto* const at = reinterpret_cast<uint8_t*>(target);
    // A whole block keeps at least two of every four lanes.
    return (count == units16<V> ? utf_pieces::write_joined(at, quads, bytes)
                                : utf_pieces::write_pieces(at, quads, bytes)) /
           4;
}

// The units after the last block that are not surrogates, one at a time.
PCA_ALWAYS_INLINE void copy_plain_units(const uint16_t*& source, const uint16_t* source_end,
                                        uint32_t*& target, uint32_t* target_end) {
    std::size_t count = std::min(units_left(source, source_end), units_left(target, target_end));
    for (; count > 0 && !is_surrogate(*source); --count) *target++ = *source++;
}

// The shuffles of utf_pieces::kPackUTF32 by the lanes kept of a quad.
alignas(16) constexpr auto kKeptShuffles = utf_pieces::shuffles_apart(utf_pieces::kPackUTF32);

// A block of units whose surrogates all pair up, its high surrogate in the last
// unit, if any, with the unit after the block; `carried` (0 or 1) says that its
// first unit is the low half of a pair already written. Writes the block's
// values and returns their count, or returns kNotWhole, writing nothing, when a
// surrogate is out of place. The source holds the unit after the block.
constexpr unsigned kNotWhole = ~0u;

template <class V>
PCA_ALWAYS_INLINE unsigned write_paired_block(const uint16_t* source, unsigned& carried,
                                              uint32_t* target) {
    constexpr unsigned kQuads = units16<V> / 4;
    const auto units = V::load(source);
    const auto next = V::load(source + 1);
    const auto top = V::and_(units, V::template constant16<0xFC00>());
    const auto low = V::eq16(top, V::template constant16<0xDC00>());
    const auto next_low =
        V::eq16(V::and_(next, V::template constant16<0xFC00>()), V::template constant16<0xDC00>());
    // Two bits per unit.
    const uint64_t high_bits = V::movemask8(V::eq16(top, V::template constant16<0xD800>()));
    const uint64_t low_bits = V::movemask8(low);
    const uint64_t misplaced = (high_bits & ~V::movemask8(next_low)) |
                               (low_bits & ~((high_bits << 2) | (carried * uint64_t{3})));
    if (misplaced != 0) return kNotWhole;
    piece quads[kQuads];
    pair_value_quads<V>(units, next, quads);
    const unsigned kept = ~V::lane_bits16(low) << 4;
    const auto* const shuffles = kKeptShuffles.front().data();
    unsigned bytes[kQuads];
#pragma GCC unroll 8
    for (unsigned q = 0; q < kQuads; ++q) {
        const unsigned offset = (kept >> (4 * q)) & 0xF0;
        quads[q] = utf_pieces::pack_at(quads[q], shuffles, offset);
        // Counted rather than loaded: the stores' offsets wait on no load.
        bytes[q] = 4 * count_bits(offset);
    }
    carried = static_cast<unsigned>(high_bits >> (2 * units16<V> - 1));
    // No low surrogate follows another, so every quad keeps two lanes or more.
    return utf_pieces::write_whole_pieces(reinterpret_cast<uint8_t*>(target), quads, bytes) / 4;
}

struct converted_stretch {
    unsigned units;
    unsigned values;
};

// The stretch of whole characters that starts the block at source, written to
// target. Out of line: it is taken only before a surrogate out of place and in
// a source's last block, and inlined its staging would cost the block loop its
// registers, and short sources the inlining of the whole kernel.
template <class V>
PCA_NEVER_INLINE converted_stretch convert_stretch(const uint16_t* source, uint32_t* target) {
    const auto units = V::load(source);
    const surrogates found = surrogates_of<V>(units);
    const unsigned count = whole_units<V>(found);
    if (count == 0) return {0, 0};
    return {count, write_pair_values<V>(units, count, found.low, target)};
}

// The blocks of V from source while they convert: blocks without surrogates
// widened and stored whole; blocks with pairs by write_paired_block, which
// takes the low half of a pair at a block's end from the next block; a
// block with a surrogate out of place, or the source's last, up to its first
// unit out of place.
template <class V>
PCA_ALWAYS_INLINE void utf32_blocks(const uint16_t*& source, const uint16_t* source_end,
                                    uint32_t*& target, uint32_t* target_end) {
    constexpr std::size_t kUnits = units16<V>;
    const uint16_t* from = source;
    uint32_t* to = target;
    unsigned carried = 0;
    // Each block consumes a block of the source and at most a block of the room.
    std::size_t blocks =
        std::min(units_left(from, source_end), units_left(to, target_end)) / kUnits;
    while (blocks > 0) {
        const auto units = V::load(from);
        const auto top = V::and_(units, V::template constant16<0xF800>());
        const auto surrogate = V::eq16(top, V::template constant16<0xD800>());
        if (V::none_of(surrogate, surrogate)) {
            V::store(to, V::template widen16_32<0>(units));
            V::store(to + units32<V>, V::template widen16_32<1>(units));
            from += kUnits;
            to += kUnits;
            --blocks;
            continue;
        }
        if (units_left(from, source_end) > kUnits) {
            const unsigned written = write_paired_block<V>(from, carried, to);
            if (written != kNotWhole) {
                from += kUnits;
                to += written;
                --blocks;
                continue;
            }
        }
        if (carried != 0) {
            // The block's first unit is the low surrogate that the last block took.
            from += carried;
            carried = 0;
        } else {
            const converted_stretch stretch = convert_stretch<V>(from, to);
            if (stretch.units == 0) break;
            from += stretch.units;
            to += stretch.values;
        }
        // A stretch shorter than the block moves the cursors by less than a block.
        blocks = std::min(units_left(from, source_end), units_left(to, target_end)) / kUnits;
    }
    source = from + carried;
    target = to;
}

// The units after the last block, fewer than a block, as the block that ends at
// the source's end when that block holds no surrogate: its first units are
// units this call has converted (from converted on), one value each, which end
// at target and are written again as they are. Leaves the cursors where they
// are otherwise.
template <class V>
PCA_ALWAYS_INLINE void last_block_to_utf32(const uint16_t* converted, const uint16_t*& source,
                                           const uint16_t* source_end, uint32_t*& target,
                                           uint32_t* target_end) {
    constexpr std::size_t kUnits = units16<V>;
    const std::size_t left = units_left(source, source_end);
    if (left == 0 || left >= kUnits || units_left(converted, source) < kUnits - left ||
        units_left(target, target_end) < left) {
        return;
    }
    const auto units = V::load(source_end - kUnits);
    const auto top = V::and_(units, V::template constant16<0xF800>());
    const auto surrogate = V::eq16(top, V::template constant16<0xD800>());
    if (!V::none_of(surrogate, surrogate)) return;
    uint32_t* const block_target = target + left - kUnits;
    V::store(block_target, V::template widen16_32<0>(units));
    V::store(block_target + units32<V>, V::template widen16_32<1>(units));
    source = source_end;
    target += left;
}

// The wide fast path to UTF-32: blocks of V, then the blocks of Narrow where V's
// are wider, then the units after the last block as one more block of Narrow,
// or single units. Returns true when it has converted the whole source.
template <class V, class Narrow = V>
PCA_ALWAYS_INLINE bool wide_to_utf32(const uint16_t*& source, const uint16_t* source_end,
                                     uint32_t*& target, uint32_t* target_end) {
    const uint16_t* const converted = source;
    const auto blocks = [](auto vocabulary, const uint16_t*& from, const uint16_t* from_end,
                           uint32_t*& to, uint32_t* to_end) __attribute__((always_inline)) {
        utf32_blocks<decltype(vocabulary)>(from, from_end, to, to_end);
    };
    wide_then_narrow<V, Narrow>(source, source_end, target, target_end, blocks);
    last_block_to_utf32<Narrow>(converted, source, source_end, target, target_end);
    copy_plain_units(source, source_end, target, target_end);
    return source == source_end;
}

}  // namespace
}  // namespace utf16_kernels

#endif  // PUBLIC_COMMONAPI_LINUX_UTF16_KERNELS_H
