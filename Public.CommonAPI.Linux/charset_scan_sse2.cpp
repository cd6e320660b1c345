// The sniffer's block scans with the x86-64 baseline, SSE2: a block is four 16-byte
// parts.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "charset_blocks.h"

namespace charset_scan {
namespace {

// Bits of a 16-byte part where the byte's top bit is set.
inline std::uint64_t top_bits(__m128i part) {
    return static_cast<unsigned>(_mm_movemask_epi8(part));
}

inline __m128i load(const unsigned char* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// The classes of a part of a block, its bits moved up by `shift` and kept where
// `keep` has them.
inline void add_part(Utf8Classes& block, const Utf8Classes& part, int shift,
                     std::uint64_t keep = ~std::uint64_t{0}) {
    block.high |= (part.high << shift) & keep;
    block.continuation |= (part.continuation << shift) & keep;
    block.from_e0 |= (part.from_e0 << shift) & keep;
    block.from_f0 |= (part.from_f0 << shift) & keep;
    block.refused |= (part.refused << shift) & keep;
}

inline void add_part(GbkClasses& block, const GbkClasses& part, int shift,
                     std::uint64_t keep = ~std::uint64_t{0}) {
    block.high |= (part.high << shift) & keep;
    block.byte_80 |= (part.byte_80 << shift) & keep;
    block.byte_ff |= (part.byte_ff << shift) & keep;
    block.low_trail |= (part.low_trail << shift) & keep;
}

// Signed compares: the high bytes are the negative ones and keep their order. A
// compare's result is kept only where the byte's own top bit is set, through the
// movemask of the two and-ed.
inline Utf8Classes utf8_part(__m128i part) {
    const __m128i from_c0 = _mm_cmpgt_epi8(part, _mm_set1_epi8(-65));
    const __m128i from_e0 = _mm_cmpgt_epi8(part, _mm_set1_epi8(-33));
    const __m128i from_f0 = _mm_cmpgt_epi8(part, _mm_set1_epi8(-17));
    const __m128i from_f8 = _mm_cmpgt_epi8(part, _mm_set1_epi8(-9));
    const __m128i refused = _mm_or_si128(_mm_andnot_si128(from_e0, from_c0), from_f8);
    return {top_bits(part), top_bits(_mm_cmplt_epi8(part, _mm_set1_epi8(-64))),
            top_bits(_mm_and_si128(from_e0, part)), top_bits(_mm_and_si128(from_f0, part)),
            top_bits(_mm_and_si128(refused, part))};
}

inline GbkClasses gbk_part(__m128i part) {
    const __m128i low_trail = _mm_andnot_si128(_mm_cmplt_epi8(part, _mm_set1_epi8(0x40)),
                                               _mm_cmplt_epi8(part, _mm_set1_epi8(0x7F)));
    return {top_bits(part), top_bits(_mm_cmpeq_epi8(part, _mm_set1_epi8(-128))),
            top_bits(_mm_cmpeq_epi8(part, _mm_set1_epi8(-1))), top_bits(low_trail)};
}

template <class Classes, class Part>
inline Classes classes(const unsigned char* bytes, Part part) {
    Classes block{};
    for (int i = 0; i < 4; ++i) add_part(block, part(load(bytes + 16 * i)), 16 * i);
    return block;
}

inline Utf8Classes utf8_classes(const unsigned char* bytes) {
    return classes<Utf8Classes>(bytes, utf8_part);
}

inline GbkClasses gbk_classes(const unsigned char* bytes) {
    return classes<GbkClasses>(bytes, gbk_part);
}

// The or of the four parts of a block has its top bits where any of them does.
inline __m128i or_of_block(const unsigned char* bytes) {
    return _mm_or_si128(_mm_or_si128(load(bytes), load(bytes + 16)),
                        _mm_or_si128(load(bytes + 32), load(bytes + 48)));
}

inline bool block_high(const unsigned char* bytes) {
    return _mm_movemask_epi8(or_of_block(bytes)) != 0;
}

inline bool group_high(const unsigned char* bytes) {
    const __m128i first = _mm_or_si128(or_of_block(bytes), or_of_block(bytes + kScanBlock));
    const __m128i second =
        _mm_or_si128(or_of_block(bytes + 2 * kScanBlock), or_of_block(bytes + 3 * kScanBlock));
    return _mm_movemask_epi8(_mm_or_si128(first, second)) != 0;
}

inline int skip_ascii(const unsigned char* bytes, int pos, int length) {
    return skip_ascii_blocks(bytes, pos, length, group_high, block_high);
}

// The classes of a short text as if it were padded with NULs, without reading past
// it: whole parts where they fit, and the rest from one part that ends where the text
// ends, its bits moved into place (a NUL has none). Copying the text into a padded
// block instead would make every load wait for the bytes stored in smaller pieces.
template <class Classes, class Part>
inline Classes short_classes(const unsigned char* bytes, int length, Part part) {
    Classes block{};
    const int whole = length / 16;
    for (int i = 0; i < whole; ++i) add_part(block, part(load(bytes + 16 * i)), 16 * i);
    if (length % 16 == 0) {
        return block;
    }
    if (whole > 0) {
        const std::uint64_t above_whole = ~std::uint64_t{0} << (16 * whole);
        add_part(block, part(load(bytes + length - 16)), length - 16, above_whole);
        return block;
    }
    unsigned char padded[16] = {};
    std::memcpy(padded, bytes, static_cast<std::size_t>(length));
    add_part(block, part(load(padded)), 0);
    return block;
}

}  // namespace

int sse2_utf8_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, utf8_classes, skip_ascii, utf8_next_two_blocks,
                      utf8_next_block, utf8_resume);
}

int sse2_gbk_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, gbk_classes, skip_ascii, gbk_next_two_blocks, gbk_next_block,
                      gbk_resume);
}

ShortVerdict sse2_utf8_short(const unsigned char* bytes, int length) {
    return utf8_whole_block(short_classes<Utf8Classes>(bytes, length, utf8_part));
}

bool sse2_gbk_short(const unsigned char* bytes, int length) {
    return gbk_whole_block(short_classes<GbkClasses>(bytes, length, gbk_part));
}

}  // namespace charset_scan
