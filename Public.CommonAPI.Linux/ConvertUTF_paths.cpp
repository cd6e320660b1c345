// Transcoders between UTF-8, UTF-16 and UTF-32: the conversion frame and its paths.
//
// Every converter is one frame (convert, near the end) over the fast path of its
// direction, a reader of its source encoding and a writer of its target encoding.
// The paths differ only in the fast path: none (the frame alone), the SSE2 blocks
// of the x86-64 baseline, or the wide blocks, compiled with function-level target
// attributes so that the rest of the library keeps the baseline.
// The frame keeps the source and target positions in locals, works one character
// at a time, and stores both positions back on every return. Room and remaining
// input are always compared as counts, so no pointer is ever formed beyond either
// end, and an end that lies before its cursor simply means nothing is left.

#include "ConvertUTF_paths.h"

// GCC 12 warns of a variable of its own AVX-512 headers (the "undefined" vectors
// that some intrinsics start from) as maybe used uninitialised.
#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;
constexpr uint32_t kLargestSingleUnitUTF16 = 0xFFFF;
constexpr uint32_t kLargestLegal = 0x10FFFF;
constexpr uint32_t kFirstSupplementary = 0x10000;

// The number of bytes that follow a byte when it opens a UTF-8 sequence. The
// continuation bytes 0x80-0xBF count as single bytes here; the legality test
// rejects them.
constexpr uint8_t trailingBytesAfter(std::size_t opening_byte) {
    if (opening_byte < 0xC0) return 0;
    if (opening_byte < 0xE0) return 1;
    if (opening_byte < 0xF0) return 2;
    if (opening_byte < 0xF8) return 3;
    if (opening_byte < 0xFC) return 4;
    return 5;
}

constexpr std::array<uint8_t, 256> trailingBytesForUTF8 = [] {
    std::array<uint8_t, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) table[byte] = trailingBytesAfter(byte);
    return table;
}();

// Entry t is what the opening marker and the t continuation markers add up to
// when a sequence of t trailing bytes is summed with a shift of 6 before each
// further byte; subtracting it strips every marker bit at once.
constexpr std::array<uint32_t, 6> offsetsFromUTF8 = [] {
    constexpr std::array<uint32_t, 6> opening_marker = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    std::array<uint32_t, 6> table{};
    for (unsigned trailing = 0; trailing < table.size(); ++trailing) {
        uint32_t sum = opening_marker[trailing];
        for (unsigned k = 0; k < trailing; ++k) sum = (sum << 6) + 0x80;
        table[trailing] = sum;
    }
    return table;
}();
static_assert(offsetsFromUTF8[0] == 0x00000000 && offsetsFromUTF8[1] == 0x00003080 &&
              offsetsFromUTF8[2] == 0x000E2080 && offsetsFromUTF8[3] == 0x03C82080 &&
              offsetsFromUTF8[4] == 0xFA082080 && offsetsFromUTF8[5] == 0x82082080);

// Markers ORed into the opening byte of a UTF-8 sequence, by its length.
constexpr std::array<uint8_t, 5> firstByteMark = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

template <typename Unit>
std::size_t unitsLeft(const Unit* position, const Unit* end) {
    return end > position ? static_cast<std::size_t>(end - position) : 0;
}

bool isHighSurrogate(uint32_t value) {
    return value >= kHighSurrogateFirst && value <= kHighSurrogateLast;
}
bool isLowSurrogate(uint32_t value) {
    return value >= kLowSurrogateFirst && value <= kLowSurrogateLast;
}
bool isSurrogate(uint32_t value) {
    return value >= kHighSurrogateFirst && value <= kLowSurrogateLast;
}

bool isContinuation(uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// True when the length bytes at source form one well-formed UTF-8 sequence;
// length is the one that the opening byte announces. The second byte's range
// depends on the opening byte, which is what rules out overlong forms, encoded
// surrogates and values above 0x10FFFF.
bool isLegalUTF8(const uint8_t* source, unsigned length) {
    const uint8_t first = source[0];
    if (length > 4 || (first >= 0x80 && first <= 0xC1) || first > 0xF4) return false;
    if (length == 1) return true;

    uint8_t second_low = 0x80;
    uint8_t second_high = 0xBF;
    switch (first) {
        case 0xE0:
            second_low = 0xA0;
            break;
        case 0xED:
            second_high = 0x9F;
            break;
        case 0xF0:
            second_low = 0x90;
            break;
        case 0xF4:
            second_high = 0x8F;
            break;
        default:
            break;
    }
    if (source[1] < second_low || source[1] > second_high) return false;
    for (unsigned k = 2; k < length; ++k) {
        if (!isContinuation(source[k])) return false;
    }
    return true;
}

// What a reader makes of the character at its cursor: a value to write, or a
// status to stop with.
struct Character {
    UtfConvStatus status;  // utfConvOk, or the status to stop with at the character
    uint32_t value;
    unsigned units;  // source units the character occupies
};

constexpr Character stopWith(UtfConvStatus status) { return {status, 0, 0}; }
constexpr Character found(uint32_t value, unsigned units) { return {utfConvOk, value, units}; }

// The readers of the source encodings, for the conversion frame below. A reader
// that passes over an illegal value instead of stopping at it sets remembered to
// utfSourceBad. A reader judges a character before the frame tests the room for
// it, so a bad or cut character wins over a full target; only the UTF-32 reader
// for UTF-16 targets asks for one unit of room first (kRoomBeforeValue).
struct UTF8Reader {
    using Unit = uint8_t;
    static constexpr bool kRoomBeforeValue = false;

    // Reads the sequence at source (source < end); well-formed UTF-8 only.
    static Character read(const uint8_t* source, const uint8_t* end, UtfConvStatus&) {
        const unsigned trailing = trailingBytesForUTF8[source[0]];
        const unsigned length = trailing + 1;
        // The cut test comes first: an opening byte too close to the end reports a
        // partial source even when it could never open a legal sequence.
        if (unitsLeft(source, end) < length) return stopWith(utfSourcePartial);
        if (!isLegalUTF8(source, length)) return stopWith(utfSourceBad);
        uint32_t value = 0;
        for (unsigned k = 0; k < length; ++k) value = (value << 6) + source[k];
        return found(value - offsetsFromUTF8[trailing], length);
    }
};

struct UTF16Reader {
    using Unit = uint16_t;
    static constexpr bool kRoomBeforeValue = false;
    UtfConvMode mode;

    // Reads the character at source (source < end). In lenient mode a lone
    // surrogate stands for its own value and occupies only its own unit.
    Character read(const uint16_t* source, const uint16_t* end, UtfConvStatus&) const {
        const uint32_t first = source[0];
        if (isHighSurrogate(first)) {
            if (unitsLeft(source, end) < 2) return stopWith(utfSourcePartial);
            const uint32_t second = source[1];
            if (isLowSurrogate(second)) {
                const uint32_t value = ((first - kHighSurrogateFirst) << 10) +
                                       (second - kLowSurrogateFirst) + kFirstSupplementary;
                return found(value, 2);
            }
            if (mode == utfStrict) return stopWith(utfSourceBad);
        } else if (isLowSurrogate(first) && mode == utfStrict) {
            return stopWith(utfSourceBad);
        }
        return found(first, 1);
    }
};

// UTF-32 read for a UTF-16 target. Strict mode stops at a surrogate value and
// hands on a value above 0x10FFFF, which the UTF-16 writer drops, reporting it
// once the source is done; lenient mode writes 0xFFFD for either.
struct UTF32ForUTF16Reader {
    using Unit = uint32_t;
    static constexpr bool kRoomBeforeValue = true;
    UtfConvMode mode;

    Character read(const uint32_t* source, const uint32_t*, UtfConvStatus& remembered) const {
        const uint32_t value = *source;
        if (value <= kLargestSingleUnitUTF16) {
            // Marked rare: laid out as the straight path, this branch costs the
            // loop over other values a third of its speed.
            if (__builtin_expect(isSurrogate(value), 0)) {
                return mode == utfStrict ? stopWith(utfSourceBad) : found(kReplacementCharacter, 1);
            }
            return found(value, 1);
        }
        if (value > kLargestLegal) {
            if (mode != utfStrict) return found(kReplacementCharacter, 1);
            remembered = utfSourceBad;
        }
        return found(value, 1);
    }
};

// UTF-32 read for a UTF-8 target: a value above 0x10FFFF becomes U+FFFD and is
// reported once the source is done, in either mode; lenient mode keeps surrogate
// values as they are.
struct UTF32ForUTF8Reader {
    using Unit = uint32_t;
    static constexpr bool kRoomBeforeValue = false;
    UtfConvMode mode;

    Character read(const uint32_t* source, const uint32_t*, UtfConvStatus& remembered) const {
        const uint32_t value = *source;
        if (isSurrogate(value) && mode == utfStrict) return stopWith(utfSourceBad);
        if (value > kLargestLegal) {
            remembered = utfSourceBad;
            return found(kReplacementCharacter, 1);
        }
        return found(value, 1);
    }
};

unsigned bytesInUTF8(uint32_t value) {
    if (value < 0x80) return 1;
    if (value < 0x800) return 2;
    if (value < 0x10000) return 3;
    return 4;
}

// Writes value (at most 0x10FFFF) as length bytes, the last byte holding the
// lowest 6 bits.
void writeUTF8(uint32_t value, unsigned length, uint8_t* target) {
    for (unsigned k = length - 1; k > 0; --k) {
        target[k] = static_cast<uint8_t>(0x80 | (value & 0x3F));
        value >>= 6;
    }
    target[0] = static_cast<uint8_t>(value | firstByteMark[length]);
}

void writeSurrogatePair(uint32_t value, uint16_t* target) {
    const uint32_t offset = value - kFirstSupplementary;
    target[0] = static_cast<uint16_t>((offset >> 10) + kHighSurrogateFirst);
    target[1] = static_cast<uint16_t>((offset & 0x3FF) + kLowSurrogateFirst);
}

// The writers of the target encodings: the units a value takes, and writing them
// once the room for them has been tested.
struct UTF8Writer {
    using Unit = uint8_t;
    static unsigned length(uint32_t value) { return bytesInUTF8(value); }
    static void write(uint32_t value, unsigned length, uint8_t* target) {
        writeUTF8(value, length, target);
    }
};

// A value above 0x10FFFF has no UTF-16 form: it takes no units and is dropped.
struct UTF16Writer {
    using Unit = uint16_t;
    static unsigned length(uint32_t value) {
        if (value <= kLargestSingleUnitUTF16) return 1;
        return value <= kLargestLegal ? 2 : 0;
    }
    static void write(uint32_t value, unsigned length, uint16_t* target) {
        if (length == 1) {
            *target = static_cast<uint16_t>(value);
        } else if (length == 2) {
            writeSurrogatePair(value, target);
        }
    }
};

struct UTF32Writer {
    using Unit = uint32_t;
    static unsigned length(uint32_t) { return 1; }
    static void write(uint32_t value, unsigned, uint32_t* target) { *target = value; }
};

// The block paths are x86-64 code; elsewhere every converter is the frame alone.
#if defined(__x86_64__)

// Fast paths for the characters that make up nearly all text. Each handles only
// cases whose outcome is plain (a whole character, room for it, nothing to
// report) and produces exactly the units the general code would; everything else
// goes on to the general code.

// Two- and three-byte sequences whose second byte may be any continuation byte
// (opening bytes C2-DF, E1-EC, EE-EF) need no range test beyond that of their
// continuation bytes; only E0, ED and the four-byte openings restrict it. Their
// values are at most 0xFFFF and never surrogates. They are decoded as UTF8Reader
// decodes: bytes summed with a shift of 6, the markers removed by one subtraction.
bool opensPlainThreeByte(uint8_t byte) { return byte >= 0xE1 && byte <= 0xEF && byte != 0xED; }

uint32_t decodeThreeByte(const uint8_t* source) {
    return (((uint32_t{source[0]} << 6) + source[1]) << 6) + source[2] - offsetsFromUTF8[2];
}

// Decodes the plain two- or three-byte sequence at source (left bytes remain).
// Returns the sequence's length, or 0 to leave it to UTF8Reader.
unsigned readPlainUTF8(const uint8_t* source, std::size_t left, uint32_t& value) {
    const uint8_t first = source[0];
    if (opensPlainThreeByte(first) && left >= 3 && isContinuation(source[1]) &&
        isContinuation(source[2])) {
        value = decodeThreeByte(source);
        return 3;
    }
    if (first >= 0xC2 && first <= 0xDF && left >= 2 && isContinuation(source[1])) {
        value = (uint32_t{first} << 6) + source[1] - offsetsFromUTF8[1];
        return 2;
    }
    return 0;
}

// Writes the UTF-16 unit at source as UTF-8 when it is not ASCII, not a surrogate
// and its bytes fit into room. Returns the bytes written, or 0 to leave it to the
// general code.
unsigned writePlainUTF8(uint32_t unit, uint8_t* target, std::size_t room) {
    if (unit >= 0x80 && unit < 0x800 && room >= 2) {
        writeUTF8(unit, 2, target);
        return 2;
    }
    if (unit >= 0x800 && !isSurrogate(unit) && room >= 3) {
        writeUTF8(unit, 3, target);
        return 3;
    }
    return 0;
}

// The ASCII units at source, one at a time, while there is room: after a block
// that held something else, the rest of a short run of ASCII.
template <typename Source, typename Target>
void copyASCIIUnits(const Source*& source, const Source* source_end, Target*& target,
                    Target* target_end) {
    std::size_t count = std::min(unitsLeft(source, source_end), unitsLeft(target, target_end));
    while (count > 0 && *source < 0x80) {
        *target++ = static_cast<Target>(*source++);
        --count;
    }
}

// Fast paths: copy whole blocks of 16 ASCII units while at least 16 units are
// left on both sides. An ASCII unit is always a whole character that needs one
// unit of room and never changes a status, so these leave exactly the state that
// converting the same units one by one would; they stop at the first block that
// holds anything else and leave it to the general loop.
constexpr std::size_t kBlock = 16;

#if defined(__SSE2__)

// The number of whole blocks that both the source and the room hold, counted once
// so that the block loops test one count instead of two distances.
template <typename Source, typename Target>
std::size_t wholeBlocks(const Source* source, const Source* source_end, const Target* target,
                        const Target* target_end) {
    return std::min(unitsLeft(source, source_end), unitsLeft(target, target_end)) / kBlock;
}

__m128i load(const void* source) { return _mm_loadu_si128(static_cast<const __m128i*>(source)); }
void store(void* target, __m128i units) { _mm_storeu_si128(static_cast<__m128i*>(target), units); }

// True when every unit of units, masked with high_bits, is zero.
bool allClear(__m128i units, __m128i high_bits) {
    const __m128i masked = _mm_and_si128(units, high_bits);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(masked, _mm_setzero_si128())) == 0xFFFF;
}

void copyASCIIBlocks(const uint8_t*& source, const uint8_t* source_end, uint16_t*& target,
                     uint16_t* target_end) {
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t blocks = wholeBlocks(source, source_end, target, target_end); blocks > 0;
         --blocks) {
        const __m128i bytes = load(source);
        if (_mm_movemask_epi8(bytes) != 0) return;
        store(target, _mm_unpacklo_epi8(bytes, zero));
        store(target + 8, _mm_unpackhi_epi8(bytes, zero));
        source += kBlock;
        target += kBlock;
    }
}

void copyASCIIBlocks(const uint8_t*& source, const uint8_t* source_end, uint32_t*& target,
                     uint32_t* target_end) {
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t blocks = wholeBlocks(source, source_end, target, target_end); blocks > 0;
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

void copyASCIIBlocks(const uint16_t*& source, const uint16_t* source_end, uint8_t*& target,
                     uint8_t* target_end) {
    const __m128i non_ascii = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
    for (std::size_t blocks = wholeBlocks(source, source_end, target, target_end); blocks > 0;
         --blocks) {
        const __m128i first = load(source);
        const __m128i second = load(source + 8);
        if (!allClear(_mm_or_si128(first, second), non_ascii)) return;
        store(target, _mm_packus_epi16(first, second));
        source += kBlock;
        target += kBlock;
    }
}

void copyASCIIBlocks(const uint32_t*& source, const uint32_t* source_end, uint8_t*& target,
                     uint8_t* target_end) {
    const __m128i non_ascii = _mm_set1_epi32(static_cast<int32_t>(0xFFFFFF80));
    for (std::size_t blocks = wholeBlocks(source, source_end, target, target_end); blocks > 0;
         --blocks) {
        const __m128i units0 = load(source);
        const __m128i units1 = load(source + 4);
        const __m128i units2 = load(source + 8);
        const __m128i units3 = load(source + 12);
        const __m128i all =
            _mm_or_si128(_mm_or_si128(units0, units1), _mm_or_si128(units2, units3));
        if (!allClear(all, non_ascii)) return;
        // Every value is below 0x80, so neither signed saturation changes it.
        store(target,
              _mm_packus_epi16(_mm_packs_epi32(units0, units1), _mm_packs_epi32(units2, units3)));
        source += kBlock;
        target += kBlock;
    }
}

#else

template <typename Source, typename Target>
void copyASCIIBlocks(const Source*&, const Source*, Target*&, Target*) {}

#endif

// Whole blocks of Chinese text: five plain three-byte sequences in bytes 0-14 of a
// 16-byte block of UTF-8, or eight UTF-16 units that each take three UTF-8 bytes.
constexpr std::size_t kPlainThreeByteRun = 5;
constexpr std::size_t kThreeByteUnitRun = 8;

#if defined(__SSE2__)

bool isPlainThreeByteRun(const uint8_t* source) {
    // Per byte: the bits that must match, and what they must be; byte 15 is free.
    alignas(16) static constexpr uint8_t kMask[16] = {0xF0, 0xC0, 0xC0, 0xF0, 0xC0, 0xC0,
                                                      0xF0, 0xC0, 0xC0, 0xF0, 0xC0, 0xC0,
                                                      0xF0, 0xC0, 0xC0, 0x00};
    alignas(16) static constexpr uint8_t kPattern[16] = {0xE0, 0x80, 0x80, 0xE0, 0x80, 0x80,
                                                         0xE0, 0x80, 0x80, 0xE0, 0x80, 0x80,
                                                         0xE0, 0x80, 0x80, 0x00};
    constexpr int kOpeningBits = 0x1249;  // bytes 0, 3, 6, 9 and 12
    const __m128i bytes = load(source);
    const __m128i matched = _mm_cmpeq_epi8(_mm_and_si128(bytes, load(kMask)), load(kPattern));
    const __m128i restricted =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xE0))),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xED))));
    return _mm_movemask_epi8(matched) == 0xFFFF &&
           (_mm_movemask_epi8(restricted) & kOpeningBits) == 0;
}

bool isThreeByteUnitRun(const uint16_t* source) {
    const __m128i units = load(source);
    const __m128i top = _mm_and_si128(units, _mm_set1_epi16(static_cast<int16_t>(0xF800)));
    const __m128i below_800 = _mm_cmpeq_epi16(top, _mm_setzero_si128());
    const __m128i surrogate = _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<int16_t>(0xD800)));
    return _mm_movemask_epi8(_mm_or_si128(below_800, surrogate)) == 0;
}

#else

bool isPlainThreeByteRun(const uint8_t*) { return false; }
bool isThreeByteUnitRun(const uint16_t*) { return false; }

#endif

// Converts blocks of five plain three-byte sequences while they last and room
// for them is left; returns false when the first block is not one.
template <typename Target>
bool convertThreeByteRun(const uint8_t*& from, const uint8_t* source_end, Target*& to,
                         Target* target_end) {
    bool converted = false;
    // Within a run the blocks are tested one after another directly.
    while (unitsLeft(from, source_end) >= kBlock &&
           unitsLeft(to, target_end) >= kPlainThreeByteRun && isPlainThreeByteRun(from)) {
        for (std::size_t k = 0; k < kPlainThreeByteRun; ++k) {
            to[k] = static_cast<Target>(decodeThreeByte(from + 3 * k));
        }
        from += 3 * kPlainThreeByteRun;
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
bool convertPlain(const uint8_t*& source, const uint8_t* source_end, Target*& target,
                  Target* target_end) {
    const uint8_t* from = source;
    Target* to = target;
    while (unitsLeft(from, source_end) > 0 && unitsLeft(to, target_end) > 0) {
        if (*from < 0x80) {
            copyASCIIBlocks(from, source_end, to, target_end);
            copyASCIIUnits(from, source_end, to, target_end);
            continue;
        }
        const std::size_t left = unitsLeft(from, source_end);
        // The next opening byte is looked at first, so that a lone Chinese
        // character among ASCII does not pay for the block test.
        if (left >= kBlock && opensPlainThreeByte(from[3]) &&
            convertThreeByteRun(from, source_end, to, target_end)) {
            continue;
        }
        uint32_t value = 0;
        const unsigned length = readPlainUTF8(from, left, value);
        if (length == 0) break;
        *to++ = static_cast<Target>(value);
        from += length;
    }
    source = from;
    target = to;
    return from == source_end;
}

// From UTF-16 to UTF-8: ASCII and units of two or three UTF-8 bytes (no
// surrogate).
bool convertPlain(const uint16_t*& source, const uint16_t* source_end, uint8_t*& target,
                  uint8_t* target_end) {
    const uint16_t* from = source;
    uint8_t* to = target;
    while (unitsLeft(from, source_end) > 0 && unitsLeft(to, target_end) > 0) {
        if (*from < 0x80) {
            copyASCIIBlocks(from, source_end, to, target_end);
            copyASCIIUnits(from, source_end, to, target_end);
            continue;
        }
        const std::size_t room = unitsLeft(to, target_end);
        if (unitsLeft(from, source_end) >= kThreeByteUnitRun && room >= 3 * kThreeByteUnitRun &&
            isThreeByteUnitRun(from)) {
            do {
                for (std::size_t k = 0; k < kThreeByteUnitRun; ++k) {
                    writeUTF8(from[k], 3, to + 3 * k);
                }
                from += kThreeByteUnitRun;
                to += 3 * kThreeByteUnitRun;
            } while (unitsLeft(from, source_end) >= kThreeByteUnitRun &&
                     unitsLeft(to, target_end) >= 3 * kThreeByteUnitRun &&
                     isThreeByteUnitRun(from));
            continue;
        }
        const unsigned written = writePlainUTF8(*from, to, room);
        if (written == 0) break;
        to += written;
        ++from;
    }
    source = from;
    target = to;
    return from == source_end;
}

// From UTF-32 to UTF-8: whole blocks of ASCII; the units after them go to the
// general code.
bool convertPlain(const uint32_t*& source, const uint32_t* source_end, uint8_t*& target,
                  uint8_t* target_end) {
    if (*source >= 0x80) return false;
    copyASCIIBlocks(source, source_end, target, target_end);
    return source == source_end;
}

// Between UTF-16 and UTF-32: none.
bool convertPlain(const uint16_t*&, const uint16_t*, uint32_t*&, uint32_t*) { return false; }
bool convertPlain(const uint32_t*&, const uint32_t*, uint16_t*&, uint16_t*) { return false; }

#endif  // __x86_64__

// The frame of every converter. It stops at the first character that is bad, cut
// or without room; the utfSourceBad of a value passed over stays remembered until
// the source is done or a later stop replaces it.
template <typename FastPath, typename Reader, typename Writer>
UtfConvStatus convert(const typename Reader::Unit** source, const typename Reader::Unit* source_end,
                      typename Writer::Unit** target, typename Writer::Unit* target_end,
                      Reader reader, Writer writer) {
    const typename Reader::Unit* from = *source;
    typename Writer::Unit* to = *target;
    UtfConvStatus result = utfConvOk;
    while (from < source_end) {
        if (FastPath::run(from, source_end, to, target_end)) break;
        if (Reader::kRoomBeforeValue && unitsLeft(to, target_end) == 0) {
            result = utfTargetFull;
            break;
        }
        const Character character = reader.read(from, source_end, result);
        if (character.status != utfConvOk) {
            result = character.status;
            break;
        }
        const unsigned length = writer.length(character.value);
        if (unitsLeft(to, target_end) < length) {
            result = utfTargetFull;
            break;
        }
        writer.write(character.value, length, to);
        to += length;
        from += character.units;
    }
    *source = from;
    *target = to;
    return result;
}

#if defined(__x86_64__)

// ---------------------------------------------------------------------------
// Wide blocks.
//
// A wide path converts a block at a time: it finds the longest stretch at the
// start of the block that it can prove holds only whole, well-formed characters
// of one to three UTF-8 bytes (UTF-16 units that are not surrogates), converts
// that stretch and goes on after it. A four-byte character, a surrogate, an
// illegal or cut sequence ends the stretch; at a stretch of nothing the character
// goes to the frame. A block is converted only while the room left holds the most
// it can take, and only the stretch's own units are written, so no unit beyond
// the target cursor is touched. Near the end of the source or of the room the
// SSE2 blocks and the frame go on, and they stop exactly where the frame alone
// would.

unsigned lowestBit(uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }
unsigned highestBit(uint64_t bits) { return 63u - static_cast<unsigned>(__builtin_clzll(bits)); }
uint64_t bitsBelow(unsigned count) {
    return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

// The bytes of a block of UTF-8 by kind, bit k standing for byte k.
struct UTF8Kinds {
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
inline __attribute__((always_inline)) unsigned plainStretch(const UTF8Kinds& kinds, unsigned width,
                                                            uint64_t& starts) {
    const uint64_t block = bitsBelow(width);
    // Continuation bytes belong exactly after each opening byte, as many as it
    // announces; E0 and ED narrow the range of their second byte.
    const uint64_t expected = (((kinds.lead2 | kinds.lead3) << 1) | (kinds.lead3 << 2)) & block;
    const uint64_t wrong_second = ((kinds.e0 << 1) & kinds.low_continuation) |
                                  ((kinds.ed << 1) & kinds.continuation & ~kinds.low_continuation);
    const uint64_t misplaced = (kinds.continuation ^ expected) | wrong_second;
    // A character whose bytes run past the block is left to the next block.
    const uint64_t cut =
        (kinds.lead3 & block & ~(block >> 2)) | (kinds.lead2 & block & ~(block >> 1));
    unsigned length = cut != 0 ? lowestBit(cut) : width;
    const uint64_t first_bytes = ~kinds.continuation & block;
    // The byte at the cut counts too: where a continuation byte is expected there,
    // the character before the cut is itself incomplete.
    const uint64_t faults = (misplaced | kinds.other) & bitsBelow(length + 1);
    if (faults != 0) {
        const unsigned at = lowestBit(faults);
        if (((misplaced >> at) & 1) != 0) {
            // A byte out of place spoils the character it stands in (or follows a
            // whole one): the stretch ends before the last character started ahead
            // of it, which the frame then judges.
            const uint64_t before = first_bytes & bitsBelow(at);
            length = before != 0 ? highestBit(before) : 0;
        } else {
            length = at;  // an opening byte of what only the frame converts
        }
    }
    starts = first_bytes & bitsBelow(length);
    return length;
}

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

// Four UTF-16 units as the bytes of their UTF-8 forms, each in a 32-bit lane
// (bytes 4k to 4k+2 for unit k), packed to the front by entry m, whose bits 0-3
// say which units take at least two bytes and bits 4-7 which take three.
struct PackEntry {
    std::array<uint8_t, 16> shuffle;
    uint8_t length;
};
constexpr std::array<PackEntry, 256> kPackUTF8 = [] {
    std::array<PackEntry, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned out = 0;
        for (unsigned unit = 0; unit < 4; ++unit) {
            const unsigned length = 1 + (mask >> unit & 1) + (mask >> (unit + 4) & 1);
            for (unsigned k = 0; k < length; ++k) {
                table[mask].shuffle[out++] = static_cast<uint8_t>(4 * unit + k);
            }
        }
        table[mask].length = static_cast<uint8_t>(out);
        while (out < 16) table[mask].shuffle[out++] = 0x80;
    }
    return table;
}();

unsigned countBits(uint64_t bits) { return static_cast<unsigned>(__builtin_popcountll(bits)); }

// Bytes in [low, high], as bytes of all ones.
__m128i bytesIn(__m128i bytes, uint8_t low, uint8_t high) {
    const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(low)));
    const __m128i span = _mm_set1_epi8(static_cast<char>(high - low));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, span), shifted);
}

uint64_t bitsOf(__m128i bytes) { return static_cast<uint16_t>(_mm_movemask_epi8(bytes)); }

UTF8Kinds kindsOf(__m128i bytes) {
    UTF8Kinds kinds{};
    kinds.continuation = bitsOf(bytesIn(bytes, 0x80, 0xBF));
    kinds.low_continuation = bitsOf(bytesIn(bytes, 0x80, 0x9F));
    kinds.lead2 = bitsOf(bytesIn(bytes, 0xC2, 0xDF));
    kinds.lead3 = bitsOf(bytesIn(bytes, 0xE0, 0xEF));
    kinds.other = bitsOf(bytes) & ~(kinds.continuation | kinds.lead2 | kinds.lead3);
    kinds.e0 = bitsOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xE0))));
    kinds.ed = bitsOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xED))));
    return kinds;
}

// --- 16-byte blocks (SSSE3 and SSE4.1; the AVX2 path compiles them again) ----

#define PCA_SSE4_BODY inline __attribute__((always_inline, target("ssse3,sse4.1,popcnt")))

// The value of the character opened by each of eight bytes, from 16-bit lanes
// of the byte, the next two bytes and the masks of two- and three-byte openings;
// lanes of other bytes hold junk. The same sums as the frame's decoding, less the
// markers.
PCA_SSE4_BODY __m128i decodeLanes(__m128i first, __m128i second, __m128i third, __m128i lead2,
                                  __m128i lead3) {
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(first, _mm_set1_epi16(0x1F)), 6),
                                     _mm_and_si128(second, low6));
    const __m128i three = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(first, 12), _mm_slli_epi16(_mm_and_si128(second, low6), 6)),
        _mm_and_si128(third, low6));
    return _mm_blendv_epi8(_mm_blendv_epi8(first, two, lead2), three, lead3);
}

// The characters of a 16-byte block that start at the bits of starts, as 16-bit
// values: low holds those of bytes 0-7, high those of bytes 8-15, each packed to
// the front.
struct Gathered {
    __m128i low;
    __m128i high;
    unsigned low_count;
    unsigned count;
};

PCA_SSE4_BODY Gathered gatherBlock(__m128i bytes, uint64_t starts) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i second = _mm_srli_si128(bytes, 1);
    const __m128i third = _mm_srli_si128(bytes, 2);
    const __m128i lead2 = bytesIn(bytes, 0xC2, 0xDF);
    const __m128i lead3 = bytesIn(bytes, 0xE0, 0xEF);
    const __m128i low = decodeLanes(_mm_unpacklo_epi8(bytes, zero), _mm_unpacklo_epi8(second, zero),
                                    _mm_unpacklo_epi8(third, zero), _mm_unpacklo_epi8(lead2, lead2),
                                    _mm_unpacklo_epi8(lead3, lead3));
    const __m128i high =
        decodeLanes(_mm_unpackhi_epi8(bytes, zero), _mm_unpackhi_epi8(second, zero),
                    _mm_unpackhi_epi8(third, zero), _mm_unpackhi_epi8(lead2, lead2),
                    _mm_unpackhi_epi8(lead3, lead3));
    const unsigned low_starts = starts & 0xFF;
    const unsigned high_starts = (starts >> 8) & 0xFF;
    Gathered gathered;
    gathered.low = _mm_shuffle_epi8(low, load(kGatherLanes[low_starts].data()));
    gathered.high = _mm_shuffle_epi8(high, load(kGatherLanes[high_starts].data()));
    gathered.low_count = countBits(low_starts);
    gathered.count = gathered.low_count + countBits(high_starts);
    return gathered;
}

// Copies `bytes` bytes (at most 64) from a staging buffer with stores of fixed
// sizes, the last of which ends exactly at the end: a call of memcpy would cost
// as much as converting the block.
inline void copyStaged(void* target, const void* staged, std::size_t bytes) {
    auto* to = static_cast<uint8_t*>(target);
    const auto* from = static_cast<const uint8_t*>(staged);
    uint64_t word = 0;
    uint32_t half = 0;
    uint16_t quarter = 0;
    if (bytes >= 32) {
        store(to, load(from));
        store(to + 16, load(from + 16));
        store(to + bytes - 32, load(from + bytes - 32));
        store(to + bytes - 16, load(from + bytes - 16));
    } else if (bytes >= 16) {
        store(to, load(from));
        store(to + bytes - 16, load(from + bytes - 16));
    } else if (bytes >= 8) {
        std::memcpy(&word, from, 8);
        std::memcpy(to, &word, 8);
        std::memcpy(&word, from + bytes - 8, 8);
        std::memcpy(to + bytes - 8, &word, 8);
    } else if (bytes >= 4) {
        std::memcpy(&half, from, 4);
        std::memcpy(to, &half, 4);
        std::memcpy(&half, from + bytes - 4, 4);
        std::memcpy(to + bytes - 4, &half, 4);
    } else if (bytes >= 2) {
        std::memcpy(&quarter, from, 2);
        std::memcpy(to, &quarter, 2);
        std::memcpy(&quarter, from + bytes - 2, 2);
        std::memcpy(to + bytes - 2, &quarter, 2);
    } else if (bytes == 1) {
        *to = *from;
    }
}

// Writes exactly the gathered units: the two halves meet in a local buffer first.
PCA_SSE4_BODY void writeGathered(const Gathered& gathered, uint16_t* target) {
    alignas(16) uint16_t staged[16];
    store(staged, gathered.low);
    store(staged + gathered.low_count, gathered.high);
    copyStaged(target, staged, gathered.count * sizeof(uint16_t));
}

PCA_SSE4_BODY void writeGathered(const Gathered& gathered, uint32_t* target) {
    alignas(16) uint32_t staged[16];
    store(staged, _mm_cvtepu16_epi32(gathered.low));
    store(staged + 4, _mm_cvtepu16_epi32(_mm_srli_si128(gathered.low, 8)));
    store(staged + gathered.low_count, _mm_cvtepu16_epi32(gathered.high));
    store(staged + gathered.low_count + 4, _mm_cvtepu16_epi32(_mm_srli_si128(gathered.high, 8)));
    copyStaged(target, staged, gathered.count * sizeof(uint32_t));
}

PCA_SSE4_BODY void widenASCII(__m128i bytes, uint16_t* target) {
    store(target, _mm_cvtepu8_epi16(bytes));
    store(target + 8, _mm_cvtepu8_epi16(_mm_srli_si128(bytes, 8)));
}

PCA_SSE4_BODY void widenASCII(__m128i bytes, uint32_t* target) {
    for (int quarter = 0; quarter < 4; ++quarter) {
        store(target + 4 * quarter, _mm_cvtepu8_epi32(bytes));
        bytes = _mm_srli_si128(bytes, 4);
    }
}

// One 16-byte block of UTF-8 at source (16 bytes left, room for 16 units):
// returns the bytes converted, 0 when the block opens with a character for the
// frame.
template <typename Target>
PCA_SSE4_BODY unsigned convertBlock(const uint8_t* source, Target* target, unsigned& written) {
    const __m128i bytes = load(source);
    if (_mm_movemask_epi8(bytes) == 0) {
        widenASCII(bytes, target);
        written = kBlock;
        return kBlock;
    }
    uint64_t starts = 0;
    const unsigned length = plainStretch(kindsOf(bytes), kBlock, starts);
    if (length == 0) return 0;
    const Gathered gathered = gatherBlock(bytes, starts);
    writeGathered(gathered, target);
    written = gathered.count;
    return length;
}

constexpr std::size_t kUnitBlock = 8;

// The first `usable` of eight UTF-16 units (none a surrogate) as UTF-8 into target,
// which has room for 24 bytes: returns the bytes written.
PCA_SSE4_BODY unsigned encodeBlock8(__m128i units, unsigned usable, uint8_t* target) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i all = _mm_cmpeq_epi16(zero, zero);
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i marker = _mm_set1_epi16(0x80);
    const __m128i two_bytes = _mm_xor_si128(
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<int16_t>(0xFF80))), zero),
        all);
    const __m128i three_bytes = _mm_xor_si128(
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<int16_t>(0xF800))), zero),
        all);
    __m128i first = _mm_blendv_epi8(
        units, _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0)), two_bytes);
    first = _mm_blendv_epi8(first, _mm_or_si128(_mm_srli_epi16(units, 12), _mm_set1_epi16(0xE0)),
                            three_bytes);
    const __m128i last = _mm_or_si128(_mm_and_si128(units, low6), marker);
    const __m128i middle = _mm_blendv_epi8(
        last, _mm_or_si128(_mm_and_si128(_mm_srli_epi16(units, 6), low6), marker), three_bytes);
    const __m128i pairs = _mm_or_si128(first, _mm_slli_epi16(middle, 8));
    const unsigned lengths =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(two_bytes, three_bytes)));
    const unsigned twos = lengths & 0xFF;
    const unsigned threes = lengths >> 8;
    const PackEntry& low = kPackUTF8[(twos & 0xF) | (threes & 0xF) << 4];
    const PackEntry& high = kPackUTF8[(twos >> 4) | (threes >> 4) << 4];
    const __m128i low_bytes =
        _mm_shuffle_epi8(_mm_unpacklo_epi16(pairs, last), load(low.shuffle.data()));
    const __m128i high_bytes =
        _mm_shuffle_epi8(_mm_unpackhi_epi16(pairs, last), load(high.shuffle.data()));
    const uint64_t kept = bitsBelow(usable);
    const unsigned length = usable + countBits(twos & kept) + countBits(threes & kept);
    if (length == 3 * kUnitBlock) {
        // Eight units of three bytes each, as Chinese text is: twelve bytes from
        // each half, joined in registers and written as 16 and 8 bytes.
        store(target, _mm_or_si128(low_bytes, _mm_slli_si128(high_bytes, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target + 16), _mm_srli_si128(high_bytes, 4));
        return length;
    }
    alignas(16) uint8_t staged[32];
    store(staged, low_bytes);
    store(staged + low.length, high_bytes);
    copyStaged(target, staged, length);
    return length;
}

// The units before the first surrogate among eight.
PCA_SSE4_BODY unsigned unitsBeforeSurrogate(__m128i units) {
    const __m128i top = _mm_and_si128(units, _mm_set1_epi16(static_cast<int16_t>(0xF800)));
    const unsigned surrogates = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<int16_t>(0xD800)))));
    return surrogates != 0 ? lowestBit(surrogates) / 2 : 8;
}


// Eight UTF-16 units at source (room for 24 bytes): returns the units converted,
// 0 when the first is a surrogate.
PCA_SSE4_BODY unsigned convertBlock(const uint16_t* source, uint8_t* target, unsigned& written) {
    const __m128i units = load(source);
    if (_mm_testz_si128(units, _mm_set1_epi16(static_cast<int16_t>(0xFF80)))) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target), _mm_packus_epi16(units, units));
        written = kUnitBlock;
        return kUnitBlock;
    }
    const unsigned usable = unitsBeforeSurrogate(units);
    if (usable == 0) return 0;
    written = encodeBlock8(units, usable, target);
    return usable;
}

#undef PCA_SSE4_BODY

// --- 32-byte blocks (AVX-512 with VBMI2, whose compress instructions pack the
// characters' units directly and whose masked stores write exactly them) ------

#define PCA_AVX512_BODY                  \
    inline __attribute__((always_inline, \
                          target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt")))

constexpr std::size_t kWideBlock = 32;
constexpr std::size_t kWideUnitBlock = 16;

PCA_AVX512_BODY uint64_t bitsIn(__m256i bytes, uint8_t low, uint8_t high) {
    const __m256i shifted = _mm256_sub_epi8(bytes, _mm256_set1_epi8(static_cast<char>(low)));
    return _mm256_cmple_epu8_mask(shifted, _mm256_set1_epi8(static_cast<char>(high - low)));
}

PCA_AVX512_BODY uint64_t bitsEqual(__m256i bytes, uint8_t value) {
    return _mm256_cmpeq_epi8_mask(bytes, _mm256_set1_epi8(static_cast<char>(value)));
}

// Lane k of entry d is k + d: the lanes d places further on.
constexpr std::array<std::array<uint16_t, 32>, 3> kLaneShift = [] {
    std::array<std::array<uint16_t, 32>, 3> table{};
    for (unsigned shift = 0; shift < 3; ++shift) {
        for (unsigned lane = 0; lane < 32; ++lane) {
            table[shift][lane] = static_cast<uint16_t>((lane + shift) % 32);
        }
    }
    return table;
}();

PCA_AVX512_BODY void writeWide(__m512i values, unsigned count, uint16_t* target) {
    _mm512_mask_storeu_epi16(target, static_cast<__mmask32>(bitsBelow(count)), values);
}

PCA_AVX512_BODY void writeWide(__m512i values, unsigned count, uint32_t* target) {
    const unsigned low_count = std::min(count, 16u);
    _mm512_mask_storeu_epi32(target, static_cast<__mmask16>(bitsBelow(low_count)),
                             _mm512_cvtepu16_epi32(_mm512_castsi512_si256(values)));
    if (count > 16) {
        _mm512_mask_storeu_epi32(target + 16, static_cast<__mmask16>(bitsBelow(count - 16)),
                                 _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(values, 1)));
    }
}

// The first `width` bytes of a block (all 32 but at the end of the source, where the
// masked load reads only the bytes that are there and the rest are zeros, which the
// stretch never reaches).
template <typename Target>
PCA_AVX512_BODY unsigned convertWideBlock(const uint8_t* source, Target* target, unsigned& written,
                                          unsigned width = kWideBlock) {
    // A whole block keeps its plain load, which the masked one slows on ASCII.
    const __m256i bytes =
        width == kWideBlock
            ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source))
            : _mm256_maskz_loadu_epi8(static_cast<__mmask32>(bitsBelow(width)), source);
    const __m512i first = _mm512_cvtepu8_epi16(bytes);
    const uint64_t non_ascii = _mm256_movepi8_mask(bytes);
    if (non_ascii == 0) {
        writeWide(first, width, target);
        written = width;
        return width;
    }
    UTF8Kinds kinds{};
    kinds.continuation = bitsIn(bytes, 0x80, 0xBF);
    kinds.low_continuation = bitsIn(bytes, 0x80, 0x9F);
    kinds.lead2 = bitsIn(bytes, 0xC2, 0xDF);
    kinds.lead3 = bitsIn(bytes, 0xE0, 0xEF);
    kinds.other = non_ascii & ~(kinds.continuation | kinds.lead2 | kinds.lead3);
    kinds.e0 = bitsEqual(bytes, 0xE0);
    kinds.ed = bitsEqual(bytes, 0xED);
    uint64_t starts = 0;
    const unsigned length = plainStretch(kinds, width, starts);
    if (length == 0) return 0;

    const __m512i second =
        _mm512_permutexvar_epi16(_mm512_loadu_si512(kLaneShift[1].data()), first);
    const __m512i third = _mm512_permutexvar_epi16(_mm512_loadu_si512(kLaneShift[2].data()), first);
    const __m512i low6 = _mm512_set1_epi16(0x3F);
    const __m512i two =
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(first, _mm512_set1_epi16(0x1F)), 6),
                        _mm512_and_si512(second, low6));
    const __m512i three =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(first, 12),
                                        _mm512_slli_epi16(_mm512_and_si512(second, low6), 6)),
                        _mm512_and_si512(third, low6));
    __m512i values = _mm512_mask_blend_epi16(static_cast<__mmask32>(kinds.lead2), first, two);
    values = _mm512_mask_blend_epi16(static_cast<__mmask32>(kinds.lead3), values, three);
    const unsigned count = countBits(starts);
    writeWide(_mm512_maskz_compress_epi16(static_cast<__mmask32>(starts), values), count, target);
    written = count;
    return length;
}

PCA_AVX512_BODY unsigned convertWideBlock(const uint16_t* source, uint8_t* target,
                                          unsigned& written) {
    const __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    const __mmask16 surrogates = _mm256_cmpeq_epi16_mask(
        _mm256_and_si256(units, _mm256_set1_epi16(static_cast<int16_t>(0xF800))),
        _mm256_set1_epi16(static_cast<int16_t>(0xD800)));
    const unsigned usable = surrogates != 0 ? lowestBit(surrogates) : kWideUnitBlock;
    if (usable == 0) return 0;
    const __m512i wide = _mm512_cvtepu16_epi32(units);
    const __mmask16 two_bytes = _mm512_test_epi32_mask(wide, _mm512_set1_epi32(0xFF80));
    const __mmask16 three_bytes = _mm512_test_epi32_mask(wide, _mm512_set1_epi32(0xF800));
    if (two_bytes == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm512_cvtepi32_epi8(wide));
        written = kWideUnitBlock;
        return kWideUnitBlock;
    }
    const __m512i low6 = _mm512_set1_epi32(0x3F);
    const __m512i marker = _mm512_set1_epi32(0x80);
    __m512i first = _mm512_mask_blend_epi32(
        two_bytes, wide, _mm512_or_si512(_mm512_srli_epi32(wide, 6), _mm512_set1_epi32(0xC0)));
    first = _mm512_mask_blend_epi32(
        three_bytes, first, _mm512_or_si512(_mm512_srli_epi32(wide, 12), _mm512_set1_epi32(0xE0)));
    const __m512i last = _mm512_or_si512(_mm512_and_si512(wide, low6), marker);
    const __m512i middle = _mm512_mask_blend_epi32(
        three_bytes, last,
        _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(wide, 6), low6), marker));
    const __m512i bytes = _mm512_or_si512(_mm512_or_si512(first, _mm512_slli_epi32(middle, 8)),
                                          _mm512_slli_epi32(last, 16));
    // Per unit: its first byte, the second where it takes two, the third where three;
    // nothing of the units from the first surrogate on.
    __m512i kept = _mm512_set1_epi32(0xFF);
    kept = _mm512_mask_mov_epi32(kept, two_bytes, _mm512_set1_epi32(0xFFFF));
    kept = _mm512_mask_mov_epi32(kept, three_bytes, _mm512_set1_epi32(0xFFFFFF));
    kept = _mm512_maskz_mov_epi32(static_cast<__mmask16>(bitsBelow(usable)), kept);
    const __mmask64 kept_bytes = _mm512_test_epi8_mask(kept, kept);
    const unsigned count = countBits(kept_bytes);
    _mm512_mask_storeu_epi8(target, bitsBelow(count),
                            _mm512_maskz_compress_epi8(kept_bytes, bytes));
    written = count;
    return usable;
}

// Runs of Chinese text, 48 bytes at a time: sixteen plain three-byte sequences
// (no E0 or ED opening, whose second bytes are narrower) need no compress, only
// a fixed gather of each sequence's bytes into a 32-bit lane.
constexpr uint64_t kThreeByteOpenings = 0x249249249249;  // bytes 0, 3, ..., 45
constexpr std::size_t kThreeByteRunBytes = 48;
constexpr std::size_t kThreeByteRunUnits = 16;

// Byte 4k + j of a 32-bit lane k is byte 3k + j of the run (j < 3; byte 3 is junk).
constexpr std::array<uint8_t, 64> kThreeByteGather = [] {
    std::array<uint8_t, 64> table{};
    for (unsigned lane = 0; lane < 16; ++lane) {
        for (unsigned k = 0; k < 4; ++k)
            table[4 * lane + k] = static_cast<uint8_t>(3 * lane + k % 3);
    }
    return table;
}();

PCA_AVX512_BODY __m512i threeByteValues(__m512i bytes) {
    const __m512i lanes =
        _mm512_permutexvar_epi8(_mm512_loadu_si512(kThreeByteGather.data()), bytes);
    const __m512i low6 = _mm512_set1_epi32(0x3F);
    const __m512i top = _mm512_slli_epi32(_mm512_and_si512(lanes, _mm512_set1_epi32(0x0F)), 12);
    const __m512i middle =
        _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(lanes, 8), low6), 6);
    const __m512i bottom = _mm512_and_si512(_mm512_srli_epi32(lanes, 16), low6);
    return _mm512_or_si512(_mm512_or_si512(top, middle), bottom);
}

PCA_AVX512_BODY bool isThreeByteRun48(__m512i bytes) {
    const uint64_t run = bitsBelow(kThreeByteRunBytes);
    const uint64_t openings =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(bytes, _mm512_set1_epi8(static_cast<char>(0xF0))),
                               _mm512_set1_epi8(static_cast<char>(0xE0)));
    const uint64_t continuations =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(bytes, _mm512_set1_epi8(static_cast<char>(0xC0))),
                               _mm512_set1_epi8(static_cast<char>(0x80)));
    const uint64_t narrow =
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xE0))) |
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xED)));
    return (openings & run) == kThreeByteOpenings &&
           (continuations & run) == (run & ~kThreeByteOpenings) &&
           (narrow & kThreeByteOpenings) == 0;
}

PCA_AVX512_BODY void writeThreeByteRun(__m512i values, uint16_t* target) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), _mm512_cvtepi32_epi16(values));
}

PCA_AVX512_BODY void writeThreeByteRun(__m512i values, uint32_t* target) {
    _mm512_storeu_si512(target, values);
}

template <typename Target>
PCA_AVX512_BODY bool convertWideThreeByteRun(const uint8_t*& source, const uint8_t* source_end,
                                             Target*& target, Target* target_end) {
    bool converted = false;
    while (unitsLeft(source, source_end) >= kThreeByteRunBytes &&
           unitsLeft(target, target_end) >= kThreeByteRunUnits) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(bitsBelow(kThreeByteRunBytes), source);
        if (!isThreeByteRun48(bytes)) break;
        writeThreeByteRun(threeByteValues(bytes), target);
        source += kThreeByteRunBytes;
        target += kThreeByteRunUnits;
        converted = true;
    }
    // The run's last characters, fewer than sixteen, in the SSE2 blocks of five.
    return convertThreeByteRun(source, source_end, target, target_end) || converted;
}

// The last bytes of the source, fewer than a block, as one short block while the
// room holds as many units as there are bytes left (each character takes at least
// one byte): a short text converts in a block or two instead of a character at a
// time. Returns true when it has converted the whole source.
template <typename Target>
PCA_AVX512_BODY bool convertWideTail(const uint8_t*& source, const uint8_t* source_end,
                                     Target*& target, Target* target_end) {
    for (;;) {
        const std::size_t left = unitsLeft(source, source_end);
        if (left == 0) return true;
        if (left >= kWideBlock || unitsLeft(target, target_end) < left) return false;
        unsigned written = 0;
        const unsigned read =
            convertWideBlock(source, target, written, static_cast<unsigned>(left));
        if (read == 0) return false;
        source += read;
        target += written;
    }
}

#undef PCA_AVX512_BODY

// The block loops of a wide path, compiled for its instruction set so that its
// block conversion is inlined into them: a struct with the fast path of each
// direction with wide blocks, which converts blocks while the source holds one
// and the room the most one can take, then hands the rest to the SSE2 blocks.
// Runs of Chinese text go to a loop of three-byte blocks, which beats the general
// blocks on them. From UTF-16, after a block of ASCII the SSE2 ASCII copy goes
// on as long as the ASCII lasts, which is faster than the wide blocks there
// (only an all-ASCII block writes one byte per unit, as many as a whole block). A
// run returns true when it has converted the whole source and false at a
// character left to the frame. (A macro, because a target attribute cannot be a
// template argument.)
#define PCA_WIDE_PATH(Name, instructions, three_byte_run, block, tail, source_block, unit_block) \
    struct Name {                                                                                \
        template <typename Target>                                                               \
        __attribute__((target(instructions))) static bool run(const uint8_t*& source,            \
                                                              const uint8_t* source_end,         \
                                                              Target*& target,                   \
                                                              Target* target_end) {              \
            while (unitsLeft(source, source_end) >= (source_block) &&                            \
                   unitsLeft(target, target_end) >= (source_block)) {                            \
                if (opensPlainThreeByte(source[0]) && opensPlainThreeByte(source[3]) &&          \
                    three_byte_run(source, source_end, target, target_end)) {                    \
                    continue;                                                                    \
                }                                                                                \
                unsigned written = 0;                                                            \
                const unsigned read = block(source, target, written);                            \
                if (read == 0) return false;                                                     \
                source += read;                                                                  \
                target += written;                                                               \
            }                                                                                    \
            return tail(source, source_end, target, target_end) ||                               \
                   convertPlain(source, source_end, target, target_end);                         \
        }                                                                                        \
        __attribute__((target(instructions))) static bool run(const uint16_t*& source,           \
                                                              const uint16_t* source_end,        \
                                                              uint8_t*& target,                  \
                                                              uint8_t* target_end) {             \
            while (unitsLeft(source, source_end) >= (unit_block) &&                              \
                   unitsLeft(target, target_end) >= 3 * (unit_block)) {                          \
                unsigned written = 0;                                                            \
                const unsigned read = block(source, target, written);                            \
                if (read == 0) return false;                                                     \
                source += read;                                                                  \
                target += written;                                                               \
                if (written == (unit_block)) {                                                   \
                    copyASCIIBlocks(source, source_end, target, target_end);                     \
                }                                                                                \
            }                                                                                    \
            return convertPlain(source, source_end, target, target_end);                         \
        }                                                                                        \
    }

// The 16-byte paths leave the last bytes to the SSE2 blocks and the frame.
template <typename Target>
bool noTail(const uint8_t*&, const uint8_t*, Target*&, Target*) {
    return false;
}

PCA_WIDE_PATH(SSE4Blocks, "ssse3,sse4.1,popcnt", convertThreeByteRun, convertBlock, noTail, kBlock,
              kUnitBlock);
PCA_WIDE_PATH(AVX2Blocks, "avx2,popcnt", convertThreeByteRun, convertBlock, noTail, kBlock,
              kUnitBlock);
PCA_WIDE_PATH(AVX512Blocks, "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt",
              convertWideThreeByteRun, convertWideBlock, convertWideTail, kWideBlock,
              kWideUnitBlock);

#undef PCA_WIDE_PATH

// ---------------------------------------------------------------------------
// The fast path of each path, as the frame calls it.

struct SSE2Path {
    template <typename Source, typename Target>
    static bool run(const Source*& source, const Source* source_end, Target*& target,
                    Target* target_end) {
        return convertPlain(source, source_end, target, target_end);
    }
};

// The three directions with wide blocks use them; the others keep the SSE2 blocks.
template <typename Wide>
struct WidePath : SSE2Path {
    using SSE2Path::run;
    static bool run(const uint8_t*& source, const uint8_t* source_end, uint16_t*& target,
                    uint16_t* target_end) {
        return Wide::run(source, source_end, target, target_end);
    }
    static bool run(const uint8_t*& source, const uint8_t* source_end, uint32_t*& target,
                    uint32_t* target_end) {
        return Wide::run(source, source_end, target, target_end);
    }
    static bool run(const uint16_t*& source, const uint16_t* source_end, uint8_t*& target,
                    uint8_t* target_end) {
        return Wide::run(source, source_end, target, target_end);
    }
};

#endif  // __x86_64__

struct NoBlocks {
    template <typename Source, typename Target>
    static bool run(const Source*&, const Source*, Target*&, Target*) {
        return false;
    }
};

template <typename FastPath>
struct PathConverters {
    static UtfConvStatus utf32ToUtf16(const uint32_t** source, const uint32_t* source_end,
                                      uint16_t** target, uint16_t* target_end, UtfConvMode mode) {
        return convert<FastPath>(source, source_end, target, target_end, UTF32ForUTF16Reader{mode},
                                 UTF16Writer{});
    }
    static UtfConvStatus utf16ToUtf32(const uint16_t** source, const uint16_t* source_end,
                                      uint32_t** target, uint32_t* target_end, UtfConvMode mode) {
        return convert<FastPath>(source, source_end, target, target_end, UTF16Reader{mode},
                                 UTF32Writer{});
    }
    static UtfConvStatus utf16ToUtf8(const uint16_t** source, const uint16_t* source_end,
                                     uint8_t** target, uint8_t* target_end, UtfConvMode mode) {
        return convert<FastPath>(source, source_end, target, target_end, UTF16Reader{mode},
                                 UTF8Writer{});
    }
    // The mode makes no difference to the UTF-8 readers.
    static UtfConvStatus utf8ToUtf16(const uint8_t** source, const uint8_t* source_end,
                                     uint16_t** target, uint16_t* target_end, UtfConvMode) {
        return convert<FastPath>(source, source_end, target, target_end, UTF8Reader{},
                                 UTF16Writer{});
    }
    static UtfConvStatus utf32ToUtf8(const uint32_t** source, const uint32_t* source_end,
                                     uint8_t** target, uint8_t* target_end, UtfConvMode mode) {
        return convert<FastPath>(source, source_end, target, target_end, UTF32ForUTF8Reader{mode},
                                 UTF8Writer{});
    }
    static UtfConvStatus utf8ToUtf32(const uint8_t** source, const uint8_t* source_end,
                                     uint32_t** target, uint32_t* target_end, UtfConvMode) {
        return convert<FastPath>(source, source_end, target, target_end, UTF8Reader{},
                                 UTF32Writer{});
    }
    static convert_utf_paths::Converters all() {
        return {utf32ToUtf16, utf16ToUtf32, utf16ToUtf8, utf8ToUtf16, utf32ToUtf8, utf8ToUtf32};
    }
};

}  // namespace

namespace convert_utf_paths {

const char* pathName(Path path) {
    switch (path) {
        case Path::kScalar:
            return "scalar";
        case Path::kSSE2:
            return "sse2";
        case Path::kSSE4:
            return "sse4";
        case Path::kAVX2:
            return "avx2";
        case Path::kAVX512:
            return "avx512";
    }
    return "unknown";
}

bool pathSupported(Path path) {
#if !defined(__x86_64__)
    return path == Path::kScalar;
#else
    switch (path) {
        case Path::kScalar:
        case Path::kSSE2:
            return true;
        case Path::kSSE4:
            return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
                   __builtin_cpu_supports("popcnt");
        case Path::kAVX2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
        case Path::kAVX512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                   __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
    }
    return false;
#endif
}

Path widestPath() {
    Path widest = Path::kScalar;
    for (const Path path : kAllPaths) {
        if (pathSupported(path)) widest = path;
    }
    return widest;
}

Converters convertersOf(Path path) {
#if !defined(__x86_64__)
    static_cast<void>(path);
    return PathConverters<NoBlocks>::all();
#else
    switch (path) {
        case Path::kScalar:
            return PathConverters<NoBlocks>::all();
        case Path::kSSE2:
            break;
        case Path::kSSE4:
            return PathConverters<WidePath<SSE4Blocks>>::all();
        case Path::kAVX2:
            return PathConverters<WidePath<AVX2Blocks>>::all();
        case Path::kAVX512:
            return PathConverters<WidePath<AVX512Blocks>>::all();
    }
    return PathConverters<SSE2Path>::all();
#endif
}

unsigned char isLegalSequence(const uint8_t* source, const uint8_t* source_end) {
    if (unitsLeft(source, source_end) == 0) return 0;
    const unsigned length = trailingBytesForUTF8[source[0]] + 1u;
    if (unitsLeft(source, source_end) < length) return 0;
    return isLegalUTF8(source, length) ? 1 : 0;
}

}  // namespace convert_utf_paths
