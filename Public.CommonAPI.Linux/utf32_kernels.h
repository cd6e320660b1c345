// The kernels from UTF-32: to UTF-8 and to UTF-16.
//
// The sse2 level's fast path to UTF-8 (16-value blocks of ASCII), and the wide
// kernels of the sse4 and avx2 levels, written once over a level's vector
// vocabulary V (utf16_kernels.h names what they use of it) and instantiated by
// each level's unit.
//
// A wide block is two registers of values. A kernel converts the stretch from
// the block's start that holds only plain values: up to 0x10FFFF and no
// surrogate value. A surrogate value and a value above 0x10FFFF end the stretch
// and go to the frame, whose rules for them depend on the direction and the mode
// and may leave a status remembered; the frame gives the block loop the next
// value. A block is converted only while the room holds the most the block can
// produce, and exactly the stretch's units are written.
//
// Internal linkage throughout, like the frame (utf_frame.h): each level's unit
// instantiates them with its own instructions.
#ifndef PUBLIC_COMMONAPI_LINUX_UTF32_KERNELS_H
#define PUBLIC_COMMONAPI_LINUX_UTF32_KERNELS_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "block_support.h"
#include "utf16_kernels.h"
#include "utf_frame.h"
#include "utf_pieces.h"

namespace utf32_kernels {
namespace {

using namespace utf_frame;
using namespace block_support;
using utf16_kernels::units16;
using utf16_kernels::units32;
using utf_pieces::piece;

inline void copy_ascii_blocks(const uint32_t*& source, const uint32_t* source_end, uint8_t*& target,
                              uint8_t* target_end) {
    const auto non_ascii = baseline::splat32(0xFFFFFF80);
    for (std::size_t blocks = whole_blocks(source, source_end, target, target_end); blocks > 0;
         --blocks) {
        const auto units0 = load(source);
        const auto units1 = load(source + 4);
        const auto units2 = load(source + 8);
        const auto units3 = load(source + 12);
        const auto all =
            baseline::or_(baseline::or_(units0, units1), baseline::or_(units2, units3));
        if (!all_clear(all, non_ascii)) return;
        // Every value is below 0x80, so neither signed saturation changes it.
        store(target, baseline::pack_u16_to_u8(baseline::pack_s32_to_s16(units0, units1),
                                               baseline::pack_s32_to_s16(units2, units3)));
        source += kBlock;
        target += kBlock;
    }
}

// From UTF-32 to UTF-8: whole blocks of ASCII; the units after them go to the
// general code.
inline bool convert_plain(const uint32_t*& source, const uint32_t* source_end, uint8_t*& target,
                          uint8_t* target_end) {
    if (*source >= 0x80) return false;
    copy_ascii_blocks(source, source_end, target, target_end);
    return source == source_end;
}

// ---------------------------------------------------------------------------
// The wide kernels.

// Bit k for value k of the block: a surrogate value or one above 0x10FFFF.
template <class V>
PCA_ALWAYS_INLINE unsigned unplain_lanes(typename V::reg values) {
    const auto surrogate = V::eq32(V::and_(values, V::template constant32<0xFFFFF800>()),
                                   V::template constant32<0xD800>());
    const auto too_large =
        V::gt_signed32(V::template shift_right32<16>(values), V::template constant32<0x10>());
    return V::lane_bits32(V::or_(surrogate, too_large));
}

template <class V>
PCA_ALWAYS_INLINE unsigned plain_values(typename V::reg first, typename V::reg second) {
    const unsigned unplain = unplain_lanes<V>(first) | (unplain_lanes<V>(second) << units32<V>);
    return unplain == 0 ? units16<V> : static_cast<unsigned>(__builtin_ctz(unplain));
}

// The values before the first surrogate among BMP values narrowed to 16 bits.
template <class V>
PCA_ALWAYS_INLINE unsigned before_surrogate(typename V::reg units) {
    const auto top = V::and_(units, V::template constant16<0xF800>());
    const unsigned surrogates = V::lane_bits16(V::eq16(top, V::template constant16<0xD800>()));
    return surrogates == 0 ? units16<V> : static_cast<unsigned>(__builtin_ctz(surrogates));
}

// ---------------------------------------------------------------------------
// UTF-32 to UTF-16.

// Writes the first `count` units of a vec of 16-bit lanes.
template <class V>
PCA_ALWAYS_INLINE void write_units(typename V::reg units, unsigned count, uint16_t* target) {
    constexpr unsigned kQuads = units16<V> / 8;
    piece quads[kQuads];
    V::split_chunks(units, quads);
    unsigned bytes[kQuads];
#pragma GCC unroll 8
    for (unsigned q = 0; q < kQuads; ++q) {
        const unsigned before = 8 * q;
        bytes[q] = count <= before ? 0 : 2 * std::min(count - before, 8u);
    }
    utf_pieces::write_pieces(reinterpret_cast<uint8_t*>(target), quads, bytes);
}

// Each value in a 32-bit lane as its UTF-16: itself, or a pair (the high unit in
// the low half).
template <class V>
PCA_ALWAYS_INLINE typename V::reg pair_lanes(typename V::reg values, typename V::reg beyond_bmp) {
    const auto high = V::add32(V::template shift_right32<10>(values),
                               V::template constant32<0xD800 - (0x10000 >> 10)>());
    const auto low =
        V::or_(V::and_(values, V::template constant32<0x3FF>()), V::template constant32<0xDC00>());
    return V::select(beyond_bmp, values, V::or_(high, V::template shift_left32<16>(low)));
}

// The four-value quads of a block of plain values, each value as its UTF-16 in
// a 32-bit lane. Returns the values beyond the BMP, bit k for value k.
template <class V>
PCA_ALWAYS_INLINE unsigned pair_quads(typename V::reg first, typename V::reg second,
                                      piece (&quads)[units16<V> / 4]) {
    const auto zero = V::template constant32<0>();
    const auto first_beyond = V::gt_signed32(V::template shift_right32<16>(first), zero);
    const auto second_beyond = V::gt_signed32(V::template shift_right32<16>(second), zero);
    V::split_chunks(pair_lanes<V>(first, first_beyond), quads);
    V::split_chunks(pair_lanes<V>(second, second_beyond), quads + units32<V> / 4);
    return V::lane_bits32(first_beyond) | (V::lane_bits32(second_beyond) << units32<V>);
}

// The first `count` values of a block, fewer than all, as UTF-16.
template <class V>
PCA_ALWAYS_INLINE unsigned write_with_pairs(typename V::reg first, typename V::reg second,
                                            unsigned count, uint16_t* target) {
    constexpr unsigned kQuads = units16<V> / 4;
    piece quads[kQuads];
    const auto kept = static_cast<unsigned>(bits_below(count));
    const unsigned pairs = pair_quads<V>(first, second, quads) & kept;
    unsigned bytes[kQuads];
#pragma GCC unroll 8
    for (unsigned q = 0; q < kQuads; ++q) {
        const utf_pieces::pack_entry& entry = utf_pieces::kPackUTF16[(pairs >> (4 * q)) & 0xF];
        quads[q] = utf_pieces::pack(quads[q], entry);
        bytes[q] = entry.bytes - 2 * (4 - count_bits((kept >> (4 * q)) & 0xF));
    }
    return utf_pieces::write_pieces(reinterpret_cast<uint8_t*>(target), quads, bytes) / 2;
}

// A value that the wide kernels convert: up to 0x10FFFF and not a surrogate.
PCA_ALWAYS_INLINE bool is_plain(uint32_t value) {
    return value <= kLargestLegal && !is_surrogate(value);
}

// The plain values of the BMP after the last block, one at a time.
PCA_ALWAYS_INLINE void copy_plain_units(const uint32_t*& source, const uint32_t* source_end,
                                        uint16_t*& target, uint16_t* target_end) {
    std::size_t count = std::min(units_left(source, source_end), units_left(target, target_end));
    for (; count > 0 && *source <= kLargestSingleUnitUtf16 && is_plain(*source); --count) {
        *target++ = static_cast<uint16_t>(*source++);
    }
}

// Two blocks of plain values of the BMP at a time, while they last: the tests of
// the two blocks shared, which registers in pairs pay per 16-byte register (the
// 32-byte registers of the avx2 level measured no gain). Where values beyond
// the BMP come every few blocks, which of the two blocks holds one is a branch
// that mispredicts: utf16_blocks stops taking two at a time after the first
// such block.
template <class V>
PCA_ALWAYS_INLINE void bmp_twins_to_utf16(const uint32_t*& source, const uint32_t* source_end,
                                          uint16_t*& target, uint16_t* target_end) {
    constexpr std::size_t kValues = units16<V>;
    std::size_t twins =
        std::min(units_left(source, source_end), units_left(target, target_end)) / (2 * kValues);
    for (; twins > 0; --twins) {
        const auto a = V::load(source);
        const auto b = V::load(source + units32<V>);
        const auto c = V::load(source + 2 * units32<V>);
        const auto d = V::load(source + 3 * units32<V>);
        if (!V::none_of(V::or_(V::or_(a, b), V::or_(c, d)), V::template constant32<0xFFFF0000>()))
            break;
        const auto low = V::narrow32(a, b);
        const auto high = V::narrow32(c, d);
        // A surrogate moved below 0x800, every other unit of the BMP to 0x800 or above.
        const auto least = V::min_u16(V::add16(low, V::template constant16<0x2800>()),
                                      V::add16(high, V::template constant16<0x2800>()));
        const auto surrogate = V::subs_u16(V::template constant16<0x800>(), least);
        if (!V::none_of(surrogate, surrogate)) break;
        V::store(target, low);
        V::store(target + kValues, high);
        source += 2 * kValues;
        target += 2 * kValues;
    }
}

// Blocks of plain values of the BMP, while they last: each block's values
// narrowed to 16 bits and stored whole.
template <class V>
PCA_ALWAYS_INLINE void bmp_to_utf16(const uint32_t*& source, const uint32_t* source_end,
                                    uint16_t*& target, uint16_t* target_end) {
    constexpr std::size_t kValues = units16<V>;
    std::size_t blocks =
        std::min(units_left(source, source_end), units_left(target, target_end)) / kValues;
    for (; blocks > 0; --blocks) {
        const auto first = V::load(source);
        const auto second = V::load(source + units32<V>);
        if (!V::none_of(V::or_(first, second), V::template constant32<0xFFFF0000>())) return;
        const auto units = V::narrow32(first, second);
        const auto surrogate = V::eq16(V::and_(units, V::template constant16<0xF800>()),
                                       V::template constant16<0xD800>());
        if (!V::none_of(surrogate, surrogate)) return;
        V::store(target, units);
        source += kValues;
        target += kValues;
    }
}

// The shuffles of utf_pieces::kPackUTF16 by the pairs of a quad.
alignas(16) constexpr auto kPairShuffles = utf_pieces::shuffles_apart(utf_pieces::kPackUTF16);

// A whole block of plain values as UTF-16, each piece stored whole at its offset:
// every lane keeps at least one unit, so each piece holds 8 bytes or more.
template <class V>
PCA_ALWAYS_INLINE unsigned write_whole_with_pairs(typename V::reg first, typename V::reg second,
                                                  uint16_t* target) {
    constexpr unsigned kQuads = units16<V> / 4;
    piece quads[kQuads];
    const unsigned pairs = pair_quads<V>(first, second, quads) << 4;
    const auto* const shuffles = kPairShuffles.front().data();
    unsigned bytes[kQuads];
#pragma GCC unroll 8
    for (unsigned q = 0; q < kQuads; ++q) {
        const unsigned offset = (pairs >> (4 * q)) & 0xF0;
        quads[q] = utf_pieces::pack_at(quads[q], shuffles, offset);
        // Counted rather than loaded: the stores' offsets wait on no load.
        bytes[q] = 8 + 2 * count_bits(offset);
    }
    return utf_pieces::write_whole_pieces(reinterpret_cast<uint8_t*>(target), quads, bytes) / 2;
}

// Entry kLanes + 1 - k of this window starts kLanes 16-bit lanes, those from
// lane k on all ones, for k from 0 to kLanes + 1.
template <unsigned kLanes>
alignas(64) constexpr std::array<uint16_t, 2 * kLanes + 1> kFromLane = [] {
    std::array<uint16_t, 2 * kLanes + 1> window{};
    for (unsigned k = kLanes + 1; k < window.size(); ++k) window[k] = 0xFFFF;
    return window;
}();

template <class V>
PCA_ALWAYS_INLINE typename V::reg lanes_from(unsigned lane) {
    return V::load(kFromLane<units16<V>>.data() + units16<V> + 1 - lane);
}

// The UTF-16 pair of a value beyond the BMP, the high unit in the low half.
PCA_ALWAYS_INLINE uint32_t pair_word(uint32_t value) {
    const uint32_t high = (value >> 10) + (0xD800 - (0x10000 >> 10));
    const uint32_t low = (value & 0x3FF) | 0xDC00;
    return high | (low << 16);
}

// A whole block of plain values exactly one of which lies beyond the BMP, as
// the common block of text with rare characters beyond it is: the block's
// values narrowed, those after that one moved up a lane and its pair put
// between, without the shuffles per quad of write_whole_with_pairs. Returns the
// units written, or 0, writing nothing, for a block of any other kind. The room
// holds a unit more than the block's values.
template <class V>
PCA_ALWAYS_INLINE unsigned write_one_pair_block(const uint32_t* source, uint16_t* target) {
    constexpr unsigned kValues = units16<V>;
    const auto first = V::load(source);
    const auto second = V::load(source + units32<V>);
    const auto units = V::narrow32(first, second);
    // Above 0x10FFFF, and at times two values beyond the BMP or'ed (planes 1 and
    // 16): the exact code then tells.
    const auto too_large = V::gt_signed32(V::template shift_right32<16>(V::or_(first, second)),
                                          V::template constant32<0x10>());
    const auto surrogate =
        V::eq16(V::and_(units, V::template constant16<0xF800>()), V::template constant16<0xD800>());
    const auto unplain = V::or_(too_large, surrogate);
    if (!V::none_of(unplain, unplain)) return 0;
    const auto bmp_last = V::template constant32<kLargestSingleUnitUtf16>();
    const unsigned beyond = V::lane_bits32(V::gt_signed32(first, bmp_last)) |
                            (V::lane_bits32(V::gt_signed32(second, bmp_last)) << units32<V>);
    if (beyond == 0 || (beyond & (beyond - 1)) != 0) return 0;
    const unsigned at = lowest_bit(beyond);
    const uint32_t word = pair_word(source[at]);
    // The high unit in lane `at` and the low one after it, whichever halves of
    // 32-bit lanes those are.
    const auto pair_lanes = V::splat32(at % 2 == 0 ? word : (word >> 16) | (word << 16));
    const auto moved_up = V::template shift_up_bytes<2>(units);
    V::store(target, V::select(lanes_from<V>(at), units,
                               V::select(lanes_from<V>(at + 2), pair_lanes, moved_up)));
    // The unit moved past the block's lanes: the last value's, or the low unit.
    target[kValues] = at == kValues - 1 ? static_cast<uint16_t>(word >> 16)
                                        : static_cast<uint16_t>(source[kValues - 1]);
    return kValues + 1;
}

// The blocks of V from source while they convert: runs of plain BMP blocks, and
// the stretch of plain values of each block that ends such a run, a whole block
// with one value beyond the BMP by write_one_pair_block and one with more by
// write_whole_with_pairs.
template <class V>
PCA_ALWAYS_INLINE void utf16_blocks(const uint32_t*& source, const uint32_t* source_end,
                                    uint16_t*& target, uint16_t* target_end) {
    constexpr std::size_t kValues = units16<V>;
    const uint32_t* from = source;
    uint16_t* to = target;
    bool twins = utf16_kernels::is_register_pair<V>;
    for (;;) {
        if (twins) bmp_twins_to_utf16<V>(from, source_end, to, target_end);
        bmp_to_utf16<V>(from, source_end, to, target_end);
        if (units_left(from, source_end) < kValues || units_left(to, target_end) < kValues) break;
        const auto first = V::load(from);
        const auto second = V::load(from + units32<V>);
        if (V::none_of(V::or_(first, second), V::template constant32<0xFFFF0000>())) {
            const auto units = V::narrow32(first, second);
            const unsigned count = before_surrogate<V>(units);
            if (count == 0) break;
            write_units<V>(units, count, to);
            from += count;
            to += count;
            continue;
        }
        twins = false;
        if (units_left(to, target_end) > kValues) {
            const unsigned written = write_one_pair_block<V>(from, to);
            if (written != 0) {
                from += kValues;
                to += written;
                continue;
            }
        }
        if (units_left(to, target_end) < 2 * kValues) break;
        const unsigned count = plain_values<V>(first, second);
        if (count == 0) break;
        to += count == kValues ? write_whole_with_pairs<V>(first, second, to)
                               : write_with_pairs<V>(first, second, count, to);
        from += count;
    }
    source = from;
    target = to;
}

// The wide fast path to UTF-16: blocks of V, then the blocks of Narrow where V's
// are wider, then single values. Returns true when it has converted the whole
// source.
template <class V, class Narrow = V>
PCA_ALWAYS_INLINE bool wide_to_utf16(const uint32_t*& source, const uint32_t* source_end,
                                     uint16_t*& target, uint16_t* target_end) {
    const auto blocks = [](auto vocabulary, const uint32_t*& from, const uint32_t* from_end,
                           uint16_t*& to, uint16_t* to_end) __attribute__((always_inline)) {
        utf16_blocks<decltype(vocabulary)>(from, from_end, to, to_end);
    };
    utf16_kernels::wide_then_narrow<V, Narrow>(source, source_end, target, target_end, blocks);
    copy_plain_units(source, source_end, target, target_end);
    return source == source_end;
}

// ---------------------------------------------------------------------------
// UTF-32 to UTF-8.

// Blocks of ASCII, two blocks at a time, while they last.
template <class V>
PCA_ALWAYS_INLINE void ascii_to_utf8(const uint32_t*& source, const uint32_t* source_end,
                                     uint8_t*& target, uint8_t* target_end) {
    constexpr std::size_t kValues = 2 * units16<V>;
    constexpr std::size_t kStep = units32<V>;
    std::size_t blocks =
        std::min(units_left(source, source_end), units_left(target, target_end)) / kValues;
    // Local cursors: the stores of bytes may alias the caller's, which would then
    // go through memory on every block.
    const uint32_t* from = source;
    uint8_t* to = target;
    for (; blocks > 0; --blocks) {
        const auto a = V::load(from);
        const auto b = V::load(from + kStep);
        const auto c = V::load(from + 2 * kStep);
        const auto d = V::load(from + 3 * kStep);
        if (!V::none_of(V::or_(V::or_(a, b), V::or_(c, d)), V::template constant32<0xFFFFFF80>()))
            break;
        V::store(to, V::narrow16(V::narrow32(a, b), V::narrow32(c, d)));
        from += kValues;
        to += kValues;
    }
    source = from;
    target = to;
}

// Each value in a 32-bit lane as its one to four bytes of UTF-8, with the masks
// of the values of at least two, three and four bytes.
template <class V>
struct utf8_words {
    typename V::reg bytes;
    unsigned two;
    unsigned three;
    unsigned four;
};

template <class V>
PCA_ALWAYS_INLINE utf8_words<V> utf8_of(typename V::reg values) {
    using reg = typename V::reg;
    const reg low6 = V::template constant32<0x3F>();
    const reg marker = V::template constant32<0x80>();
    const reg last = V::or_(V::and_(values, low6), marker);
    const reg middle = V::or_(V::and_(V::template shift_right32<6>(values), low6), marker);
    const reg upper = V::or_(V::and_(V::template shift_right32<12>(values), low6), marker);
    const reg two = V::gt_signed32(values, V::template constant32<0x7F>());
    const reg three = V::gt_signed32(values, V::template constant32<0x7FF>());
    const reg four = V::gt_signed32(values, V::template constant32<0xFFFF>());
    const reg lead = V::select(
        four,
        V::select(
            three,
            V::select(two, values,
                      V::or_(V::template shift_right32<6>(values), V::template constant32<0xC0>())),
            V::or_(V::template shift_right32<12>(values), V::template constant32<0xE0>())),
        V::or_(V::template shift_right32<18>(values), V::template constant32<0xF0>()));
    const reg second = V::select(four, V::select(three, last, middle), upper);
    const reg third = V::select(four, last, middle);
    const reg word =
        V::or_(V::or_(lead, V::template shift_left32<8>(second)),
               V::or_(V::template shift_left32<16>(third), V::template shift_left32<24>(last)));
    return {word, V::lane_bits32(two), V::lane_bits32(three), V::lane_bits32(four)};
}

template <class V, class Ending>
PCA_ALWAYS_INLINE unsigned write_utf8_words(typename V::reg first, typename V::reg second,
                                            unsigned count, uint8_t* target, Ending& ending) {
    constexpr unsigned kQuads = units16<V> / 4;
    constexpr unsigned kHalf = units32<V> / 4;
    const utf8_words<V> low = utf8_of<V>(first);
    const utf8_words<V> high = utf8_of<V>(second);
    piece quads[kQuads];
    V::split_chunks(low.bytes, quads);
    V::split_chunks(high.bytes, quads + kHalf);
    const auto kept = static_cast<unsigned>(bits_below(count));
    const unsigned two = (low.two | (high.two << units32<V>)) & kept;
    const unsigned three = (low.three | (high.three << units32<V>)) & kept;
    const unsigned four = (low.four | (high.four << units32<V>)) & kept;
    unsigned bytes[kQuads];
#pragma GCC unroll 8
    for (unsigned q = 0; q < kQuads; ++q) {
        const unsigned shift = 4 * q;
        const utf_pieces::pack_entry& entry = utf_pieces::kPackUTF8Values[utf_pieces::utf8_code(
            two >> shift, three >> shift, four >> shift)];
        quads[q] = utf_pieces::pack(quads[q], entry);
        bytes[q] = entry.bytes - (4 - count_bits((kept >> shift) & 0xF));
    }
    if constexpr (Ending::kSlack) {
        unsigned offsets[kQuads];
        unsigned total = 0;
#pragma GCC unroll 8
        for (unsigned q = 0; q < kQuads; ++q) {
            offsets[q] = total;
            total += bytes[q];
        }
        if (total >= 16) {
            return utf_pieces::write_with_slack_at(target, quads, offsets, total, ending);
        }
        // Fewer bytes may end inside the slack of the block before: the caller's
        // bytes go back first, and the block ends exactly.
        ending.put_back();
        utf_pieces::write_pieces(target, quads, bytes);
        ending.covered();
        return total;
    } else {
        // A whole block takes at least a byte per value.
        return count == units16<V> ? utf_pieces::write_joined<units16<V>>(target, quads, bytes)
                                   : utf_pieces::write_pieces(target, quads, bytes);
    }
}

// The plain values after the last block, one at a time, while they fit.
PCA_ALWAYS_INLINE void encode_plain_values(const uint32_t*& source, const uint32_t* source_end,
                                           uint8_t*& target, uint8_t* target_end) {
    while (units_left(source, source_end) > 0 && is_plain(*source)) {
        const unsigned length = utf8_length(*source);
        if (units_left(target, target_end) < length) return;
        encode_utf8(*source++, length, target);
        target += length;
    }
}

// Blocks of values that all take three bytes from the one at source, whose
// values narrowed to 16 bits are units, while the source and the room hold
// another. Their own loop: Chinese text runs through it without the branches of
// the other blocks.
template <class V>
PCA_ALWAYS_INLINE void three_byte_blocks(typename V::reg units, const uint32_t*& source,
                                         const uint32_t* source_end, uint8_t*& target,
                                         uint8_t* target_end) {
    constexpr std::size_t kValues = units16<V>;
    const uint32_t* from = source;
    uint8_t* to = target;
    for (;;) {
        to += utf16_kernels::write_three_byte_block<V>(units, to);
        from += kValues;
        if (units_left(from, source_end) < kValues || units_left(to, target_end) < 3 * kValues)
            break;
        const auto first = V::load(from);
        const auto second = V::load(from + units32<V>);
        if (!V::none_of(V::or_(first, second), V::template constant32<0xFFFF0000>())) break;
        units = V::narrow32(first, second);
        if (!utf16_kernels::all_three_bytes<V>(V::and_(units, V::template constant16<0xF800>())))
            break;
    }
    source = from;
    target = to;
}

// Converts the block of V at source, up to its first value that is not plain,
// and moves both cursors past what it has converted, and past the blocks after
// it where they take three bytes a value as it does. Returns false when it has
// converted nothing or the room may not hold the block's most.
template <class V, class Ending>
PCA_ALWAYS_INLINE bool block_to_utf8(const uint32_t*& from, const uint32_t* source_end,
                                     uint8_t*& to, uint8_t* target_end, Ending& ending) {
    constexpr std::size_t kValues = units16<V>;
    const auto first = V::load(from);
    const auto second = V::load(from + units32<V>);
    const auto either = V::or_(first, second);
    // ASCII after the first other value takes the general path in blocks of 16
    // values: where ASCII and Chinese alternate, a branch on it would
    // mispredict. Blocks of 8, which short texts take, keep it: their general
    // path costs more than the mispredictions.
    if constexpr (kValues < 16) {
        if (V::none_of(either, V::template constant32<0xFFFFFF80>())) {
            const auto units = V::narrow32(first, second);
            V::store_low_half(to, V::narrow16(units, units));
            from += kValues;
            to += kValues;
            return true;
        }
    }
    if (V::none_of(either, V::template constant32<0xFFFF0000>())) {
        const auto units = V::narrow32(first, second);
        const auto top = V::and_(units, V::template constant16<0xF800>());
        const auto surrogate = V::eq16(top, V::template constant16<0xD800>());
        if (utf16_kernels::all_three_bytes<V>(top)) {
            three_byte_blocks<V>(units, from, source_end, to, target_end);
            // Written exactly, over the slack of the block before.
            if constexpr (Ending::kSlack) ending.covered();
            return true;
        }
        // A block without surrogates, the common one, is written with its
        // count known: none of the work of a partial block is done.
        if (V::none_of(surrogate, surrogate)) {
            to += utf16_kernels::write_bmp_utf8<V>(units, top, kValues, to, ending);
            from += kValues;
            return true;
        }
        const unsigned count = before_surrogate<V>(units);
        if (count == 0) return false;
        to += utf16_kernels::write_bmp_utf8<V>(units, top, count, to, ending);
        from += count;
        return true;
    }
    if (units_left(to, target_end) < 4 * kValues) return false;
    const unsigned count = plain_values<V>(first, second);
    if (count == 0) return false;
    to += write_utf8_words<V>(first, second, count, to, ending);
    from += count;
    return true;
}

// The blocks of V from source while they convert, after the runs of ASCII: blocks
// of 16 values with slack while the room holds what a block may store and keep
// past its end, then exactly.
template <class V>
PCA_ALWAYS_INLINE void utf8_blocks(const uint32_t*& source, const uint32_t* source_end,
                                   uint8_t*& target, uint8_t* target_end) {
    constexpr std::size_t kValues = units16<V>;
    ascii_to_utf8<V>(source, source_end, target, target_end);
    const uint32_t* from = source;
    uint8_t* to = target;
    if constexpr (kValues >= 16) {
        // At most 64 bytes, then 16 kept after them.
        constexpr std::size_t kSlackRoom = 5 * kValues;
        if (units_left(from, source_end) >= kValues && units_left(to, target_end) >= kSlackRoom) {
            utf_pieces::kept_tail tail;
            while (units_left(from, source_end) >= kValues &&
                   units_left(to, target_end) >= kSlackRoom &&
                   block_to_utf8<V>(from, source_end, to, target_end, tail)) {
            }
            tail.put_back();
        }
    }
    utf_pieces::exact_end exact;
    while (units_left(from, source_end) >= kValues && units_left(to, target_end) >= 3 * kValues &&
           block_to_utf8<V>(from, source_end, to, target_end, exact)) {
    }
    source = from;
    target = to;
}

// The wide fast path to UTF-8: blocks of V, then the blocks of Narrow where V's
// are wider, then single values. Returns true when it has converted the whole
// source.
template <class V, class Narrow = V>
PCA_ALWAYS_INLINE bool wide_to_utf8(const uint32_t*& source, const uint32_t* source_end,
                                    uint8_t*& target, uint8_t* target_end) {
    // The blocks inlined whatever their size: a call costs short texts, which
    // take Narrow's blocks alone, a tenth of their time.
    const auto blocks = [](auto vocabulary, const uint32_t*& from, const uint32_t* from_end,
                           uint8_t*& to, uint8_t* to_end) __attribute__((always_inline)) {
        utf8_blocks<decltype(vocabulary)>(from, from_end, to, to_end);
    };
    utf16_kernels::wide_then_narrow<V, Narrow>(source, source_end, target, target_end, blocks);
    encode_plain_values(source, source_end, target, target_end);
    return source == source_end;
}

}  // namespace
}  // namespace utf32_kernels

#endif  // PUBLIC_COMMONAPI_LINUX_UTF32_KERNELS_H
