// The neon level: AArch64 Advanced SIMD, 16-byte registers. From UTF-8 the
// block kernel of the x86-64 sse4 and avx2 levels (utf8_blocks.h) over the neon
// vocabulary, 32 bytes at a time with register pairs and then 16. Towards UTF-8,
// blocks of eight units of one length (one, two or three bytes each), the
// interleaving store writing the three-byte ones. Between UTF-16 and UTF-32,
// blocks of 16 characters of the Basic Multilingual Plane other than
// surrogates, which need only a widening or a narrowing of each unit.

#include <algorithm>

#include "simd_neon.h"
#include "transcode_level.h"
#include "utf8_blocks.h"

namespace {

using simd::neon;
using utf_frame::units_left;

template <typename Target>
PCA_ALWAYS_INLINE bool from_utf8(const uint8_t*& source, const uint8_t* source_end, Target*& target,
                                 Target* target_end) {
    if (units_left(source, source_end) >= simd::neon_pair::kLeastSource &&
        !utf8_kernels::convert_whole_blocks<simd::neon_pair>(source, source_end, target,
                                                             target_end)) {
        return false;
    }
    // Fewer than 16 bytes left go to the frame, one character at a time.
    return utf8_kernels::convert_whole_blocks<neon>(source, source_end, target, target_end) &&
           source == source_end;
}

// Converts blocks of kSize source units while the source holds one and `block`
// takes it (it returns the target units written into the room given, 0 to
// refuse the block); the units of a block refused and the last units go one at
// a time through `one` (the target units written for one source unit, 0 to
// leave it to the frame), so that a block of mixed characters does not send
// each of them back to the frame. Returns true when it has converted the whole
// source.
template <std::size_t kSize, typename Source, typename Target, typename Block, typename One>
PCA_ALWAYS_INLINE bool convert_units(const Source*& source, const Source* source_end,
                                     Target*& target, Target* target_end, Block block, One one) {
    for (;;) {
        const std::size_t left = units_left(source, source_end);
        if (left >= kSize) {
            const std::size_t written = block(source, target, units_left(target, target_end));
            if (written != 0) {
                source += kSize;
                target += written;
                continue;
            }
        }
        if (left == 0) return true;
        for (std::size_t count = std::min(left, kSize); count > 0; --count) {
            const std::size_t written = one(*source, target, units_left(target, target_end));
            if (written == 0) return false;
            ++source;
            target += written;
        }
    }
}

// One character of the Basic Multilingual Plane other than a surrogate, as the
// one unit it is in UTF-16 and in UTF-32.
template <typename Target>
PCA_ALWAYS_INLINE std::size_t copy_bmp_unit(uint32_t value, Target* target, std::size_t room) {
    if (room == 0 || value > utf_frame::kLargestSingleUnitUtf16 || utf_frame::is_surrogate(value)) {
        return 0;
    }
    *target = static_cast<Target>(value);
    return 1;
}

// A character other than a surrogate or a value beyond the range, as UTF-8.
PCA_ALWAYS_INLINE std::size_t encode_unit(uint32_t value, uint8_t* target, std::size_t room) {
    if (value > utf_frame::kLargestLegal || utf_frame::is_surrogate(value)) return 0;
    const unsigned length = utf_frame::utf8_length(value);
    if (length > room) return 0;
    utf_frame::encode_utf8(value, length, target);
    return length;
}

constexpr std::size_t kUnitBlock = 16;

// Lanes of all ones where a UTF-16 unit is a surrogate.
PCA_ALWAYS_INLINE neon::reg surrogates16(neon::reg units) {
    return neon::eq16(neon::and_(units, neon::splat16(0xF800)), neon::splat16(0xD800));
}

PCA_ALWAYS_INLINE std::size_t bmp_block(const uint16_t* source, uint32_t* target,
                                        std::size_t room) {
    if (room < kUnitBlock) return 0;
    const neon::reg first = neon::load(source);
    const neon::reg second = neon::load(source + 8);
    const neon::reg surrogates = neon::or_(surrogates16(first), surrogates16(second));
    if (!neon::none_of(surrogates, surrogates)) return 0;
    neon::store(target, neon::widen16_32<0>(first));
    neon::store(target + 4, neon::widen16_32<1>(first));
    neon::store(target + 8, neon::widen16_32<0>(second));
    neon::store(target + 12, neon::widen16_32<1>(second));
    return kUnitBlock;
}

// Lanes of all ones where a value of UTF-32 at most 0xFFFF is a surrogate.
PCA_ALWAYS_INLINE neon::reg surrogates32(neon::reg values) {
    return neon::eq32(neon::and_(values, neon::splat32(0xFFFFF800)), neon::splat32(0xD800));
}

PCA_ALWAYS_INLINE std::size_t bmp_block(const uint32_t* source, uint16_t* target,
                                        std::size_t room) {
    if (room < kUnitBlock) return 0;
    const neon::reg values0 = neon::load(source);
    const neon::reg values1 = neon::load(source + 4);
    const neon::reg values2 = neon::load(source + 8);
    const neon::reg values3 = neon::load(source + 12);
    const neon::reg all = neon::or_(neon::or_(values0, values1), neon::or_(values2, values3));
    const neon::reg surrogates = neon::or_(neon::or_(surrogates32(values0), surrogates32(values1)),
                                           neon::or_(surrogates32(values2), surrogates32(values3)));
    if (!neon::none_of(all, neon::splat32(0xFFFF0000)) || !neon::none_of(surrogates, surrogates)) {
        return 0;
    }
    // Every value is at most 0xFFFF, so no saturation changes it.
    neon::store(target, neon::pack_u32_to_u16(values0, values1));
    neon::store(target + 8, neon::pack_u32_to_u16(values2, values3));
    return kUnitBlock;
}

// Towards UTF-8, blocks of eight units that all take one byte, all two or all
// three (no surrogate): stored whole, as Latin, Cyrillic or Chinese text comes.
constexpr std::size_t kEncodeBlock = 8;

PCA_ALWAYS_INLINE bool has_lane(neon::reg lanes) { return !neon::none_of(lanes, lanes); }

// Eight UTF-16 units as UTF-8 into room bytes at target: returns the bytes
// written, 0 for units of mixed lengths, a surrogate or too little room.
PCA_ALWAYS_INLINE std::size_t encode_block(neon::reg units, uint8_t* target, std::size_t room) {
    const neon::reg low6 = neon::splat16(0x3F);
    const neon::reg marker = neon::splat16(0x80);
    const neon::reg last = neon::or_(neon::and_(units, low6), marker);
    const neon::reg top5 = neon::and_(units, neon::splat16(0xF800));
    if (neon::none_of(units, neon::splat16(0xFF80))) {
        if (room < kEncodeBlock) return 0;
        neon::store_low_bytes(target, units);
        return kEncodeBlock;
    }
    if (!has_lane(neon::eq16(top5, neon::zero()))) {
        if (room < 3 * kEncodeBlock || has_lane(neon::eq16(top5, neon::splat16(0xD800)))) return 0;
        const neon::reg first = neon::or_(neon::shift_right16<12>(units), neon::splat16(0xE0));
        const neon::reg middle = neon::or_(neon::and_(neon::shift_right16<6>(units), low6), marker);
        neon::store_low_bytes3(target, first, middle, last);
        return 3 * kEncodeBlock;
    }
    const neon::reg ascii = neon::eq16(neon::and_(units, neon::splat16(0xFF80)), neon::zero());
    if (room < 2 * kEncodeBlock || !neon::none_of(units, neon::splat16(0xF800)) ||
        has_lane(ascii)) {
        return 0;
    }
    // Each lane's two bytes in the order they are stored.
    const neon::reg first = neon::or_(neon::shift_right16<6>(units), neon::splat16(0xC0));
    neon::store(target, neon::or_(first, neon::shift_left16<8>(last)));
    return 2 * kEncodeBlock;
}

// Eight units at source as UTF-16 units: false when a value of UTF-32 is above 0xFFFF.
PCA_ALWAYS_INLINE bool load_units(const uint32_t* source, neon::reg& units) {
    const neon::reg first = neon::load(source);
    const neon::reg second = neon::load(source + 4);
    if (!neon::none_of(neon::or_(first, second), neon::splat32(0xFFFF0000))) return false;
    units = neon::pack_u32_to_u16(first, second);
    return true;
}

PCA_ALWAYS_INLINE bool load_units(const uint16_t* source, neon::reg& units) {
    units = neon::load(source);
    return true;
}

template <typename Source>
PCA_ALWAYS_INLINE bool to_utf8(const Source*& source, const Source* source_end, uint8_t*& target,
                               uint8_t* target_end) {
    const auto block = [](const Source* from, uint8_t* to, std::size_t room) -> std::size_t {
        neon::reg units;
        return load_units(from, units) ? encode_block(units, to, room) : 0;
    };
    return convert_units<kEncodeBlock>(source, source_end, target, target_end, block, encode_unit);
}

template <typename Source, typename Target>
PCA_ALWAYS_INLINE bool between_utf16_and_utf32(const Source*& source, const Source* source_end,
                                               Target*& target, Target* target_end) {
    const auto block = [](const Source* from, Target* to, std::size_t room) {
        return bmp_block(from, to, room);
    };
    return convert_units<kUnitBlock>(source, source_end, target, target_end, block,
                                     copy_bmp_unit<Target>);
}

// The fast path of each direction.
struct blocks {
    static bool run(const uint8_t*& s, const uint8_t* s_end, uint16_t*& t, uint16_t* t_end) {
        return from_utf8(s, s_end, t, t_end);
    }
    static bool run(const uint8_t*& s, const uint8_t* s_end, uint32_t*& t, uint32_t* t_end) {
        return from_utf8(s, s_end, t, t_end);
    }
    static bool run(const uint16_t*& s, const uint16_t* s_end, uint8_t*& t, uint8_t* t_end) {
        return to_utf8(s, s_end, t, t_end);
    }
    static bool run(const uint16_t*& s, const uint16_t* s_end, uint32_t*& t, uint32_t* t_end) {
        return between_utf16_and_utf32(s, s_end, t, t_end);
    }
    static bool run(const uint32_t*& s, const uint32_t* s_end, uint16_t*& t, uint16_t* t_end) {
        return between_utf16_and_utf32(s, s_end, t, t_end);
    }
    static bool run(const uint32_t*& s, const uint32_t* s_end, uint8_t*& t, uint8_t* t_end) {
        return to_utf8(s, s_end, t, t_end);
    }
};

}  // namespace

namespace transcode_paths {

const converters& neon_converters() {
    static constexpr converters table = transcode_level::table_of<blocks>();
    return table;
}

}  // namespace transcode_paths
