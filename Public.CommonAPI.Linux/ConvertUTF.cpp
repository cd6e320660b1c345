// Transcoders between UTF-8, UTF-16 and UTF-32.
//
// Every converter is one frame (convert, at the end) over the fast path of its
// direction, a reader of its source encoding and a writer of its target encoding.
// The frame keeps the source and target positions in locals, works one character
// at a time, and stores both positions back on every return. Room and remaining
// input are always compared as counts, so no pointer is ever formed beyond either
// end, and an end that lies before its cursor simply means nothing is left.

#include "ConvertUTF.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
            unitsLeft(to, target_end) >= kPlainThreeByteRun && isPlainThreeByteRun(from)) {
            // Within a run the blocks are tested one after another directly.
            do {
                for (std::size_t k = 0; k < kPlainThreeByteRun; ++k) {
                    to[k] = static_cast<Target>(decodeThreeByte(from + 3 * k));
                }
                from += 3 * kPlainThreeByteRun;
                to += kPlainThreeByteRun;
            } while (unitsLeft(from, source_end) >= kBlock &&
                     unitsLeft(to, target_end) >= kPlainThreeByteRun && isPlainThreeByteRun(from));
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

// The frame of every converter. It stops at the first character that is bad, cut
// or without room; the utfSourceBad of a value passed over stays remembered until
// the source is done or a later stop replaces it.
template <typename Reader, typename Writer>
UtfConvStatus convert(const typename Reader::Unit** source, const typename Reader::Unit* source_end,
                      typename Writer::Unit** target, typename Writer::Unit* target_end,
                      Reader reader, Writer writer) {
    const typename Reader::Unit* from = *source;
    typename Writer::Unit* to = *target;
    UtfConvStatus result = utfConvOk;
    while (from < source_end) {
        if (convertPlain(from, source_end, to, target_end)) break;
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

}  // namespace

extern "C" {

UtfConvStatus ConvertUTF32toUTF16(const uint32_t** source, const uint32_t* source_end,
                                  uint16_t** target, uint16_t* target_end, UtfConvMode mode) {
    return convert(source, source_end, target, target_end, UTF32ForUTF16Reader{mode},
                   UTF16Writer{});
}

UtfConvStatus ConvertUTF16toUTF32(const uint16_t** source, const uint16_t* source_end,
                                  uint32_t** target, uint32_t* target_end, UtfConvMode mode) {
    return convert(source, source_end, target, target_end, UTF16Reader{mode}, UTF32Writer{});
}

UtfConvStatus ConvertUTF16toUTF8(const uint16_t** source, const uint16_t* source_end,
                                 uint8_t** target, uint8_t* target_end, UtfConvMode mode) {
    return convert(source, source_end, target, target_end, UTF16Reader{mode}, UTF8Writer{});
}

UtfConvStatus ConvertUTF8toUTF16(const uint8_t** source, const uint8_t* source_end,
                                 uint16_t** target, uint16_t* target_end, UtfConvMode) {
    return convert(source, source_end, target, target_end, UTF8Reader{}, UTF16Writer{});
}

UtfConvStatus ConvertUTF32toUTF8(const uint32_t** source, const uint32_t* source_end,
                                 uint8_t** target, uint8_t* target_end, UtfConvMode mode) {
    return convert(source, source_end, target, target_end, UTF32ForUTF8Reader{mode}, UTF8Writer{});
}

UtfConvStatus ConvertUTF8toUTF32(const uint8_t** source, const uint8_t* source_end,
                                 uint32_t** target, uint32_t* target_end, UtfConvMode) {
    return convert(source, source_end, target, target_end, UTF8Reader{}, UTF32Writer{});
}

unsigned char isLegalUTF8Sequence(const uint8_t* source, const uint8_t* source_end) {
    if (unitsLeft(source, source_end) == 0) return 0;
    const unsigned length = trailingBytesForUTF8[source[0]] + 1u;
    if (unitsLeft(source, source_end) < length) return 0;
    return isLegalUTF8(source, length) ? 1 : 0;
}

}  // extern "C"
