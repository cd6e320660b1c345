// The transcoders' frame: the readers of the source encodings, the writers of the
// target encodings, the one UTF-8 encoder of the library, and the loop that
// converts one character at a time around the fast path of a level.
//
// The frame keeps the source and target positions in locals, works one character
// at a time, and stores both positions back on every return. Room and remaining
// input are always compared as counts, so no pointer is ever formed beyond either
// end, and an end that lies before its cursor simply means nothing is left.
//
// Internal. Everything here has internal linkage: the instruction-set units
// compile it with their own flags, and a shared (weak) copy would let the linker
// hand one unit's instructions to all of them.
#ifndef PUBLIC_COMMONAPI_LINUX_UTF_FRAME_H
#define PUBLIC_COMMONAPI_LINUX_UTF_FRAME_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "ConvertUTF.h"

#define PCA_ALWAYS_INLINE inline __attribute__((always_inline))
// A path whose setup the callers that do not take it should not pay for.
#define PCA_NEVER_INLINE __attribute__((noinline))

namespace utf_frame {
namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;
constexpr uint32_t kLargestSingleUnitUtf16 = 0xFFFF;
constexpr uint32_t kLargestLegal = 0x10FFFF;
constexpr uint32_t kFirstSupplementary = 0x10000;

// The number of bytes that follow a byte when it opens a UTF-8 sequence. The
// continuation bytes 0x80-0xBF count as single bytes here; the legality test
// rejects them.
constexpr uint8_t trailing_bytes_after(std::size_t opening_byte) {
    if (opening_byte < 0xC0) return 0;
    if (opening_byte < 0xE0) return 1;
    if (opening_byte < 0xF0) return 2;
    if (opening_byte < 0xF8) return 3;
    if (opening_byte < 0xFC) return 4;
    return 5;
}

constexpr std::array<uint8_t, 256> kTrailingBytes = [] {
    std::array<uint8_t, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = trailing_bytes_after(byte);
    }
    return table;
}();

// Entry t is what the opening marker and the t continuation markers add up to
// when a sequence of t trailing bytes is summed with a shift of 6 before each
// further byte; subtracting it strips every marker bit at once.
constexpr std::array<uint32_t, 6> kMarkerSums = [] {
    constexpr std::array<uint32_t, 6> opening_marker = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    std::array<uint32_t, 6> table{};
    for (unsigned trailing = 0; trailing < table.size(); ++trailing) {
        uint32_t sum = opening_marker[trailing];
        for (unsigned k = 0; k < trailing; ++k) sum = (sum << 6) + 0x80;
        table[trailing] = sum;
    }
    return table;
}();
static_assert(kMarkerSums[0] == 0x00000000 && kMarkerSums[1] == 0x00003080 &&
              kMarkerSums[2] == 0x000E2080 && kMarkerSums[3] == 0x03C82080 &&
              kMarkerSums[4] == 0xFA082080 && kMarkerSums[5] == 0x82082080);

// Markers ORed into the opening byte of a UTF-8 sequence, by its length.
constexpr std::array<uint8_t, 5> kOpeningMarker = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

template <typename Unit>
PCA_ALWAYS_INLINE std::size_t units_left(const Unit* position, const Unit* end) {
    return end > position ? static_cast<std::size_t>(end - position) : 0;
}

PCA_ALWAYS_INLINE bool is_high_surrogate(uint32_t value) {
    return value >= kHighSurrogateFirst && value <= kHighSurrogateLast;
}
PCA_ALWAYS_INLINE bool is_low_surrogate(uint32_t value) {
    return value >= kLowSurrogateFirst && value <= kLowSurrogateLast;
}
PCA_ALWAYS_INLINE bool is_surrogate(uint32_t value) {
    return value >= kHighSurrogateFirst && value <= kLowSurrogateLast;
}

PCA_ALWAYS_INLINE bool is_continuation(uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// True when the length bytes at source form one well-formed UTF-8 sequence;
// length is the one that the opening byte announces. The second byte's range
// depends on the opening byte, which is what rules out overlong forms, encoded
// surrogates and values above 0x10FFFF.
inline bool is_legal_utf8(const uint8_t* source, unsigned length) {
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
        if (!is_continuation(source[k])) return false;
    }
    return true;
}

// 1 when the UTF-8 sequence opened at source lies wholly before source_end and is
// well formed, else 0 (an empty range included).
inline unsigned char is_legal_sequence(const uint8_t* source, const uint8_t* source_end) {
    if (units_left(source, source_end) == 0) return 0;
    const unsigned length = kTrailingBytes[source[0]] + 1u;
    if (units_left(source, source_end) < length) return 0;
    return is_legal_utf8(source, length) ? 1 : 0;
}

// --- the UTF-8 encoder --------------------------------------------------------

// The bytes that value (at most 0x10FFFF) takes in UTF-8.
PCA_ALWAYS_INLINE unsigned utf8_length(uint32_t value) {
    if (value < 0x80) return 1;
    if (value < 0x800) return 2;
    if (value < 0x10000) return 3;
    return 4;
}

// Writes value (at most 0x10FFFF) as length bytes, the last byte holding the
// lowest 6 bits.
PCA_ALWAYS_INLINE void encode_utf8(uint32_t value, unsigned length, uint8_t* target) {
    for (unsigned k = length - 1; k > 0; --k) {
        target[k] = static_cast<uint8_t>(0x80 | (value & 0x3F));
        value >>= 6;
    }
    target[0] = static_cast<uint8_t>(value | kOpeningMarker[length]);
}

// Writes value (at most 0x10FFFF) as UTF-8 at target, which has room for its
// bytes; returns the bytes written.
PCA_ALWAYS_INLINE unsigned encode_utf8(uint32_t value, uint8_t* target) {
    const unsigned length = utf8_length(value);
    encode_utf8(value, length, target);
    return length;
}

PCA_ALWAYS_INLINE void write_surrogate_pair(uint32_t value, uint16_t* target) {
    const uint32_t offset = value - kFirstSupplementary;
    target[0] = static_cast<uint16_t>((offset >> 10) + kHighSurrogateFirst);
    target[1] = static_cast<uint16_t>((offset & 0x3FF) + kLowSurrogateFirst);
}

// --- readers --------------------------------------------------------------------

// What a reader makes of the character at its cursor: a value to write, or a
// status to stop with.
struct character {
    UtfConvStatus status;  // utfConvOk, or the status to stop with at the character
    uint32_t value;
    unsigned units;  // source units the character occupies
};

constexpr character stop_with(UtfConvStatus status) { return {status, 0, 0}; }
constexpr character found(uint32_t value, unsigned units) { return {utfConvOk, value, units}; }

// The readers of the source encodings. A reader that passes over an illegal value
// instead of stopping at it sets remembered to utfSourceBad. A reader judges a
// character before the frame tests the room for it, so a bad or cut character
// wins over a full target; only the UTF-32 reader for UTF-16 targets asks for one
// unit of room first (kRoomBeforeValue).
struct utf8_reader {
    using unit = uint8_t;
    static constexpr bool kRoomBeforeValue = false;

    // Reads the sequence at source (source < end); well-formed UTF-8 only.
    static character read(const uint8_t* source, const uint8_t* end, UtfConvStatus&) {
        const unsigned trailing = kTrailingBytes[source[0]];
        const unsigned length = trailing + 1;
        // The cut test comes first: an opening byte too close to the end reports a
        // partial source even when it could never open a legal sequence.
        if (units_left(source, end) < length) return stop_with(utfSourcePartial);
        if (!is_legal_utf8(source, length)) return stop_with(utfSourceBad);
        uint32_t value = 0;
        for (unsigned k = 0; k < length; ++k) value = (value << 6) + source[k];
        return found(value - kMarkerSums[trailing], length);
    }
};

struct utf16_reader {
    using unit = uint16_t;
    static constexpr bool kRoomBeforeValue = false;
    UtfConvMode mode;

    // Reads the character at source (source < end). In lenient mode a lone
    // surrogate stands for its own value and occupies only its own unit.
    character read(const uint16_t* source, const uint16_t* end, UtfConvStatus&) const {
        const uint32_t first = source[0];
        if (is_high_surrogate(first)) {
            if (units_left(source, end) < 2) return stop_with(utfSourcePartial);
            const uint32_t second = source[1];
            if (is_low_surrogate(second)) {
                const uint32_t value = ((first - kHighSurrogateFirst) << 10) +
                                       (second - kLowSurrogateFirst) + kFirstSupplementary;
                return found(value, 2);
            }
            if (mode == utfStrict) return stop_with(utfSourceBad);
        } else if (is_low_surrogate(first) && mode == utfStrict) {
            return stop_with(utfSourceBad);
        }
        return found(first, 1);
    }
};

// UTF-32 read for a UTF-16 target. Strict mode stops at a surrogate value and
// hands on a value above 0x10FFFF, which the UTF-16 writer drops, reporting it
// once the source is done; lenient mode writes 0xFFFD for either.
struct utf32_for_utf16_reader {
    using unit = uint32_t;
    static constexpr bool kRoomBeforeValue = true;
    UtfConvMode mode;

    character read(const uint32_t* source, const uint32_t*, UtfConvStatus& remembered) const {
        const uint32_t value = *source;
        if (value <= kLargestSingleUnitUtf16) {
            // Marked rare: laid out as the straight path, this branch costs the
            // loop over other values a third of its speed.
            if (__builtin_expect(is_surrogate(value), 0)) {
                return mode == utfStrict ? stop_with(utfSourceBad)
                                         : found(kReplacementCharacter, 1);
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
struct utf32_for_utf8_reader {
    using unit = uint32_t;
    static constexpr bool kRoomBeforeValue = false;
    UtfConvMode mode;

    character read(const uint32_t* source, const uint32_t*, UtfConvStatus& remembered) const {
        const uint32_t value = *source;
        if (is_surrogate(value) && mode == utfStrict) return stop_with(utfSourceBad);
        if (value > kLargestLegal) {
            remembered = utfSourceBad;
            return found(kReplacementCharacter, 1);
        }
        return found(value, 1);
    }
};

// --- writers --------------------------------------------------------------------

// The writers of the target encodings: the units a value takes, and writing them
// once the room for them has been tested.
struct utf8_writer {
    using unit = uint8_t;
    static unsigned length(uint32_t value) { return utf8_length(value); }
    static void write(uint32_t value, unsigned length, uint8_t* target) {
        encode_utf8(value, length, target);
    }
};

// A value above 0x10FFFF has no UTF-16 form: it takes no units and is dropped.
struct utf16_writer {
    using unit = uint16_t;
    static unsigned length(uint32_t value) {
        if (value <= kLargestSingleUnitUtf16) return 1;
        return value <= kLargestLegal ? 2 : 0;
    }
    static void write(uint32_t value, unsigned length, uint16_t* target) {
        if (length == 1) {
            *target = static_cast<uint16_t>(value);
        } else if (length == 2) {
            write_surrogate_pair(value, target);
        }
    }
};

struct utf32_writer {
    using unit = uint32_t;
    static unsigned length(uint32_t) { return 1; }
    static void write(uint32_t value, unsigned, uint32_t* target) { *target = value; }
};

// --- bits of block masks ----------------------------------------------------------

PCA_ALWAYS_INLINE unsigned lowest_bit(uint64_t bits) {
    return static_cast<unsigned>(__builtin_ctzll(bits));
}
PCA_ALWAYS_INLINE unsigned highest_bit(uint64_t bits) {
    return 63u - static_cast<unsigned>(__builtin_clzll(bits));
}
PCA_ALWAYS_INLINE uint64_t bits_below(unsigned count) {
    return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}
PCA_ALWAYS_INLINE unsigned count_bits(uint64_t bits) {
    return static_cast<unsigned>(__builtin_popcountll(bits));
}

// --- the frame ------------------------------------------------------------------

// The ASCII units at source, one at a time, while there is room: after a block
// that held something else, the rest of a short run of ASCII.
template <typename Source, typename Target>
PCA_ALWAYS_INLINE void copy_ascii_units(const Source*& source, const Source* source_end,
                                        Target*& target, Target* target_end) {
    std::size_t count = std::min(units_left(source, source_end), units_left(target, target_end));
    while (count > 0 && *source < 0x80) {
        *target++ = static_cast<Target>(*source++);
        --count;
    }
}

// The fast path of a level for no direction: the frame alone.
struct no_blocks {
    template <typename Source, typename Target>
    static bool run(const Source*&, const Source*, Target*&, Target*) {
        return false;
    }
};

// The frame of every converter. Before each character it lets the fast path
// convert what it can: the fast path converts from source while every character
// is one it handles and fits into the room left, and stops, cursors on it, at the
// first that is not or does not, returning true when it has converted the whole
// source; it leaves exactly the state that converting the same characters here
// would. The frame stops at the first character that is bad, cut or without room;
// the utfSourceBad of a value passed over stays remembered until the source is
// done or a later stop replaces it.
template <typename FastPath, typename Reader, typename Writer>
UtfConvStatus convert(const typename Reader::unit** source, const typename Reader::unit* source_end,
                      typename Writer::unit** target, typename Writer::unit* target_end,
                      Reader reader, Writer writer) {
    const typename Reader::unit* from = *source;
    typename Writer::unit* to = *target;
    UtfConvStatus result = utfConvOk;
    while (from < source_end) {
        if (FastPath::run(from, source_end, to, target_end)) break;
        if (Reader::kRoomBeforeValue && units_left(to, target_end) == 0) {
            result = utfTargetFull;
            break;
        }
        const character read = reader.read(from, source_end, result);
        if (read.status != utfConvOk) {
            result = read.status;
            break;
        }
        const unsigned length = writer.length(read.value);
        if (units_left(to, target_end) < length) {
            result = utfTargetFull;
            break;
        }
        writer.write(read.value, length, to);
        to += length;
        from += read.units;
    }
    *source = from;
    *target = to;
    return result;
}

// The six converters of a level, each the frame over the level's fast path.
// The mode makes no difference to the UTF-8 readers.
template <typename FastPath>
struct frame_converters {
    static UtfConvStatus utf32_to_utf16(const uint32_t** source, const uint32_t* source_end,
                                        uint16_t** target, uint16_t* target_end, UtfConvMode mode) {
        return convert<FastPath>(source, source_end, target, target_end,
                                 utf32_for_utf16_reader{mode}, utf16_writer{});
    }
    static UtfConvStatus utf16_to_utf32(const uint16_t** source, const uint16_t* source_end,
                                        uint32_t** target, uint32_t* target_end, UtfConvMode mode) {
        return convert<FastPath>(source, source_end, target, target_end, utf16_reader{mode},
                                 utf32_writer{});
    }
    static UtfConvStatus utf16_to_utf8(const uint16_t** source, const uint16_t* source_end,
                                       uint8_t** target, uint8_t* target_end, UtfConvMode mode) {
        return convert<FastPath>(source, source_end, target, target_end, utf16_reader{mode},
                                 utf8_writer{});
    }
    static UtfConvStatus utf8_to_utf16(const uint8_t** source, const uint8_t* source_end,
                                       uint16_t** target, uint16_t* target_end, UtfConvMode) {
        return convert<FastPath>(source, source_end, target, target_end, utf8_reader{},
                                 utf16_writer{});
    }
    static UtfConvStatus utf32_to_utf8(const uint32_t** source, const uint32_t* source_end,
                                       uint8_t** target, uint8_t* target_end, UtfConvMode mode) {
        return convert<FastPath>(source, source_end, target, target_end,
                                 utf32_for_utf8_reader{mode}, utf8_writer{});
    }
    static UtfConvStatus utf8_to_utf32(const uint8_t** source, const uint8_t* source_end,
                                       uint32_t** target, uint32_t* target_end, UtfConvMode) {
        return convert<FastPath>(source, source_end, target, target_end, utf8_reader{},
                                 utf32_writer{});
    }
};

}  // namespace
}  // namespace utf_frame

#endif  // PUBLIC_COMMONAPI_LINUX_UTF_FRAME_H
