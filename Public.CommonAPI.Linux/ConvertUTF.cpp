// Transcoders between UTF-8, UTF-16 and UTF-32.
//
// Each converter keeps its source and target positions in locals, works one
// character at a time, and stores both positions back on every return. Room and
// remaining input are always compared as counts, so no pointer is ever formed
// beyond either end, and an end that lies before its cursor simply means nothing
// is left.

#include "ConvertUTF.h"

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

struct Character {
    UtfConvStatus status;  // utfConvOk when value holds a character
    uint32_t value;
    unsigned units;  // source units the character occupies
};

// Reads the UTF-8 sequence at source (source < end).
Character readUTF8(const uint8_t* source, const uint8_t* end) {
    const unsigned trailing = trailingBytesForUTF8[source[0]];
    const unsigned length = trailing + 1;
    // The cut test comes first: an opening byte too close to the end reports a
    // partial source even when it could never open a legal sequence.
    if (unitsLeft(source, end) < length) return {utfSourcePartial, 0, 0};
    if (!isLegalUTF8(source, length)) return {utfSourceBad, 0, 0};
    uint32_t value = 0;
    for (unsigned k = 0; k < length; ++k) value = (value << 6) + source[k];
    return {utfConvOk, value - offsetsFromUTF8[trailing], length};
}

// Reads the UTF-16 character at source (source < end). In lenient mode a lone
// surrogate stands for its own value and occupies only its own unit.
Character readUTF16(const uint16_t* source, const uint16_t* end, UtfConvMode mode) {
    const uint32_t first = source[0];
    if (isHighSurrogate(first)) {
        if (unitsLeft(source, end) < 2) return {utfSourcePartial, 0, 0};
        const uint32_t second = source[1];
        if (isLowSurrogate(second)) {
            const uint32_t value = ((first - kHighSurrogateFirst) << 10) +
                                   (second - kLowSurrogateFirst) + kFirstSupplementary;
            return {utfConvOk, value, 2};
        }
        if (mode == utfStrict) return {utfSourceBad, 0, 0};
    } else if (isLowSurrogate(first) && mode == utfStrict) {
        return {utfSourceBad, 0, 0};
    }
    return {utfConvOk, first, 1};
}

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

// Fast paths: copy whole blocks of 16 ASCII units while at least 16 units are
// left on both sides. An ASCII unit is always a whole character that needs one
// unit of room and never changes a status, so these leave exactly the state that
// converting the same units one by one would; they stop at the first block that
// holds anything else and leave it to the general loop.
constexpr std::size_t kBlock = 16;

#if defined(__SSE2__)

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
    while (unitsLeft(source, source_end) >= kBlock && unitsLeft(target, target_end) >= kBlock) {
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
    while (unitsLeft(source, source_end) >= kBlock && unitsLeft(target, target_end) >= kBlock) {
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
    while (unitsLeft(source, source_end) >= kBlock && unitsLeft(target, target_end) >= kBlock) {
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
    while (unitsLeft(source, source_end) >= kBlock && unitsLeft(target, target_end) >= kBlock) {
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

}  // namespace

extern "C" {

UtfConvStatus ConvertUTF32toUTF16(const uint32_t** source, const uint32_t* source_end,
                                  uint16_t** target, uint16_t* target_end, UtfConvMode mode) {
    const uint32_t* from = *source;
    uint16_t* to = *target;
    UtfConvStatus result = utfConvOk;
    while (from < source_end) {
        const std::size_t room = unitsLeft(to, target_end);
        if (room == 0) {
            result = utfTargetFull;
            break;
        }
        const uint32_t value = *from;
        if (value <= kLargestSingleUnitUTF16) {
            if (isSurrogate(value)) {
                if (mode == utfStrict) {
                    result = utfSourceBad;
                    break;
                }
                *to++ = kReplacementCharacter;
            } else {
                *to++ = static_cast<uint16_t>(value);
            }
        } else if (value > kLargestLegal) {
            // Passed over, not stopped at: strict mode drops the value and
            // reports it once the source is done.
            if (mode == utfStrict) {
                result = utfSourceBad;
            } else {
                *to++ = kReplacementCharacter;
            }
        } else {
            if (room < 2) {
                result = utfTargetFull;
                break;
            }
            writeSurrogatePair(value, to);
            to += 2;
        }
        ++from;
    }
    *source = from;
    *target = to;
    return result;
}

UtfConvStatus ConvertUTF16toUTF32(const uint16_t** source, const uint16_t* source_end,
                                  uint32_t** target, uint32_t* target_end, UtfConvMode mode) {
    const uint16_t* from = *source;
    uint32_t* to = *target;
    UtfConvStatus result = utfConvOk;
    while (from < source_end) {
        const Character character = readUTF16(from, source_end, mode);
        if (character.status != utfConvOk) {
            result = character.status;
            break;
        }
        if (unitsLeft(to, target_end) == 0) {
            result = utfTargetFull;
            break;
        }
        *to++ = character.value;
        from += character.units;
    }
    *source = from;
    *target = to;
    return result;
}

UtfConvStatus ConvertUTF16toUTF8(const uint16_t** source, const uint16_t* source_end,
                                 uint8_t** target, uint8_t* target_end, UtfConvMode mode) {
    const uint16_t* from = *source;
    uint8_t* to = *target;
    UtfConvStatus result = utfConvOk;
    while (from < source_end) {
        if (*from < 0x80) {
            copyASCIIBlocks(from, source_end, to, target_end);
            if (from == source_end) break;
        }
        const Character character = readUTF16(from, source_end, mode);
        if (character.status != utfConvOk) {
            result = character.status;
            break;
        }
        const unsigned length = bytesInUTF8(character.value);
        if (unitsLeft(to, target_end) < length) {
            result = utfTargetFull;
            break;
        }
        writeUTF8(character.value, length, to);
        to += length;
        from += character.units;
    }
    *source = from;
    *target = to;
    return result;
}

UtfConvStatus ConvertUTF8toUTF16(const uint8_t** source, const uint8_t* source_end,
                                 uint16_t** target, uint16_t* target_end, UtfConvMode) {
    const uint8_t* from = *source;
    uint16_t* to = *target;
    UtfConvStatus result = utfConvOk;
    while (from < source_end) {
        if (*from < 0x80) {
            copyASCIIBlocks(from, source_end, to, target_end);
            if (from == source_end) break;
        }
        const Character character = readUTF8(from, source_end);
        if (character.status != utfConvOk) {
            result = character.status;
            break;
        }
        const std::size_t room = unitsLeft(to, target_end);
        if (character.value <= kLargestSingleUnitUTF16) {
            if (room == 0) {
                result = utfTargetFull;
                break;
            }
            *to++ = static_cast<uint16_t>(character.value);
        } else {
            if (room < 2) {
                result = utfTargetFull;
                break;
            }
            writeSurrogatePair(character.value, to);
            to += 2;
        }
        from += character.units;
    }
    *source = from;
    *target = to;
    return result;
}

UtfConvStatus ConvertUTF32toUTF8(const uint32_t** source, const uint32_t* source_end,
                                 uint8_t** target, uint8_t* target_end, UtfConvMode mode) {
    const uint32_t* from = *source;
    uint8_t* to = *target;
    UtfConvStatus result = utfConvOk;
    while (from < source_end) {
        if (*from < 0x80) {
            copyASCIIBlocks(from, source_end, to, target_end);
            if (from == source_end) break;
        }
        uint32_t value = *from;
        if (isSurrogate(value) && mode == utfStrict) {
            result = utfSourceBad;
            break;
        }
        if (value > kLargestLegal) {
            // Replaced in either mode and reported once the source is done,
            // unless a later stop reports something else.
            value = kReplacementCharacter;
            result = utfSourceBad;
        }
        const unsigned length = bytesInUTF8(value);
        if (unitsLeft(to, target_end) < length) {
            result = utfTargetFull;
            break;
        }
        writeUTF8(value, length, to);
        to += length;
        ++from;
    }
    *source = from;
    *target = to;
    return result;
}

UtfConvStatus ConvertUTF8toUTF32(const uint8_t** source, const uint8_t* source_end,
                                 uint32_t** target, uint32_t* target_end, UtfConvMode) {
    const uint8_t* from = *source;
    uint32_t* to = *target;
    UtfConvStatus result = utfConvOk;
    while (from < source_end) {
        if (*from < 0x80) {
            copyASCIIBlocks(from, source_end, to, target_end);
            if (from == source_end) break;
        }
        const Character character = readUTF8(from, source_end);
        if (character.status != utfConvOk) {
            result = character.status;
            break;
        }
        if (unitsLeft(to, target_end) == 0) {
            result = utfTargetFull;
            break;
        }
        *to++ = character.value;
        from += character.units;
    }
    *source = from;
    *target = to;
    return result;
}

unsigned char isLegalUTF8Sequence(const uint8_t* source, const uint8_t* source_end) {
    if (unitsLeft(source, source_end) == 0) return 0;
    const unsigned length = trailingBytesForUTF8[source[0]] + 1u;
    if (unitsLeft(source, source_end) < length) return 0;
    return isLegalUTF8(source, length) ? 1 : 0;
}

}  // extern "C"
