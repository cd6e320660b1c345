// Charset sniffing of 8-bit text (UTF-8 or GBK) and conversion between the two.
//
// Header only, and everything here has internal linkage: each unit that includes
// it compiles its own copy and nothing of it is exported. The functions are
// `inline` inside an unnamed namespace so that a unit using only some of them
// compiles without unused-function warnings.
#ifndef PUBLIC_COMMONAPI_LINUX_CODING_CONV_H
#define PUBLIC_COMMONAPI_LINUX_CODING_CONV_H

#include <algorithm>
#include <array>
#include <boost/locale/encoding.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace coding_conv_ns {
namespace {

enum CodingType { CODING_GBK = 0, CODING_UTF8 = 1, CODING_OTHER = 2 };

// The other side of every conversion is UTF-8.
constexpr const char* kGbkCharset = "GBK";

// Number of leading one-bits of byte, counted from the most significant bit.
inline int preNUm(unsigned char byte) {
    int count = 0;
    while (count < 8 && (byte & (0x80u >> count)) != 0) {
        ++count;
    }
    return count;
}

// One character of the UTF-8 scan at pos, a character boundary: moves pos past it,
// or returns false where the scan fails. Deliberately loose: sequences need three
// or more leading one-bits (two-byte forms are refused, so GBK pairs such as C3 A9
// stay GBK), and only the presence of continuation bytes is checked, never the
// value.
inline bool utf8_step(const unsigned char* bytes, int length, int& pos) {
    const unsigned char lead = bytes[pos];
    if (lead < 0x80) {
        ++pos;
        return true;
    }
    const int n = preNUm(lead);
    if (n < 3) {
        return false;
    }
    // A sequence cut short by the end of the counted bytes fails before any byte
    // past them is read, whatever follows (for a C string, the NUL).
    if (n > length - pos) {
        return false;
    }
    for (int k = 1; k < n; ++k) {
        if ((bytes[pos + k] & 0xC0u) != 0x80u) {
            return false;
        }
    }
    pos += n;
    return true;
}

// One character of the GBK scan at pos: a byte below 0x80 alone, or a lead
// 0x81-0xFE with a trail 0x40-0xFE other than 0x7F.
inline bool gbk_step(const unsigned char* bytes, int length, int& pos) {
    const unsigned char lead = bytes[pos];
    if (lead < 0x80) {
        ++pos;
        return true;
    }
    if (lead == 0x80 || lead == 0xFF || pos + 1 >= length) {
        return false;
    }
    const unsigned char trail = bytes[pos + 1];
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) {
        return false;
    }
    pos += 2;
    return true;
}

// Both scans skip whole blocks of 64 bytes where bit masks of the block (bit i for
// byte i) show that the byte-by-byte scan would pass through them. A block is read
// only when all of its 64 bytes lie within the counted length. A run of blocks starts
// at a character boundary, and a character that runs past one block is carried into
// the next, so the blocks follow one another without a gap. Where the masks show
// anything unusual the run stops at the last boundary that it is sure of, and the
// byte-by-byte scan, which alone decides failures, takes over from there: the fast
// path can only ever skip what the plain scan would have passed.
constexpr int kScanBlock = 64;

inline bool is_ascii_word(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return (word & 0x8080808080808080u) == 0;
}

// Where a run of blocks stands: the offset of the next block, and the continuation
// or trail bytes that the characters of the previous block call for at the start of
// the next (bit i for byte i).
struct BlockRun {
    int pos = 0;
    std::uint64_t carry = 0;
};

// Byte classes of one block for the UTF-8 scan.
struct Utf8Classes {
    std::uint64_t high;          // 0x80 and above
    std::uint64_t continuation;  // 0x80 to 0xBF
    std::uint64_t from_e0;       // openings of three bytes or more
    std::uint64_t from_f0;       // openings of four bytes or more
    std::uint64_t refused;       // two-byte openings 0xC0 to 0xDF, and 0xF8 and above
};

// The continuation bytes that a block's openings call for, with the carry.
inline std::uint64_t utf8_wanted(const Utf8Classes& block, std::uint64_t carry) {
    return carry | (block.from_e0 << 1) | (block.from_e0 << 2) | (block.from_f0 << 3);
}

inline std::uint64_t utf8_carry_out(const Utf8Classes& block) {
    return (block.from_e0 >> 63) | (block.from_e0 >> 62) | (block.from_f0 >> 61);
}

// A block passes when no two-byte form stands in it and its continuation bytes are
// exactly those that its three- and four-byte openings, and the carry, call for; the
// rarer forms of five or more bytes are left to the byte scan. The carry out of a
// block depends on its own bytes alone, so blocks do not wait for one another.
inline bool utf8_next_block(const Utf8Classes& block, BlockRun& run) {
    if (block.high == 0 && run.carry == 0) {
        run.pos += kScanBlock;
        return true;
    }
    if (((utf8_wanted(block, run.carry) ^ block.continuation) | block.refused) != 0) {
        return false;
    }
    run.carry = utf8_carry_out(block);
    run.pos += kScanBlock;
    return true;
}

// Two blocks at once, with one test for both.
inline bool utf8_next_two_blocks(const Utf8Classes& first, const Utf8Classes& second,
                                 BlockRun& run) {
    if ((first.high | second.high) == 0 && run.carry == 0) {
        run.pos += 2 * kScanBlock;
        return true;
    }
    const std::uint64_t mismatch =
        (utf8_wanted(first, run.carry) ^ first.continuation) | first.refused |
        (utf8_wanted(second, utf8_carry_out(first)) ^ second.continuation) | second.refused;
    if (mismatch != 0) {
        return false;
    }
    run.carry = utf8_carry_out(second);
    run.pos += 2 * kScanBlock;
    return true;
}

// Where the byte scan goes on once a run of blocks stops: the opening byte of a
// sequence that runs on past the last block passed, else the end of that block.
inline int utf8_resume(const unsigned char* bytes, const BlockRun& run) {
    int resume = run.pos;
    if (run.carry != 0) {
        do {
            --resume;
        } while ((bytes[resume] & 0xC0u) == 0x80u);
    }
    return resume;
}

// Byte classes of one block for the GBK scan.
struct GbkClasses {
    std::uint64_t high;  // 0x80 and above
    std::uint64_t byte_80;
    std::uint64_t byte_ff;
    std::uint64_t low_trail;  // 0x40 to 0x7E
};

// The lead bytes among the high bytes of a block that starts at a character boundary.
// Every run of high bytes starts at a character boundary (the byte before it is a
// single byte or a trail), so the leads are the bytes at even offsets within each
// run, and the byte after a run of odd length is the trail of its last lead.
inline std::uint64_t gbk_leads(std::uint64_t high) {
    constexpr std::uint64_t kEvenBits = 0x5555555555555555u;
    const std::uint64_t run_starts = high & ~(high << 1);
    // Adding a run's start bit clears the whole run, so this keeps exactly the runs
    // that start at an even offset.
    const std::uint64_t even_runs = high & ~(high + (run_starts & kEvenBits));
    return (even_runs & kEvenBits) | (high & ~even_runs & ~kEvenBits);
}

// A carry makes the first byte of the block the trail of the previous block's last
// lead. The leads are worked out both ways and the carry only picks one, so that a
// block does not wait for the whole work of the one before. Returns the bytes that
// break the rules (0 when none) and moves the carry on.
inline std::uint64_t gbk_block_faults(const GbkClasses& block, std::uint64_t& carry) {
    const std::uint64_t leads_at_start = gbk_leads(block.high);
    const std::uint64_t leads_after_trail = gbk_leads(block.high & ~std::uint64_t{1});
    const std::uint64_t leads = carry != 0 ? leads_after_trail : leads_at_start;
    const std::uint64_t trails = (leads << 1) | carry;
    carry = leads >> 63;
    return (leads & (block.byte_ff | block.byte_80)) | (trails & block.byte_ff) |
           (trails & ~block.high & ~block.low_trail);
}

inline bool gbk_next_block(const GbkClasses& block, BlockRun& run) {
    if (block.high == 0 && run.carry == 0) {
        run.pos += kScanBlock;
        return true;
    }
    std::uint64_t carry = run.carry;
    if (gbk_block_faults(block, carry) != 0) {
        return false;
    }
    run.carry = carry;
    run.pos += kScanBlock;
    return true;
}

inline bool gbk_next_two_blocks(const GbkClasses& first, const GbkClasses& second, BlockRun& run) {
    if ((first.high | second.high) == 0 && run.carry == 0) {
        run.pos += 2 * kScanBlock;
        return true;
    }
    std::uint64_t carry = run.carry;
    const std::uint64_t faults = gbk_block_faults(first, carry);
    if ((faults | gbk_block_faults(second, carry)) != 0) {
        return false;
    }
    run.carry = carry;
    run.pos += 2 * kScanBlock;
    return true;
}

// With a carry, the lead at the end of the last block passed.
inline int gbk_resume(const unsigned char*, const BlockRun& run) {
    return run.pos - static_cast<int>(run.carry);
}

// A run of blocks over the first `length` bytes, from a character boundary: returns
// the boundary that the byte scan may go on from (0 when the first block is unusual).
using BlockScan = int (*)(const unsigned char* bytes, int length);

// One way of classifying the bytes of a block: the baseline SSE2 or a wider set of
// instructions, compiled for it alone and used only where the CPU has it.
//
// A text shorter than a block (file names, log lines) is tried as one block padded
// with NULs first. A NUL continues no sequence and is no trail, so a sequence or pair
// cut short by the end of the text fails there as it does in the byte scan: a padded
// block that passes means a text that passes, and only a text whose block does not
// pass is left to the byte scan. A two-byte opening (0xC0 to 0xDF) anywhere fails the
// UTF-8 scan outright: the scan either stops before it, or meets it as an opening,
// or where a continuation byte has to stand.
enum ShortVerdict { kShortFails = 0, kShortPasses = 1, kShortUnknown = 2 };
using ShortScan = bool (*)(const unsigned char* bytes, int length);
using Utf8ShortScan = ShortVerdict (*)(const unsigned char* bytes, int length);

struct ScanPath {
    const char* name;
    bool (*supported)();
    BlockScan utf8_blocks;
    BlockScan gbk_blocks;
    Utf8ShortScan utf8_short;
    ShortScan gbk_short;
};

inline ShortVerdict utf8_whole_block(const Utf8Classes& block) {
    BlockRun run;
    if (utf8_next_block(block, run) && run.carry == 0) {
        return kShortPasses;
    }
    // The refused bytes below 0xE0 are the two-byte openings.
    return (block.refused & ~block.from_e0) != 0 ? kShortFails : kShortUnknown;
}

inline bool gbk_whole_block(const GbkClasses& block) {
    BlockRun run;
    return gbk_next_block(block, run) && run.carry == 0;
}

// The loop of every path over a run of blocks, two at a time while it can; inlined
// into each path's function, which gives it its instructions.
template <class Classify, class TwoBlocks, class OneBlock, class Resume>
__attribute__((always_inline)) inline int run_blocks(const unsigned char* bytes, int length,
                                                     Classify classify, TwoBlocks two_blocks,
                                                     OneBlock one_block, Resume resume) {
    BlockRun run;
    while (length - run.pos >= 2 * kScanBlock &&
           two_blocks(classify(bytes + run.pos), classify(bytes + run.pos + kScanBlock), run)) {
    }
    while (length - run.pos >= kScanBlock && one_block(classify(bytes + run.pos), run)) {
    }
    return resume(bytes, run);
}

#if defined(__x86_64__) && defined(__GNUC__)

// Bits of a 16-byte part where the byte's top bit is set.
inline std::uint64_t sse2_top_bits(__m128i part) {
    return static_cast<unsigned>(_mm_movemask_epi8(part));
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
inline Utf8Classes sse2_utf8_part(__m128i part) {
    const __m128i from_c0 = _mm_cmpgt_epi8(part, _mm_set1_epi8(-65));
    const __m128i from_e0 = _mm_cmpgt_epi8(part, _mm_set1_epi8(-33));
    const __m128i from_f0 = _mm_cmpgt_epi8(part, _mm_set1_epi8(-17));
    const __m128i from_f8 = _mm_cmpgt_epi8(part, _mm_set1_epi8(-9));
    const __m128i refused = _mm_or_si128(_mm_andnot_si128(from_e0, from_c0), from_f8);
    return {sse2_top_bits(part), sse2_top_bits(_mm_cmplt_epi8(part, _mm_set1_epi8(-64))),
            sse2_top_bits(_mm_and_si128(from_e0, part)),
            sse2_top_bits(_mm_and_si128(from_f0, part)),
            sse2_top_bits(_mm_and_si128(refused, part))};
}

inline GbkClasses sse2_gbk_part(__m128i part) {
    const __m128i low_trail = _mm_andnot_si128(_mm_cmplt_epi8(part, _mm_set1_epi8(0x40)),
                                               _mm_cmplt_epi8(part, _mm_set1_epi8(0x7F)));
    return {sse2_top_bits(part), sse2_top_bits(_mm_cmpeq_epi8(part, _mm_set1_epi8(-128))),
            sse2_top_bits(_mm_cmpeq_epi8(part, _mm_set1_epi8(-1))), sse2_top_bits(low_trail)};
}

inline __m128i sse2_load(const unsigned char* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

template <class Classes, class Part>
inline Classes sse2_classes(const unsigned char* bytes, Part part) {
    Classes block{};
    for (int i = 0; i < 4; ++i) add_part(block, part(sse2_load(bytes + 16 * i)), 16 * i);
    return block;
}

inline Utf8Classes sse2_utf8_classes(const unsigned char* bytes) {
    return sse2_classes<Utf8Classes>(bytes, sse2_utf8_part);
}

inline GbkClasses sse2_gbk_classes(const unsigned char* bytes) {
    return sse2_classes<GbkClasses>(bytes, sse2_gbk_part);
}

// The classes of a short text as if it were padded with NULs, without reading past
// it: whole parts where they fit, and the rest from one part that ends where the text
// ends, its bits moved into place (a NUL has none). Copying the text into a padded
// block instead would make every load wait for the bytes stored in smaller pieces.
template <class Classes, class Part>
inline Classes sse2_short_classes(const unsigned char* bytes, int length, Part part) {
    Classes block{};
    const int whole = length / 16;
    for (int i = 0; i < whole; ++i) add_part(block, part(sse2_load(bytes + 16 * i)), 16 * i);
    if (length % 16 == 0) {
        return block;
    }
    if (whole > 0) {
        const std::uint64_t above_whole = ~std::uint64_t{0} << (16 * whole);
        add_part(block, part(sse2_load(bytes + length - 16)), length - 16, above_whole);
        return block;
    }
    unsigned char padded[16] = {};
    std::memcpy(padded, bytes, static_cast<std::size_t>(length));
    add_part(block, part(sse2_load(padded)), 0);
    return block;
}

inline int sse2_utf8_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, sse2_utf8_classes, utf8_next_two_blocks, utf8_next_block,
                      utf8_resume);
}

inline int sse2_gbk_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, sse2_gbk_classes, gbk_next_two_blocks, gbk_next_block,
                      gbk_resume);
}

inline ShortVerdict sse2_utf8_short(const unsigned char* bytes, int length) {
    return utf8_whole_block(sse2_short_classes<Utf8Classes>(bytes, length, sse2_utf8_part));
}

inline bool sse2_gbk_short(const unsigned char* bytes, int length) {
    return gbk_whole_block(sse2_short_classes<GbkClasses>(bytes, length, sse2_gbk_part));
}

inline bool sse2_supported() { return true; }

// The wide paths, compiled for their instructions alone; the rest of the library
// keeps the baseline.
#define PCA_TARGET_AVX2 __attribute__((target("avx2")))
#define PCA_TARGET_AVX512 __attribute__((target("avx512f,avx512bw")))

PCA_TARGET_AVX2 inline std::uint64_t avx2_top_bits(__m256i part) {
    return static_cast<unsigned>(_mm256_movemask_epi8(part));
}

PCA_TARGET_AVX2 inline Utf8Classes avx2_utf8_classes(const unsigned char* bytes) {
    Utf8Classes block{};
    for (int i = 0; i < 2; ++i) {
        const __m256i part = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * i));
        const int shift = 32 * i;
        const __m256i from_c0 = _mm256_cmpgt_epi8(part, _mm256_set1_epi8(-65));
        const __m256i from_e0 = _mm256_cmpgt_epi8(part, _mm256_set1_epi8(-33));
        const __m256i from_f0 = _mm256_cmpgt_epi8(part, _mm256_set1_epi8(-17));
        const __m256i from_f8 = _mm256_cmpgt_epi8(part, _mm256_set1_epi8(-9));
        const __m256i refused = _mm256_or_si256(_mm256_andnot_si256(from_e0, from_c0), from_f8);
        block.high |= avx2_top_bits(part) << shift;
        block.continuation |= avx2_top_bits(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), part))
                              << shift;
        block.from_e0 |= avx2_top_bits(_mm256_and_si256(from_e0, part)) << shift;
        block.from_f0 |= avx2_top_bits(_mm256_and_si256(from_f0, part)) << shift;
        block.refused |= avx2_top_bits(_mm256_and_si256(refused, part)) << shift;
    }
    return block;
}

PCA_TARGET_AVX2 inline GbkClasses avx2_gbk_classes(const unsigned char* bytes) {
    GbkClasses block{};
    for (int i = 0; i < 2; ++i) {
        const __m256i part = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * i));
        const int shift = 32 * i;
        const __m256i low_trail =
            _mm256_andnot_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x40), part),
                                _mm256_cmpgt_epi8(_mm256_set1_epi8(0x7F), part));
        block.high |= avx2_top_bits(part) << shift;
        block.byte_80 |= avx2_top_bits(_mm256_cmpeq_epi8(part, _mm256_set1_epi8(-128))) << shift;
        block.byte_ff |= avx2_top_bits(_mm256_cmpeq_epi8(part, _mm256_set1_epi8(-1))) << shift;
        block.low_trail |= avx2_top_bits(low_trail) << shift;
    }
    return block;
}

PCA_TARGET_AVX2 inline int avx2_utf8_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, avx2_utf8_classes, utf8_next_two_blocks, utf8_next_block,
                      utf8_resume);
}

PCA_TARGET_AVX2 inline int avx2_gbk_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, avx2_gbk_classes, gbk_next_two_blocks, gbk_next_block,
                      gbk_resume);
}

inline bool avx2_supported() { return __builtin_cpu_supports("avx2") != 0; }

// AVX-512 compares give the 64 bits of a block directly, unsigned where that helps.
PCA_TARGET_AVX512 inline Utf8Classes avx512_utf8_classes(__m512i block) {
    // 0xC0 to 0xDF: the byte less 0xC0 is below 0x20.
    const __m512i from_c0 = _mm512_sub_epi8(block, _mm512_set1_epi8(static_cast<char>(0xC0)));
    const __mmask64 refused =
        _mm512_cmplt_epu8_mask(from_c0, _mm512_set1_epi8(0x20)) |
        _mm512_cmpge_epu8_mask(block, _mm512_set1_epi8(static_cast<char>(0xF8)));
    return {_mm512_movepi8_mask(block),
            _mm512_cmplt_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(0xC0))),
            _mm512_cmpge_epu8_mask(block, _mm512_set1_epi8(static_cast<char>(0xE0))),
            _mm512_cmpge_epu8_mask(block, _mm512_set1_epi8(static_cast<char>(0xF0))), refused};
}

PCA_TARGET_AVX512 inline GbkClasses avx512_gbk_classes(__m512i block) {
    // 0x40 to 0x7E: the byte less 0x40 is below 0x3F.
    const __m512i from_40 = _mm512_sub_epi8(block, _mm512_set1_epi8(0x40));
    return {_mm512_movepi8_mask(block),
            _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(0x80))),
            _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(0xFF))),
            _mm512_cmplt_epu8_mask(from_40, _mm512_set1_epi8(0x3F))};
}

PCA_TARGET_AVX512 inline Utf8Classes avx512_utf8_load(const unsigned char* bytes) {
    return avx512_utf8_classes(_mm512_loadu_si512(bytes));
}

PCA_TARGET_AVX512 inline int avx512_utf8_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, avx512_utf8_load, utf8_next_two_blocks, utf8_next_block,
                      utf8_resume);
}

// A masked load reads the bytes of a short text alone and gives NULs for the rest.
PCA_TARGET_AVX512 inline __m512i avx512_short_block(const unsigned char* bytes, int length) {
    return _mm512_maskz_loadu_epi8((std::uint64_t{1} << length) - 1, bytes);
}

PCA_TARGET_AVX512 inline ShortVerdict avx512_utf8_short(const unsigned char* bytes, int length) {
    return utf8_whole_block(avx512_utf8_classes(avx512_short_block(bytes, length)));
}

PCA_TARGET_AVX512 inline bool avx512_gbk_short(const unsigned char* bytes, int length) {
    return gbk_whole_block(avx512_gbk_classes(avx512_short_block(bytes, length)));
}

inline bool avx512_supported() {
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
}

#undef PCA_TARGET_AVX2
#undef PCA_TARGET_AVX512

// Every compiled path, the baseline first and the widest last.
constexpr ScanPath kScanPaths[] = {
    {"sse2", sse2_supported, sse2_utf8_blocks, sse2_gbk_blocks, sse2_utf8_short, sse2_gbk_short},
    // A short text takes at most four 16-byte parts, so AVX2 gains nothing there.
    {"avx2", avx2_supported, avx2_utf8_blocks, avx2_gbk_blocks, sse2_utf8_short, sse2_gbk_short},
    // The GBK blocks take the AVX2 scan: with AVX-512 the compiler keeps the masks in
    // mask registers, and the lead arithmetic of long runs then runs slower.
    {"avx512", avx512_supported, avx512_utf8_blocks, avx2_gbk_blocks, avx512_utf8_short,
     avx512_gbk_short},
};

#else

// Elsewhere the byte scan alone, under the name of the plain level.
inline int no_blocks(const unsigned char*, int) { return 0; }
inline ShortVerdict no_utf8_short(const unsigned char*, int) { return kShortUnknown; }
inline bool no_short(const unsigned char*, int) { return false; }
inline bool always_supported() { return true; }

constexpr ScanPath kScanPaths[] = {
    {"scalar", always_supported, no_blocks, no_blocks, no_utf8_short, no_short}};

#endif

// The widest path that the CPU has, chosen once, at the first sniff.
inline const ScanPath& chosen_scan_path() {
    static const ScanPath& chosen = *[] {
#if defined(__x86_64__) && defined(__GNUC__)
        __builtin_cpu_init();
#endif
        const ScanPath* widest = &kScanPaths[0];
        for (const ScanPath& path : kScanPaths) {
            if (path.supported()) widest = &path;
        }
        return widest;
    }();
    return chosen;
}

// The scan loop shared by both charsets: runs of whole blocks where the masks allow,
// eight ASCII bytes at a time in the tail, else one character at a time.
template <class Step>
inline bool scan(const char* text, int length, BlockScan blocks, Step step) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int pos = 0;
    while (pos < length) {
        if (length - pos >= kScanBlock) {
            const int skip = blocks(bytes + pos, length - pos);
            if (skip > 0) {
                pos += skip;
                continue;
            }
            for (const int block_end = pos + kScanBlock; pos < block_end;) {
                if (!step(bytes, length, pos)) {
                    return false;
                }
            }
            continue;
        }
        if (length - pos >= 8 && is_ascii_word(bytes + pos)) {
            pos += 8;
            continue;
        }
        if (!step(bytes, length, pos)) {
            return false;
        }
    }
    return true;
}

inline bool isUtf8_on(const ScanPath& path, const char* text, int length) {
    return scan(text, length, path.utf8_blocks, utf8_step);
}

inline bool isGBK_on(const ScanPath& path, const char* text, int length) {
    return scan(text, length, path.gbk_blocks, gbk_step);
}

// The UTF-8 scan over the first `length` bytes.
inline bool isUtf8(const char* text, int length) {
    return isUtf8_on(chosen_scan_path(), text, length);
}

// The GBK scan: single bytes below 0x80 and lead + trail pairs, taken from the first
// byte on.
inline bool isGBK(const char* text, int length) {
    return isGBK_on(chosen_scan_path(), text, length);
}

// A short text is tried as one padded block first; the byte scan decides the rest.
inline int short_coding(const ScanPath& path, const char* text, int length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const ShortVerdict utf8 = path.utf8_short(bytes, length);
    if (utf8 == kShortPasses || (utf8 == kShortUnknown && isUtf8_on(path, text, length))) {
        return CODING_UTF8;
    }
    if (path.gbk_short(bytes, length) || isGBK_on(path, text, length)) {
        return CODING_GBK;
    }
    return CODING_OTHER;
}

// GetCoding on a given path, so that tests can run every path the CPU has.
inline int GetCoding_on(const ScanPath& path, const char* text, int length) {
    if (length <= 0) {
        return CODING_UTF8;
    }
    if (length < kScanBlock) {
        return short_coding(path, text, length);
    }
    if (isUtf8_on(path, text, length)) {
        return CODING_UTF8;
    }
    if (isGBK_on(path, text, length)) {
        return CODING_GBK;
    }
    return CODING_OTHER;
}

// Sniffs the first `length` bytes of text; a length of 0 or less reads nothing.
inline int GetCoding(const char* text, int length) {
    return GetCoding_on(chosen_scan_path(), text, length);
}

// Sniffing takes a signed 32-bit count; a longer text is sniffed by its first
// INT_MAX bytes (the scans only ever see what they are told to).
inline int sniff_length(std::size_t length) {
    constexpr std::size_t kMax = 0x7FFFFFFF;
    return static_cast<int>(length < kMax ? length : kMax);
}

// Boost.Locale converts through glibc's iconv in 64-byte output chunks, and glibc's
// GBK converter redoes the work of its whole pending input whenever that output
// fills, so one call over a long text costs time quadratic in its length. Handing the
// converter pieces of a few hundred bytes keeps that pending input short; measured on
// log lines and on one-line Chinese, in both directions, windows of 192 to 256 bytes
// run fastest, 10 % ahead of 384 and twice as fast as 1536, while windows below 64
// bytes lose more to opening a converter per piece.
constexpr std::size_t kConversionPiece = 256;

// How many windows a proved piece may span (see convert_gbk_lead_run).
constexpr std::size_t kProvedPieceFactor = 4;

// Whether a piece may end just before `at` (a byte within the text, after the first):
// whether one converter over the whole text stands there at a character boundary with
// nothing pending, whatever the bytes around. With the skip method an invalid
// sequence loses one byte and the converter goes on with the next, so:
// - In UTF-8 every byte that is not a continuation byte starts a character, and no
//   character goes on past an ASCII byte. A sequence cut short by the cut fails in
//   the piece as it fails in the whole text, by the loss of its first byte, and its
//   continuation bytes are lost one by one in either.
// - In GBK a byte that is no lead (below 0x81, or 0xFF) is either the trail of the
//   pair before it, or a character of its own, or lost, and in each case the next
//   byte starts afresh; and a byte that is no trail (below 0x40, 0x7F, 0xFF) is never
//   taken with the byte before it.
inline bool is_continuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }
inline bool is_gbk_lead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
inline bool is_gbk_trail(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

inline bool utf8_cut_before(const char* at) {
    const auto before = static_cast<unsigned char>(at[-1]);
    return before < 0x80 || !is_continuation(static_cast<unsigned char>(at[0]));
}

inline bool gbk_cut_before(const char* at) {
    return !is_gbk_lead(static_cast<unsigned char>(at[-1])) ||
           !is_gbk_trail(static_cast<unsigned char>(at[0]));
}

using CutRule = bool (*)(const char* at);

// The end of the piece that starts at begin: the rest of the text when it fits the
// window, else the last allowed cut within the window; nullptr when the window holds
// none.
inline const char* cut_within(const char* begin, const char* end, std::size_t window,
                              CutRule cut_before) {
    if (static_cast<std::size_t>(end - begin) <= window) {
        return end;
    }
    for (const char* at = begin + window; at > begin; --at) {
        if (cut_before(at)) {
            return at;
        }
    }
    return nullptr;
}

// As cut_within, but where the window holds no cut, the first one beyond it (or the
// end of the text).
inline const char* piece_end(const char* begin, const char* end, std::size_t window,
                             CutRule cut_before) {
    if (const char* const cut = cut_within(begin, end, window, cut_before)) {
        return cut;
    }
    for (const char* at = begin + window + 1; at < end; ++at) {
        if (cut_before(at)) {
            return at;
        }
    }
    return end;
}

// Converts [begin, end) from or to the charset.
using PieceConverter = std::string (*)(const char* begin, const char* end,
                                       const std::string& charset);

// convert over the pieces of [text, text + length), results joined. The empty text
// is one call all the same, so it fails exactly as one call would; the first piece
// opens the first converter, so an unknown charset fails there, before anything is
// converted. (Plain functions rather than templates over lambdas: a unit that
// includes this header without converting then emits nothing that needs
// Boost.Locale at link time, even unoptimised.)
inline std::string convert_in_pieces(const char* text, std::size_t length, std::size_t window,
                                     PieceConverter convert, const std::string& charset,
                                     CutRule cut_before) {
    const char* const end = text + length;
    const char* cut = piece_end(text, end, window, cut_before);
    std::string result = convert(text, cut, charset);
    while (cut != end) {
        const char* const next = piece_end(cut, end, window, cut_before);
        result += convert(cut, next, charset);
        cut = next;
    }
    return result;
}

// ASCII runs are taken out of the conversions. An ASCII byte converts to itself in
// both directions, and the converter's cost grows with the bytes it is handed, so a
// piece is converted with each run of two or more ASCII bytes that starts at an
// allowed cut replaced by one NUL, and the runs are put back where the NULs come out.
// Every byte of such a run is a cut, and so is the byte after it (one after an ASCII
// byte): the converter stands at a boundary before and after each run, and before
// and after a NUL, which continues no sequence and is no trail. So the stretches
// between the runs convert the same beside a NUL as beside their run, and the NULs
// come out as NULs; a piece whose result holds any other NUL (only a stretch holding
// a NUL of its own can give one) is converted again as it stands. A spliced piece
// ends after a run, and its window counts the bytes handed to the converter, so that
// a piece of log text spans more of the text.
constexpr std::size_t kShortestSplicedRun = 2;
constexpr std::size_t kMostSplicedRuns = 64;

inline bool is_ascii(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

// The first byte from at that is not (ascii) or is (!ascii) an ASCII byte, or end:
// sixteen bytes at a time where the baseline has them, as runs of either are short.
inline const char* skip_bytes(const char* at, const char* end, bool ascii) {
#if defined(__x86_64__) && defined(__GNUC__)
    const unsigned flip = ascii ? 0u : 0xFFFFu;
    while (end - at >= 16) {
        const auto high = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))));
        if (const unsigned stop = high ^ flip; stop != 0) return at + __builtin_ctz(stop);
        at += 16;
    }
#endif
    while (at != end && is_ascii(*at) == ascii) ++at;
    return at;
}

// The runs taken out of a piece and the bytes handed to the converter in their place.
struct SplicedPiece {
    // Left uninitialised: only the first run_count are ever read.
    struct Run {
        const char* begin;
        const char* end;
    };
    std::array<Run, kMostSplicedRuns> runs;
    std::size_t run_count = 0;
    const char* end = nullptr;
    std::string handed;
};

// Gathers the piece that starts at begin, an allowed cut, while the bytes handed stay
// within about `window`. Returns false when the window holds no run, and the piece is
// left to the plain cuts.
inline bool gather_spliced(const char* begin, const char* end, std::size_t window,
                           CutRule cut_before, SplicedPiece& piece) {
    piece.run_count = 0;
    piece.handed.clear();
    const char* at = begin;  // where the stretch after the last run starts
    const char* scan = begin;
    while (piece.handed.size() < window && piece.run_count < kMostSplicedRuns && at != end) {
        const std::size_t reach = window - piece.handed.size();
        const char* const limit = at + std::min(static_cast<std::size_t>(end - at), reach);
        const char* const run_begin = scan >= limit ? limit : skip_bytes(scan, limit, false);
        if (run_begin == limit) {
            if (limit == end) {
                // The text ends within the window.
                piece.handed.append(at, end);
                at = end;
            }
            break;
        }
        const char* const run_end = skip_bytes(run_begin, end, true);
        // In GBK the first byte may be the trail of the byte before it.
        const char* const start =
            run_begin == begin || cut_before(run_begin) ? run_begin : run_begin + 1;
        scan = run_end;
        if (run_end - start < static_cast<std::ptrdiff_t>(kShortestSplicedRun)) continue;
        piece.handed.append(at, start);
        piece.handed += '\0';
        piece.runs[piece.run_count++] = {start, run_end};
        at = run_end;
    }
    piece.end = at;
    return piece.run_count != 0;
}

// Appends convert over the gathered piece [begin, piece.end), its runs put back.
inline void append_spliced(const SplicedPiece& piece, const char* begin, PieceConverter convert,
                           const std::string& charset, std::string& result) {
    const std::string converted =
        convert(piece.handed.data(), piece.handed.data() + piece.handed.size(), charset);
    const std::size_t mark = result.size();
    std::size_t from = 0;
    std::size_t placed = 0;
    for (; placed < piece.run_count; ++placed) {
        const std::size_t nul = converted.find('\0', from);
        if (nul == std::string::npos) break;
        result.append(converted, from, nul - from);
        result.append(piece.runs[placed].begin, piece.runs[placed].end);
        from = nul + 1;
    }
    if (placed != piece.run_count || converted.find('\0', from) != std::string::npos) {
        result.resize(mark);
        result += convert(begin, piece.end, charset);
        return;
    }
    result.append(converted, from, std::string::npos);
}

// Writes a code point as UTF-8 at out; returns the bytes written, 0 for a value
// that UTF-8 cannot hold.
inline std::size_t write_utf8(char32_t code_point, char* out) {
    const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (code_point < 0x80) {
        out[0] = byte(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = byte(0xC0 | (code_point >> 6));
        out[1] = byte(0x80 | (code_point & 0x3F));
        return 2;
    }
    if (code_point < 0x10000) {
        if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
        out[0] = byte(0xE0 | (code_point >> 12));
        out[1] = byte(0x80 | ((code_point >> 6) & 0x3F));
        out[2] = byte(0x80 | (code_point & 0x3F));
        return 3;
    }
    if (code_point > 0x10FFFF) return 0;
    out[0] = byte(0xF0 | (code_point >> 18));
    out[1] = byte(0x80 | ((code_point >> 12) & 0x3F));
    out[2] = byte(0x80 | ((code_point >> 6) & 0x3F));
    out[3] = byte(0x80 | (code_point & 0x3F));
    return 4;
}

// One Boost.Locale call over a piece, skipping what cannot be converted.
inline std::string gbk_piece_to_utf8(const char* begin, const char* end,
                                     const std::string& charset) {
    return boost::locale::conv::to_utf<char>(begin, end, charset, boost::locale::conv::skip);
}

// The same, with the converter asked for code points, which are written as UTF-8
// here: glibc converts GBK to UTF-8 through code points all the same, in a second
// step whose small output buffer fills more often, and the first step's work is
// redone each time it does. Faster on pieces of a long text; on a short one the
// second string costs more. GBK yields no code point that UTF-8 cannot hold;
// should another charset, the piece is converted to UTF-8 by the converter after all.
inline std::string gbk_piece_to_utf8_by_code_points(const char* begin, const char* end,
                                                    const std::string& charset) {
    const std::wstring code_points =
        boost::locale::conv::to_utf<wchar_t>(begin, end, charset, boost::locale::conv::skip);
    std::string result(4 * code_points.size(), '\0');
    std::size_t size = 0;
    for (const wchar_t code_point : code_points) {
        const std::size_t written = write_utf8(static_cast<char32_t>(code_point), &result[size]);
        if (written == 0) {
            return boost::locale::conv::to_utf<char>(begin, end, charset,
                                                     boost::locale::conv::skip);
        }
        size += written;
    }
    result.resize(size);
    return result;
}

inline std::string utf8_piece_to_gbk(const char* begin, const char* end,
                                     const std::string& charset) {
    return boost::locale::conv::from_utf<char>(begin, end, charset, boost::locale::conv::skip);
}

// Appends the conversion of [begin, end) when every byte of it converts, and tells
// whether it did. A piece that converts whole ends at a character boundary of one
// conversion over the whole text too: the converter decides each character by its own
// bytes alone, all of them inside the piece, and a lead byte cut off from its trail
// would have failed.
inline bool append_whole_gbk_piece(const char* begin, const char* end, const std::string& charset,
                                   std::string& result) {
    try {
        result += boost::locale::conv::to_utf<char>(begin, end, charset, boost::locale::conv::stop);
        return true;
    } catch (const boost::locale::conv::conversion_error&) {
        return false;
    }
}

// GBK text made of lead bytes only (prose without a digit, blank or line end) has no
// cut that holds whatever the pairs are, so a piece there ends at a cut that is
// checked. A piece that converts whole with the stop method ends at a character
// boundary, and its result stands. Otherwise GBK leaves some pair in it undefined,
// and the converter over the whole text loses that pair's lead byte alone, so the
// pairing after it is not known; the piece is then proved instead (below).
//

// Where one converter over the whole text stands after converting [begin, cut) or
// [begin, cut + 1), given `with_next`, the conversion of [begin, cut + 1) with the skip
// method (in which the byte at cut, the last one, can only stand alone): cut + 1, cut,
// or nullptr when that cannot be told without a second conversion. The converters
// agree on every character before cut - 1, as each is decided by bytes inside both.
// - A byte at cut that is no lead is the trail of the byte before it, or a character
//   of its own, or lost, in both: the boundary stands after it.
// - A lead at cut after a byte that is no lead starts a character, which the piece
//   loses (it has no trail there): the boundary stands before it.
// - Two leads: if they make no defined pair, they are never taken together, and the
//   piece loses the lead at cut. If they do and the whole-text converter takes them
//   together, `with_next` ends with their character; if it does not, the byte before
//   cut is the trail of the pair before it, and `with_next` ends with that pair's
//   character. Only when the two characters are the same is it left open.
inline const char* proved_boundary(const char* begin, const char* cut, const std::string& with_next,
                                   const std::string& charset) {
    if (!is_gbk_lead(static_cast<unsigned char>(cut[0]))) {
        return cut + 1;
    }
    if (!is_gbk_lead(static_cast<unsigned char>(cut[-1]))) {
        return cut;
    }
    const std::string pair = gbk_piece_to_utf8(cut - 1, cut + 1, charset);
    const bool ends_with_pair =
        !pair.empty() && with_next.size() >= pair.size() &&
        with_next.compare(with_next.size() - pair.size(), pair.size(), pair) == 0;
    if (!ends_with_pair) {
        return cut;
    }
    if (cut - 1 == begin || gbk_piece_to_utf8(cut - 2, cut, charset) != pair) {
        return cut + 1;
    }
    return nullptr;
}

// Converts from begin to a proved boundary at cut or just after it, and returns that
// boundary; `lost_bytes` tells how many bytes of the piece were left out. Where
// proved_boundary leaves it open, the piece up to cut is converted as well: the byte
// at cut adds nothing exactly when the whole-text converter stands before it (it then
// starts a character and, as a lead with nothing after it, is lost, or the byte
// before it, left alone by an undefined pair, is lost, and it with it).
inline const char* convert_proved_gbk_piece(const char* begin, const char* cut,
                                            const std::string& charset, std::string& result,
                                            std::size_t& lost_bytes) {
    std::string converted = gbk_piece_to_utf8(begin, cut + 1, charset);
    const char* boundary = proved_boundary(begin, cut, converted, charset);
    if (boundary == nullptr) {
        std::string up_to_cut = gbk_piece_to_utf8(begin, cut, charset);
        boundary = up_to_cut == converted ? cut : cut + 1;
        if (boundary == cut) converted = std::move(up_to_cut);
    }
    // Each character converted from lead bytes took two of them (a longer proved piece
    // that holds single bytes counts as losing none, which only ends the proving).
    const auto characters =
        static_cast<std::size_t>(std::count_if(converted.begin(), converted.end(), [](char byte) {
            return !is_continuation(static_cast<unsigned char>(byte));
        }));
    const auto taken = static_cast<std::size_t>(boundary - begin);
    lost_bytes = taken > 2 * characters ? taken - 2 * characters : 0;
    result += converted;
    return boundary;
}

// One piece in a run of lead bytes: checked while pieces convert whole, proved
// straight away after a piece that lost bytes, so that a run thick with undefined
// pairs costs two conversions a piece and no failed check. Returns the new boundary.
inline const char* convert_gbk_lead_run(const char* begin, const char* cut,
                                        const std::string& charset, std::string& result,
                                        bool& proving) {
    if (!proving && append_whole_gbk_piece(begin, cut, charset, result)) {
        return cut;
    }
    std::size_t lost_bytes = 0;
    const char* const next = convert_proved_gbk_piece(begin, cut, charset, result, lost_bytes);
    proving = lost_bytes > 1;
    return next;
}

// GBK -> UTF-8 in pieces of about `window` bytes, identical to one call over the
// whole text with the skip method.
inline std::string convert_gbk_in_pieces(const char* text, std::size_t length, std::size_t window,
                                         const std::string& charset) {
    // A text of one window (every short one) is one plain call: splicing it, or the
    // second string of the code points, costs more than it saves.
    if (length <= window) {
        return gbk_piece_to_utf8(text, text + length, charset);
    }
    const char* const end = text + length;
    std::string result;
    bool proving = false;
    // The result is sized once: a GBK pair takes at most three bytes in UTF-8 (only
    // a lone 0x80 takes more than half as many again).
    result.reserve(length + length / 2);
    SplicedPiece spliced;
    const char* begin = text;
    do {
        if (gather_spliced(begin, end, window, gbk_cut_before, spliced)) {
            append_spliced(spliced, begin, gbk_piece_to_utf8_by_code_points, charset, result);
            begin = spliced.end;
        } else if (const char* const cut = cut_within(begin, end, window, gbk_cut_before)) {
            result += gbk_piece_to_utf8_by_code_points(begin, cut, charset);
            begin = cut;
        } else {
            // The window holds lead bytes only, and the text goes on past it. Text
            // thick with undefined pairs converts without the quadratic cost of long
            // pending input, so proved pieces may be longer.
            const auto rest = static_cast<std::size_t>(end - begin);
            const std::size_t piece =
                proving ? std::min(kProvedPieceFactor * window, rest - 1) : window;
            begin = convert_gbk_lead_run(begin, begin + piece, charset, result, proving);
        }
    } while (begin != end);
    return result;
}

// UTF-8 -> GBK in pieces of about `window` bytes, identical to one call over the
// whole text with the skip method.
inline std::string convert_utf8_in_pieces(const char* text, std::size_t length, std::size_t window,
                                          const std::string& charset) {
    // A text of one window is one plain call, as above.
    if (length <= window) {
        return utf8_piece_to_gbk(text, text + length, charset);
    }
    const char* const end = text + length;
    std::string result;
    // The result is sized once, as no character takes more bytes in GBK.
    result.reserve(length);
    SplicedPiece spliced;
    const char* begin = text;
    do {
        if (gather_spliced(begin, end, window, utf8_cut_before, spliced)) {
            append_spliced(spliced, begin, utf8_piece_to_gbk, charset, result);
            begin = spliced.end;
        } else {
            const char* const cut = piece_end(begin, end, window, utf8_cut_before);
            result += utf8_piece_to_gbk(begin, cut, charset);
            begin = cut;
        }
    } while (begin != end);
    return result;
}

// GBK -> UTF-8 of [text, text + length), skipping what cannot be converted.
// The charset is a parameter only so that tests can provoke a converter that
// cannot be opened; every caller in the library passes kGbkCharset.
inline std::string convert_gbk_to_utf8(const char* text, std::size_t length,
                                       const char* charset = kGbkCharset) {
    return convert_gbk_in_pieces(text, length, kConversionPiece, charset);
}

inline std::string convert_utf8_to_gbk(const char* text, std::size_t length,
                                       const char* charset = kGbkCharset) {
    return convert_utf8_in_pieces(text, length, kConversionPiece, charset);
}

// The GBK form of text when it is UTF-8, else text unchanged.
inline std::string utf8_to_gbk_str(const char* text) {
    const std::size_t length = std::strlen(text);
    if (GetCoding(text, sniff_length(length)) == CODING_UTF8) {
        return convert_utf8_to_gbk(text, length);
    }
    return std::string(text, length);
}

// The UTF-8 form of text when it is not UTF-8, else text unchanged.
inline std::string gbk_to_utf8_str(const char* text) {
    const std::size_t length = std::strlen(text);
    if (GetCoding(text, sniff_length(length)) == CODING_UTF8) {
        return std::string(text, length);
    }
    return convert_gbk_to_utf8(text, length);
}

// A file name made ready for opening: UTF-8 unchanged, anything else from GBK.
inline std::string check_str_to_default(const char* text) {
    const std::size_t length = std::strlen(text);
    if (GetCoding(text, sniff_length(length)) == CODING_UTF8) {
        return std::string(text, length);
    }
    return gbk_to_utf8_str(text);
}

// One Boost.Locale call over a piece that throws its conversion error where
// anything cannot be converted.
inline std::string gbk_piece_to_utf8_strict(const char* begin, const char* end,
                                            const std::string& charset) {
    return boost::locale::conv::to_utf<char>(begin, end, charset, boost::locale::conv::stop);
}

// The UTF-8 form under which a profile file named `name` is looked for first: the
// name converted from GBK when it sniffs as GBK and every character of it converts.
// Nothing when the name is to be opened only as given: a UTF-8 name, a name of
// neither charset, or one holding a pair that GBK leaves undefined. Unlike the
// message conversions, nothing may be dropped here: a name that lost a byte would
// open a file that nobody named ("sub/." 0x81 "./x" would become "sub/../x").
// Pieces end only where gbk_cut_before allows: there a character ends whatever
// follows, or a lead byte meets a byte that no pair takes, which fails the piece as
// it fails the whole name, so the pieces convert whole exactly when the name does.
// \throws boost::locale::conv::invalid_charset_error when no GBK converter opens.
inline std::optional<std::string> gbk_file_name_to_utf8(const char* name,
                                                        const char* charset = kGbkCharset) {
    const std::size_t length = std::strlen(name);
    if (GetCoding(name, sniff_length(length)) != CODING_GBK) {
        return std::nullopt;
    }
    try {
        return convert_in_pieces(name, length, kConversionPiece, gbk_piece_to_utf8_strict,
                                 charset, gbk_cut_before);
    } catch (const boost::locale::conv::conversion_error&) {
        return std::nullopt;
    }
}

}  // namespace
}  // namespace coding_conv_ns

#endif  // PUBLIC_COMMONAPI_LINUX_CODING_CONV_H
