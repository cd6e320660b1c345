// The neon level: AArch64 Advanced SIMD, 16-byte registers. From UTF-8 the
// block kernel of the x86-64 sse4 and avx2 levels (utf8_blocks.h) over the neon
// vocabulary, 32 bytes at a time with register pairs and then 16; the other
// directions convert whole blocks of 16 units that need no more than a
// widening or a narrowing of each unit: ASCII towards UTF-8, and characters of
// the Basic Multilingual Plane other than surrogates between UTF-16 and UTF-32.

#include <algorithm>

#include "simd_neon.h"
#include "transcode_paths.h"
#include "utf8_blocks.h"

namespace {

using simd::neon;
using utf_frame::units_left;

template <typename Target>
PCA_ALWAYS_INLINE bool from_utf8(const uint8_t*& source, const uint8_t* source_end,
                                 Target*& target, Target* target_end) {
    if (units_left(source, source_end) >= simd::neon_pair::kLeastSource &&
        !utf8_kernels::convert_whole_blocks<simd::neon_pair>(source, source_end, target,
                                                              target_end)) {
        return false;
    }
    // Fewer than 16 bytes left go to the frame, one character at a time.
    return utf8_kernels::convert_whole_blocks<neon>(source, source_end, target, target_end) &&
           source == source_end;
}

constexpr std::size_t kUnitBlock = 16;

// Converts blocks of kUnitBlock units while the source and the room hold one and
// `block` (which reads kUnitBlock units at its source and writes as many at its
// target) takes it. Returns true when it has converted the whole source.
template <typename Source, typename Target, typename Block>
PCA_ALWAYS_INLINE bool convert_unit_blocks(const Source*& source, const Source* source_end,
                                           Target*& target, Target* target_end, Block block) {
    for (std::size_t blocks =
             std::min(units_left(source, source_end), units_left(target, target_end)) / kUnitBlock;
         blocks > 0 && block(source, target); --blocks) {
        source += kUnitBlock;
        target += kUnitBlock;
    }
    return source == source_end;
}

PCA_ALWAYS_INLINE bool ascii_block(const uint16_t* source, uint8_t* target) {
    const neon::reg first = neon::load(source);
    const neon::reg second = neon::load(source + 8);
    if (!neon::none_of(neon::or_(first, second), neon::splat16(0xFF80))) return false;
    neon::store(target, neon::pack_u16_to_u8(first, second));
    return true;
}

PCA_ALWAYS_INLINE bool ascii_block(const uint32_t* source, uint8_t* target) {
    const neon::reg units0 = neon::load(source);
    const neon::reg units1 = neon::load(source + 4);
    const neon::reg units2 = neon::load(source + 8);
    const neon::reg units3 = neon::load(source + 12);
    const neon::reg all = neon::or_(neon::or_(units0, units1), neon::or_(units2, units3));
    if (!neon::none_of(all, neon::splat32(0xFFFFFF80))) return false;
    // Every value is below 0x80, so no saturation changes it.
    neon::store(target, neon::pack_u16_to_u8(neon::pack_s32_to_s16(units0, units1),
                                             neon::pack_s32_to_s16(units2, units3)));
    return true;
}

// Lanes of all ones where a UTF-16 unit is a surrogate.
PCA_ALWAYS_INLINE neon::reg surrogates16(neon::reg units) {
    return neon::eq16(neon::and_(units, neon::splat16(0xF800)), neon::splat16(0xD800));
}

PCA_ALWAYS_INLINE bool bmp_block(const uint16_t* source, uint32_t* target) {
    const neon::reg first = neon::load(source);
    const neon::reg second = neon::load(source + 8);
    const neon::reg surrogates = neon::or_(surrogates16(first), surrogates16(second));
    if (!neon::none_of(surrogates, surrogates)) return false;
    neon::store(target, neon::widen16_32<0>(first));
    neon::store(target + 4, neon::widen16_32<1>(first));
    neon::store(target + 8, neon::widen16_32<0>(second));
    neon::store(target + 12, neon::widen16_32<1>(second));
    return true;
}

// Lanes of all ones where a value of UTF-32 at most 0xFFFF is a surrogate.
PCA_ALWAYS_INLINE neon::reg surrogates32(neon::reg values) {
    return neon::eq32(neon::and_(values, neon::splat32(0xFFFFF800)), neon::splat32(0xD800));
}

PCA_ALWAYS_INLINE bool bmp_block(const uint32_t* source, uint16_t* target) {
    const neon::reg values0 = neon::load(source);
    const neon::reg values1 = neon::load(source + 4);
    const neon::reg values2 = neon::load(source + 8);
    const neon::reg values3 = neon::load(source + 12);
    const neon::reg all = neon::or_(neon::or_(values0, values1), neon::or_(values2, values3));
    const neon::reg surrogates = neon::or_(neon::or_(surrogates32(values0), surrogates32(values1)),
                                           neon::or_(surrogates32(values2), surrogates32(values3)));
    if (!neon::none_of(all, neon::splat32(0xFFFF0000)) || !neon::none_of(surrogates, surrogates)) {
        return false;
    }
    // Every value is at most 0xFFFF, so no saturation changes it.
    neon::store(target, neon::pack_u32_to_u16(values0, values1));
    neon::store(target + 8, neon::pack_u32_to_u16(values2, values3));
    return true;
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
        return convert_unit_blocks(s, s_end, t, t_end, [](const uint16_t* from, uint8_t* to) {
            return ascii_block(from, to);
        });
    }
    static bool run(const uint16_t*& s, const uint16_t* s_end, uint32_t*& t, uint32_t* t_end) {
        return convert_unit_blocks(s, s_end, t, t_end, [](const uint16_t* from, uint32_t* to) {
            return bmp_block(from, to);
        });
    }
    static bool run(const uint32_t*& s, const uint32_t* s_end, uint16_t*& t, uint16_t* t_end) {
        return convert_unit_blocks(s, s_end, t, t_end, [](const uint32_t* from, uint16_t* to) {
            return bmp_block(from, to);
        });
    }
    static bool run(const uint32_t*& s, const uint32_t* s_end, uint8_t*& t, uint8_t* t_end) {
        return convert_unit_blocks(s, s_end, t, t_end, [](const uint32_t* from, uint8_t* to) {
            return ascii_block(from, to);
        });
    }
};

}  // namespace

namespace transcode_paths {

const converters& neon_converters() {
    using level = utf_frame::frame_converters<blocks>;
    static constexpr converters table = {level::utf32_to_utf16, level::utf16_to_utf32,
                                         level::utf16_to_utf8,  level::utf8_to_utf16,
                                         level::utf32_to_utf8,  level::utf8_to_utf32};
    return table;
}

}  // namespace transcode_paths
