// The kernels from UTF-8 to UTF-16 and to UTF-32 of the x86-64 levels: the
// plain characters of the sse2 level, the stretch of the avx512 level's blocks,
// and the sse4 and avx2 levels' blocks (utf8_blocks.h) with their tail.
//
// Internal linkage throughout, like the frame (utf_frame.h): each level's unit
// instantiates them with its own instructions.
#ifndef PUBLIC_COMMONAPI_LINUX_UTF8_KERNELS_H
#define PUBLIC_COMMONAPI_LINUX_UTF8_KERNELS_H

#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "block_support.h"
#include "simd_sse2.h"
#include "utf8_blocks.h"
#include "utf_frame.h"

namespace utf8_kernels {
namespace {

using namespace utf_frame;
using namespace block_support;

// Two- and three-byte sequences whose second byte may be any continuation byte
// (opening bytes C2-DF, E1-EC, EE-EF) need no range test beyond that of their
// continuation bytes; only E0, ED and the four-byte openings restrict it. Their
// values are at most 0xFFFF and never surrogates. They are decoded as UTF8Reader
// decodes: bytes summed with a shift of 6, the markers removed by one subtraction.
inline bool opens_plain_three_byte(uint8_t byte) {
    return byte >= 0xE1 && byte <= 0xEF && byte != 0xED;
}

inline uint32_t decode_three_byte(const uint8_t* source) {
    return (((uint32_t{source[0]} << 6) + source[1]) << 6) + source[2] - kMarkerSums[2];
}

// Decodes the plain two- or three-byte sequence at source (left bytes remain).
// Returns the sequence's length, or 0 to leave it to UTF8Reader.
inline unsigned read_plain_utf8(const uint8_t* source, std::size_t left, uint32_t& value) {
    const uint8_t first = source[0];
    if (opens_plain_three_byte(first) && left >= 3 && is_continuation(source[1]) &&
        is_continuation(source[2])) {
        value = decode_three_byte(source);
        return 3;
    }
    if (first >= 0xC2 && first <= 0xDF && left >= 2 && is_continuation(source[1])) {
        value = (uint32_t{first} << 6) + source[1] - kMarkerSums[1];
        return 2;
    }
    return 0;
}

inline void copy_ascii_blocks(const uint8_t*& source, const uint8_t* source_end, uint16_t*& target,
                              uint16_t* target_end) {
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t blocks = whole_blocks(source, source_end, target, target_end); blocks > 0;
         --blocks) {
        const __m128i bytes = load(source);
        if (_mm_movemask_epi8(bytes) != 0) return;
        store(target, _mm_unpacklo_epi8(bytes, zero));
        store(target + 8, _mm_unpackhi_epi8(bytes, zero));
        source += kBlock;
        target += kBlock;
    }
}

inline void copy_ascii_blocks(const uint8_t*& source, const uint8_t* source_end, uint32_t*& target,
                              uint32_t* target_end) {
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t blocks = whole_blocks(source, source_end, target, target_end); blocks > 0;
         --blocks) {
        const __m128i bytes = load(source);
        if (_mm_movemask_epi8(bytes) != 0) return;
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        store(target, _mm_unpacklo_epi16(low, zero));
        store(target + 4, _mm_unpackhi_epi16(low, zero));
        store(target + 8, _mm_unpacklo_epi16(high, zero));
        store(target + 12, _mm_unpackhi_epi16(high, zero));
        source += kBlock;
        target += kBlock;
    }
}

// Whole blocks of Chinese text: the five plain three-byte sequences in bytes 0-14
// of a 16-byte block of UTF-8 that a run of the wider levels holds per chunk.
constexpr std::size_t kPlainThreeByteRun = kRunCharacters;

inline bool is_plain_three_byte_run(const uint8_t* source) {
    return is_three_byte_run<simd::sse2>(simd::sse2::load(source));
}

// Converts blocks of five plain three-byte sequences while they last and room
// for them is left; returns false when the first block is not one.
template <typename Target>
inline bool convert_three_byte_run(const uint8_t*& from, const uint8_t* source_end, Target*& to,
                                   Target* target_end) {
    bool converted = false;
    // Within a run the blocks are tested one after another directly.
    while (units_left(from, source_end) >= kBlock &&
           units_left(to, target_end) >= kPlainThreeByteRun && is_plain_three_byte_run(from)) {
        for (std::size_t k = 0; k < kPlainThreeByteRun; ++k) {
            to[k] = static_cast<Target>(decode_three_byte(from + 3 * k));
        }
        from += kRunChunkBytes;
        to += kPlainThreeByteRun;
        converted = true;
    }
    return converted;
}

// The fast path of each direction, run before the general code looks at a
// character: it converts from source while every character is plain and fits
// into the room left, and stops, cursors on it, at the first that is not or does
// not. Returns true when it has converted the whole source.

// From UTF-8: ASCII and plain two- and three-byte sequences.
template <typename Target>
inline bool convert_plain(const uint8_t*& source, const uint8_t* source_end, Target*& target,
                          Target* target_end) {
    const uint8_t* from = source;
    Target* to = target;
    while (units_left(from, source_end) > 0 && units_left(to, target_end) > 0) {
        if (*from < 0x80) {
            copy_ascii_blocks(from, source_end, to, target_end);
            copy_ascii_units(from, source_end, to, target_end);
            continue;
        }
        const std::size_t left = units_left(from, source_end);
        // The next opening byte is looked at first, so that a lone Chinese
        // character among ASCII does not pay for the block test.
        if (left >= kBlock && opens_plain_three_byte(from[3]) &&
            convert_three_byte_run(from, source_end, to, target_end)) {
            continue;
        }
        uint32_t value = 0;
        const unsigned length = read_plain_utf8(from, left, value);
        if (length == 0) break;
        *to++ = static_cast<Target>(value);
        from += length;
    }
    source = from;
    target = to;
    return from == source_end;
}

// --- the stretch of the avx512 level's blocks ------------------------------------
//
// The avx512 level's blocks (avx512_blocks.h) convert the longest stretch at the
// start of a block that holds only whole, well-formed characters of one to three
// bytes; a four-byte character, an illegal or cut sequence ends it, and at a
// stretch of nothing the character goes to the frame.

// The bytes of a block of UTF-8 by kind, bit k standing for byte k.
struct utf8_kinds {
    uint64_t continuation;      // 80-BF
    uint64_t low_continuation;  // 80-9F
    uint64_t lead2;             // C2-DF
    uint64_t lead3;             // E0-EF
    uint64_t other;             // C0, C1, F0-FF: left to the frame
    uint64_t e0;                // E0, whose second byte must be at least A0
    uint64_t ed;                // ED, whose second byte must be at most 9F
};

// The stretch at the start of a block of `width` bytes that holds only whole,
// well-formed characters of one to three bytes: returns its length in bytes and
// sets starts to the bits of its characters' first bytes. The block starts on a
// character, as the frame's cursor always does. Inlined into each block so that the
// starts stay in a register: called, it costs short texts a tenth of their time.
inline __attribute__((always_inline)) unsigned plain_stretch(const utf8_kinds& kinds,
                                                             unsigned width, uint64_t& starts) {
    const uint64_t block = bits_below(width);
    // Continuation bytes belong exactly after each opening byte, as many as it
    // announces; E0 and ED narrow the range of their second byte.
    const uint64_t expected = (((kinds.lead2 | kinds.lead3) << 1) | (kinds.lead3 << 2)) & block;
    const uint64_t wrong_second = ((kinds.e0 << 1) & kinds.low_continuation) |
                                  ((kinds.ed << 1) & kinds.continuation & ~kinds.low_continuation);
    const uint64_t misplaced = (kinds.continuation ^ expected) | wrong_second;
    // A character whose bytes run past the block is left to the next block.
    const uint64_t cut =
        (kinds.lead3 & block & ~(block >> 2)) | (kinds.lead2 & block & ~(block >> 1));
    unsigned length = cut != 0 ? lowest_bit(cut) : width;
    const uint64_t first_bytes = ~kinds.continuation & block;
    length = length_before_faults(misplaced, kinds.other, first_bytes, length);
    starts = first_bytes & bits_below(length);
    return length;
}

// The fast path from UTF-8 at the sse4 and avx2 levels: blocks of V::kBytes (for a
// source of at least V::kLeastSource bytes), then of the narrower Narrow::kBytes, then, for the
// last bytes of the source, the plain characters one at a time, which a short text needs most.
// Returns true when it has converted the whole source, false at a character left to the frame (an
// ill-formed or cut one, or one without room).
template <typename V, typename Narrow, typename Target>
PCA_ALWAYS_INLINE bool convert_blocks(const uint8_t*& source, const uint8_t* source_end,
                                      Target*& target, Target* target_end) {
    if (units_left(source, source_end) >= V::kLeastSource &&
        !convert_whole_blocks<V>(source, source_end, target, target_end)) {
        return false;
    }
    if (!convert_whole_blocks<Narrow>(source, source_end, target, target_end)) return false;
    return convert_plain(source, source_end, target, target_end);
}

}  // namespace
}  // namespace utf8_kernels

#endif  // PUBLIC_COMMONAPI_LINUX_UTF8_KERNELS_H
