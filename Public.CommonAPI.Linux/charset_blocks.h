// The sniffer's block rules: how the bit masks of a 64-byte block (bit i for byte i)
// show that the byte-by-byte UTF-8 or GBK scan would pass through it, and how the
// masks are taken over a vector vocabulary (simd_<level>.h, the one the transcoders
// use). Each unit that classifies blocks with its own instructions
// (charset_scan_<isa>.cpp) includes this file with its vocabulary and compiles its
// own copy: everything here has internal linkage, so no copy built for a wider
// instruction set can stand in for another unit's.
//
// A block is read only when all of its 64 bytes lie within the counted length. A run
// of blocks starts at a character boundary, and a character that runs past one block
// is carried into the next, so the blocks follow one another without a gap. Where the
// masks show anything unusual the run stops at the last boundary that it is sure of,
// and the byte-by-byte scan, which alone decides failures, takes over from there: the
// blocks can only ever skip what the plain scan would have passed. The UTF-8 runs of
// the vocabularies keep the same rules in the registers instead (utf8_faults below).
#ifndef PUBLIC_COMMONAPI_LINUX_CHARSET_BLOCKS_H
#define PUBLIC_COMMONAPI_LINUX_CHARSET_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "charset_scan_kernels.h"

namespace charset_scan {
namespace {

// Where a run of blocks stands: the offset of the next block, and the continuation
// or trail bytes that the characters of the previous block call for at the start of
// the next (bit i for byte i).
struct BlockRun {
    int pos = 0;
    std::uint64_t carry = 0;
};

// What a step over two blocks found: a byte that stops the run, blocks that pass, or
// blocks of ASCII alone with no carry, after which the run skips ASCII by its top
// bits alone.
enum class TwoBlocks { kStopped, kPassed, kAscii };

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
inline TwoBlocks utf8_next_two_blocks(const Utf8Classes& first, const Utf8Classes& second,
                                      BlockRun& run) {
    if ((first.high | second.high) == 0 && run.carry == 0) {
        run.pos += 2 * kScanBlock;
        return TwoBlocks::kAscii;
    }
    const std::uint64_t mismatch =
        (utf8_wanted(first, run.carry) ^ first.continuation) | first.refused |
        (utf8_wanted(second, utf8_carry_out(first)) ^ second.continuation) | second.refused;
    if (mismatch != 0) {
        return TwoBlocks::kStopped;
    }
    run.carry = utf8_carry_out(second);
    run.pos += 2 * kScanBlock;
    return TwoBlocks::kPassed;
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

inline TwoBlocks gbk_next_two_blocks(const GbkClasses& first, const GbkClasses& second,
                                     BlockRun& run) {
    if ((first.high | second.high) == 0 && run.carry == 0) {
        run.pos += 2 * kScanBlock;
        return TwoBlocks::kAscii;
    }
    std::uint64_t carry = run.carry;
    const std::uint64_t faults = gbk_block_faults(first, carry);
    if ((faults | gbk_block_faults(second, carry)) != 0) {
        return TwoBlocks::kStopped;
    }
    run.carry = carry;
    run.pos += 2 * kScanBlock;
    return TwoBlocks::kPassed;
}

// With a carry, the lead at the end of the last block passed.
inline int gbk_resume(const unsigned char*, const BlockRun& run) {
    return run.pos - static_cast<int>(run.carry);
}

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
// into each path's function, which gives it its instructions. Blocks of ASCII bytes
// with no carry pass whatever their classes, so from the start and after two such
// blocks the run skips what follows by its top bits alone (`skip_ascii`: the offset
// after the whole blocks of ASCII from an offset), several blocks to one test; the
// classes are worked out only from the first block with a high byte on, and the
// loop over them stays as tight as in text without ASCII.
template <class Classify, class SkipAscii, class TwoBlocksStep, class OneBlock, class Resume>
__attribute__((always_inline)) inline int run_blocks(const unsigned char* bytes, int length,
                                                     Classify classify, SkipAscii skip_ascii,
                                                     TwoBlocksStep two_blocks, OneBlock one_block,
                                                     Resume resume) {
    BlockRun run;
    TwoBlocks step = TwoBlocks::kAscii;
    while (step == TwoBlocks::kAscii) {
        run.pos = skip_ascii(bytes, run.pos, length);
        step = TwoBlocks::kPassed;
        while (length - run.pos >= 2 * kScanBlock &&
               (step = two_blocks(classify(bytes + run.pos), classify(bytes + run.pos + kScanBlock),
                                  run)) == TwoBlocks::kPassed) {
        }
    }
    if (step == TwoBlocks::kStopped) return resume(bytes, run);
    while (length - run.pos >= kScanBlock && one_block(classify(bytes + run.pos), run)) {
    }
    return resume(bytes, run);
}

// The offset after the whole blocks from `pos` on whose bytes are all ASCII, four
// blocks to a test while they last. `group_high(bytes)` and `block_high(bytes)` tell
// whether the four blocks, or the one block, from bytes hold a byte of 0x80 or above.
constexpr int kAsciiGroup = 4;

template <class GroupHigh, class BlockHigh>
__attribute__((always_inline)) inline int skip_ascii_blocks(const unsigned char* bytes, int pos,
                                                            int length, GroupHigh group_high,
                                                            BlockHigh block_high) {
    while (length - pos >= kAsciiGroup * kScanBlock && !group_high(bytes + pos)) {
        pos += kAsciiGroup * kScanBlock;
    }
    while (length - pos >= kScanBlock && !block_high(bytes + pos)) pos += kScanBlock;
    return pos;
}

// ---------------------------------------------------------------------------
// The classes over a vocabulary V: a block is kScanBlock / V::kBytes registers, and
// the masks of register k are moved up by k * V::kBytes bits.

// The classes of a part of a block, its bits moved up by `shift` and kept where
// `keep` has them.
inline void add_part(Utf8Classes& block, const Utf8Classes& part, std::size_t shift,
                     std::uint64_t keep = ~std::uint64_t{0}) {
    block.high |= (part.high << shift) & keep;
    block.continuation |= (part.continuation << shift) & keep;
    block.from_e0 |= (part.from_e0 << shift) & keep;
    block.from_f0 |= (part.from_f0 << shift) & keep;
    block.refused |= (part.refused << shift) & keep;
}

inline void add_part(GbkClasses& block, const GbkClasses& part, std::size_t shift,
                     std::uint64_t keep = ~std::uint64_t{0}) {
    block.high |= (part.high << shift) & keep;
    block.byte_80 |= (part.byte_80 << shift) & keep;
    block.byte_ff |= (part.byte_ff << shift) & keep;
    block.low_trail |= (part.low_trail << shift) & keep;
}

// Signed compares: the high bytes are the negative ones and keep their order. A
// compare's result is kept only where the byte's own top bit is set, through the
// movemask of the two and-ed.
template <class V>
inline Utf8Classes utf8_part(typename V::reg part) {
    const auto from_c0 = V::gt_signed8(part, V::splat8(0xBF));
    const auto from_e0 = V::gt_signed8(part, V::splat8(0xDF));
    const auto from_f0 = V::gt_signed8(part, V::splat8(0xEF));
    const auto from_f8 = V::gt_signed8(part, V::splat8(0xF7));
    const auto refused = V::or_(V::and_not(from_c0, from_e0), from_f8);
    return {V::movemask8(part), V::movemask8(V::gt_signed8(V::splat8(0xC0), part)),
            V::movemask8(V::and_(from_e0, part)), V::movemask8(V::and_(from_f0, part)),
            V::movemask8(V::and_(refused, part))};
}

// 0x40 to 0x7E: below 0x7F and not below 0x40 (a high byte, negative, is below both).
template <class V>
inline GbkClasses gbk_part(typename V::reg part) {
    const auto low_trail =
        V::and_not(V::gt_signed8(V::splat8(0x7F), part), V::gt_signed8(V::splat8(0x40), part));
    return {V::movemask8(part), V::movemask8(V::eq8(part, V::splat8(0x80))),
            V::movemask8(V::eq8(part, V::splat8(0xFF))), V::movemask8(low_trail)};
}

template <class V, class Classes, class Part>
inline Classes block_classes(const unsigned char* bytes, Part part) {
    Classes block{};
#pragma GCC unroll 4
    for (std::size_t k = 0; k < kScanBlock / V::kBytes; ++k) {
        add_part(block, part(V::load(bytes + V::kBytes * k)), V::kBytes * k);
    }
    return block;
}

template <class V>
inline Utf8Classes utf8_classes(const unsigned char* bytes) {
    return block_classes<V, Utf8Classes>(bytes, utf8_part<V>);
}

template <class V>
inline GbkClasses gbk_classes(const unsigned char* bytes) {
    return block_classes<V, GbkClasses>(bytes, gbk_part<V>);
}

// The classes of a short text as if it were padded with NULs, without reading past
// it: whole registers where they fit, and the rest from one register that ends where
// the text ends, its bits moved into place (a NUL has none). Copying the text into a
// padded block instead would make every load wait for the bytes stored in smaller
// pieces.
template <class V, class Classes, class Part>
inline Classes short_classes(const unsigned char* bytes, int length, Part part) {
    constexpr int kBytes = static_cast<int>(V::kBytes);
    Classes block{};
    const int whole = length / kBytes;
    for (int k = 0; k < whole; ++k) {
        add_part(block, part(V::load(bytes + kBytes * k)), static_cast<std::size_t>(kBytes * k));
    }
    if (length % kBytes == 0) {
        return block;
    }
    if (whole > 0) {
        const std::uint64_t above_whole = ~std::uint64_t{0} << (kBytes * whole);
        add_part(block, part(V::load(bytes + length - kBytes)),
                 static_cast<std::size_t>(length - kBytes), above_whole);
        return block;
    }
    unsigned char padded[kBytes] = {};
    std::memcpy(padded, bytes, static_cast<std::size_t>(length));
    add_part(block, part(V::load(padded)), 0);
    return block;
}

// The or of a block's registers has its top bits where any of them does.
template <class V>
inline typename V::reg or_of_block(const unsigned char* bytes) {
    auto any = V::load(bytes);
#pragma GCC unroll 4
    for (std::size_t k = 1; k < kScanBlock / V::kBytes; ++k) {
        any = V::or_(any, V::load(bytes + V::kBytes * k));
    }
    return any;
}

template <class V>
inline bool block_high(const unsigned char* bytes) {
    return !V::all_ascii(or_of_block<V>(bytes));
}

template <class V>
inline bool group_high(const unsigned char* bytes) {
    const auto first = V::or_(or_of_block<V>(bytes), or_of_block<V>(bytes + kScanBlock));
    const auto second =
        V::or_(or_of_block<V>(bytes + 2 * kScanBlock), or_of_block<V>(bytes + 3 * kScanBlock));
    return !V::all_ascii(V::or_(first, second));
}

template <class V>
inline int skip_ascii(const unsigned char* bytes, int pos, int length) {
    return skip_ascii_blocks(bytes, pos, length, group_high<V>, block_high<V>);
}

// ---------------------------------------------------------------------------
// The UTF-8 rules in the registers themselves, without masks of bits: each byte is
// checked against the three bytes before it, read from the text by loads one, two
// and three bytes back, so that no state passes from block to block and a block is
// a few compares and one test. A lane's top bit is set where a rule breaks: a
// continuation byte stands where none is called for or is missing where one is,
// or a refused byte (0xC0 to 0xDF, 0xF8 and above) stands. These are exactly the
// rules of utf8_next_block, byte for byte.

// The faults of the register at `at`, whose three bytes before lie in the text.
template <class V>
__attribute__((always_inline)) inline typename V::reg utf8_faults(const unsigned char* at,
                                                                  typename V::reg bytes) {
    // A saturating subtraction leaves the top bit set exactly from the threshold
    // on: 0xE0 less 0x60 and 0xF0 less 0x70 are 0x80.
    const auto opens_three = V::subs_u8(V::load(at - 1), V::splat8(0x60));
    const auto opened_three = V::subs_u8(V::load(at - 2), V::splat8(0x60));
    const auto opened_four = V::subs_u8(V::load(at - 3), V::splat8(0x70));
    const auto wanted = V::or_(V::or_(opens_three, opened_three), opened_four);
    const auto continuation = V::gt_signed8(V::splat8(0xC0), bytes);
    const auto two_byte = V::eq8(V::and_(bytes, V::splat8(0xE0)), V::splat8(0xC0));
    const auto from_f8 = V::subs_u8(bytes, V::splat8(0x78));
    return V::or_(V::xor_(wanted, continuation), V::or_(two_byte, from_f8));
}

// The faults of the block at `at`, and in `any` the or of its bytes.
template <class V>
__attribute__((always_inline)) inline typename V::reg utf8_block_faults(const unsigned char* at,
                                                                        typename V::reg& any) {
    constexpr int kRegisters = kScanBlock / static_cast<int>(V::kBytes);
    auto bytes = V::load(at);
    any = bytes;
    auto faults = utf8_faults<V>(at, bytes);
#pragma GCC unroll 8
    for (int k = 1; k < kRegisters; ++k) {
        const unsigned char* part = at + k * static_cast<int>(V::kBytes);
        bytes = V::load(part);
        any = V::or_(any, bytes);
        faults = V::or_(faults, utf8_faults<V>(part, bytes));
    }
    return faults;
}

// Where the byte scan goes on from when the blocks up to pos have passed.
inline int utf8_resume_at(const unsigned char* bytes, int pos) {
    BlockRun run;
    run.pos = pos;
    run.carry =
        pos > 0 && (bytes[pos - 1] >= 0xE0 || bytes[pos - 2] >= 0xE0 || bytes[pos - 3] >= 0xF0);
    return utf8_resume(bytes, run);
}

// The scans of one vocabulary: V's registers over a run of blocks, V's test for
// ASCII blocks, and Short's classes of a text shorter than a block. A block of
// ASCII sends the UTF-8 run back to skipping ASCII by its top bits alone.
template <class V>
inline int utf8_blocks(const unsigned char* bytes, int length) {
    int pos = skip_ascii<V>(bytes, 0, length);
    if (pos == 0) {
        // The first block has no bytes before it to load: its classes decide.
        BlockRun run;
        if (!utf8_next_block(utf8_classes<V>(bytes), run)) return 0;
        pos = kScanBlock;
    }
    typename V::reg any;
    while (length - pos >= kScanBlock) {
        if (!V::all_ascii(utf8_block_faults<V>(bytes + pos, any))) break;
        pos += kScanBlock;
        if (V::all_ascii(any)) pos = skip_ascii<V>(bytes, pos, length);
    }
    return utf8_resume_at(bytes, pos);
}

template <class V>
inline int gbk_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, gbk_classes<V>, skip_ascii<V>, gbk_next_two_blocks,
                      gbk_next_block, gbk_resume);
}

template <class Short>
inline ShortVerdict utf8_short(const unsigned char* bytes, int length) {
    return utf8_whole_block(short_classes<Short, Utf8Classes>(bytes, length, utf8_part<Short>));
}

template <class Short>
inline bool gbk_short(const unsigned char* bytes, int length) {
    return gbk_whole_block(short_classes<Short, GbkClasses>(bytes, length, gbk_part<Short>));
}

}  // namespace
}  // namespace charset_scan

#endif  // PUBLIC_COMMONAPI_LINUX_CHARSET_BLOCKS_H
