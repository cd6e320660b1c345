// Plain converters between UTF-8, UTF-16 and UTF-32, one character per step and
// without a fast path, for the tests to hold the library's transcoders against:
// the same status, the same units read and the same units written, for a target
// of `room` units, in either mode. Written from the conversion rules with the
// helpers of well_formed.h and utf8_encoding.h; nothing here calls the library,
// which gives only the status and mode values (ConvertUTF.h).
#ifndef PCA_TESTS_PLAIN_TRANSCODERS_H
#define PCA_TESTS_PLAIN_TRANSCODERS_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "ConvertUTF.h"
#include "utf8_encoding.h"
#include "well_formed.h"

namespace plain_transcoders {

// What a conversion came to: its status, the source units it read and the
// target units it wrote.
template <typename Out>
struct Outcome {
    UtfConvStatus status;
    // Counts source units, not characters: a surrogate pair adds 2, a UTF-8 sequence its whole
    // length. After a stop it is the index of the character that was not converted.
    std::size_t consumed;
    std::vector<Out> written;
};

template <typename Out>
bool operator==(const Outcome<Out>& a, const Outcome<Out>& b) {
    return a.status == b.status && a.consumed == b.consumed && a.written == b.written;
}

template <typename Out>
std::ostream& operator<<(std::ostream& os, const Outcome<Out>& outcome) {
    os << "status " << outcome.status << ", consumed " << outcome.consumed << ", written {"
       << std::hex;
    // The cast makes the stream print numbers; a std::uint8_t unit would otherwise come out as a
    // raw character.
    for (const Out unit : outcome.written) os << ' ' << static_cast<std::uint32_t>(unit);
    // Hex output is sticky on a stream, so it is set back to decimal for whatever the caller
    // prints next.
    return os << " }" << std::dec;
}

// A step either stops with a status or consumes units and yields target units.
template <typename Out>
struct Step {
    UtfConvStatus stop;  // utfConvOk: the character was converted
    // Set when the step went past a bad value instead of stopping at it: the walk goes on, but the
    // outcome is marked utfSourceBad.
    bool passed_over_bad;
    std::size_t consumed;
    std::vector<Out> units;
};

// A stop consumes nothing and yields nothing, so the outcome keeps only the characters completed
// before it.
template <typename Out>
Step<Out> stop_at(UtfConvStatus status) {
    return {status, false, 0, {}};
}

// Writes a character whole or not at all. With room for one unit and a surrogate pair to write,
// the result is utfTargetFull, and neither unit is written nor the source advanced.
template <typename Out>
Step<Out> emit(std::size_t consumed, std::vector<Out> units, std::size_t room) {
    if (room < units.size()) return stop_at<Out>(utfTargetFull);
    return {utfConvOk, false, consumed, std::move(units)};
}

// Applies step from the start of source until the source ends or a step stops. A step that returns
// utfConvOk must consume at least one unit, or the loop would not end. An empty source gives
// utfConvOk even when room is 0.
template <typename In, typename Out, typename StepFunction>
Outcome<Out> convert_by_steps(const std::vector<In>& source, std::size_t room, StepFunction step) {
    Outcome<Out> outcome{utfConvOk, 0, {}};
    while (outcome.consumed < source.size()) {
        // The subtraction cannot wrap around, because emit refuses units that exceed the room it
        // is given.
        const Step<Out> s = step(source, outcome.consumed, room - outcome.written.size());
        if (s.stop != utfConvOk) {
            // A stop replaces a utfSourceBad left by an earlier passed-over value, so running out
            // of room later on reports utfTargetFull.
            outcome.status = s.stop;
            break;
        }
        // Later good characters do not reset this, so one passed-over value marks the whole
        // conversion unless a stop follows.
        if (s.passed_over_bad) outcome.status = utfSourceBad;
        outcome.written.insert(outcome.written.end(), s.units.begin(), s.units.end());
        outcome.consumed += s.consumed;
    }
    return outcome;
}

struct Decoded {
    UtfConvStatus stop;
    std::uint32_t value;
    std::size_t consumed;
};

// Needs at < source.size(). Strict mode stops at an unpaired surrogate; otherwise it is decoded as
// its own value.
inline Decoded decode_utf16_at(const std::vector<std::uint16_t>& source, std::size_t at,
                               bool strict) {
    using unicode_reference::is_high_surrogate;
    using unicode_reference::is_low_surrogate;
    const std::uint32_t unit = source[at];
    if (is_high_surrogate(unit)) {
        // Checked before the mode: a high surrogate in last place may be half of a pair, so it is
        // partial input in both modes.
        if (at + 1 == source.size()) return {utfSourcePartial, 0, 0};
        const std::uint32_t next = source[at + 1];
        if (is_low_surrogate(next)) {
            // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            return {utfConvOk, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), 2};
        }
        if (strict) return {utfSourceBad, 0, 0};
    } else if (is_low_surrogate(unit) && strict) {
        return {utfSourceBad, 0, 0};
    }
    // An unpaired high surrogate consumes only itself, so the unit after it is decoded afresh in
    // the next step.
    return {utfConvOk, unit, 1};
}

inline Decoded decode_utf8_at(const std::vector<std::uint8_t>& source, std::size_t at) {
    const std::size_t length = unicode_reference::announced_length(source[at]);
    // This comes first so that the check below stays within the source. A sequence cut off by the
    // end is therefore partial, even if the bytes that are there are already malformed.
    if (source.size() - at < length) return {utfSourcePartial, 0, 0};
    if (unicode_reference::well_formed_length(&source[at], length) != length) {
        return {utfSourceBad, 0, 0};
    }
    return {utfConvOk, unicode_reference::decode_well_formed(&source[at], length), length};
}

inline Outcome<std::uint16_t> utf32_to_utf16(const std::vector<std::uint32_t>& source,
                                             std::size_t room, UtfConvMode mode) {
    return convert_by_steps<std::uint32_t, std::uint16_t>(
        source, room,
        [mode](const std::vector<std::uint32_t>& s, std::size_t at, std::size_t left) {
            // Room is tested before the value is looked at: with no room left, even a surrogate in
            // strict mode gives utfTargetFull, not utfSourceBad.
            if (left == 0) return stop_at<std::uint16_t>(utfTargetFull);
            const std::uint32_t value = s[at];
            if (unicode_reference::is_surrogate(value)) {
                if (mode == utfStrict) return stop_at<std::uint16_t>(utfSourceBad);
                return emit<std::uint16_t>(1, {0xFFFD}, left);
            }
            if (value > 0x10FFFF) {
                // Strict mode drops the value and goes on: 41, 110000, 42 (hex) with enough room
                // writes 41 42, consumes 3 and ends as utfSourceBad. The other mode writes FFFD
                // and leaves the status alone.
                if (mode == utfStrict) return Step<std::uint16_t>{utfConvOk, true, 1, {}};
                return emit<std::uint16_t>(1, {0xFFFD}, left);
            }
            return emit(1, unicode_reference::encode_utf16(value), left);
        });
}

inline Outcome<std::uint32_t> utf16_to_utf32(const std::vector<std::uint16_t>& source,
                                             std::size_t room, UtfConvMode mode) {
    return convert_by_steps<std::uint16_t, std::uint32_t>(
        source, room,
        [mode](const std::vector<std::uint16_t>& s, std::size_t at, std::size_t left) {
            // Decoding comes before the room check in emit, so a bad or partial source is reported
            // even when the target is full.
            const Decoded d = decode_utf16_at(s, at, mode == utfStrict);
            if (d.stop != utfConvOk) return stop_at<std::uint32_t>(d.stop);
            return emit<std::uint32_t>(d.consumed, {d.value}, left);
        });
}

inline Outcome<std::uint8_t> utf16_to_utf8(const std::vector<std::uint16_t>& source,
                                           std::size_t room, UtfConvMode mode) {
    return convert_by_steps<std::uint16_t, std::uint8_t>(
        source, room,
        [mode](const std::vector<std::uint16_t>& s, std::size_t at, std::size_t left) {
            const Decoded d = decode_utf16_at(s, at, mode == utfStrict);
            if (d.stop != utfConvOk) return stop_at<std::uint8_t>(d.stop);
            return emit(d.consumed, unicode_reference::encode_utf8(d.value), left);
        });
}

// The UTF-8 readers take no notice of the mode.
inline Outcome<std::uint16_t> utf8_to_utf16(const std::vector<std::uint8_t>& source,
                                            std::size_t room, UtfConvMode) {
    return convert_by_steps<std::uint8_t, std::uint16_t>(
        source, room, [](const std::vector<std::uint8_t>& s, std::size_t at, std::size_t left) {
            const Decoded d = decode_utf8_at(s, at);
            if (d.stop != utfConvOk) return stop_at<std::uint16_t>(d.stop);
            // Tested after decoding, unlike in utf32_to_utf16, so a source error wins over a full
            // target.
            if (left == 0) return stop_at<std::uint16_t>(utfTargetFull);
            return emit(d.consumed, unicode_reference::encode_utf16(d.value), left);
        });
}

inline Outcome<std::uint8_t> utf32_to_utf8(const std::vector<std::uint32_t>& source,
                                           std::size_t room, UtfConvMode mode) {
    return convert_by_steps<std::uint32_t, std::uint8_t>(
        source, room,
        [mode](const std::vector<std::uint32_t>& s, std::size_t at, std::size_t left) {
            const std::uint32_t value = s[at];
            // Outside strict mode a surrogate goes on to encode_utf8 as it is, whereas
            // utf32_to_utf16 replaces it with FFFD.
            if (unicode_reference::is_surrogate(value) && mode == utfStrict) {
                return stop_at<std::uint8_t>(utfSourceBad);
            }
            if (value > 0x10FFFF) {
                // Both modes write the replacement character and mark the source bad. FFFD takes
                // three bytes (EF BF BD), so with two left emit stops with utfTargetFull; the flag
                // set below then has no effect, since convert_by_steps looks at the stop first.
                Step<std::uint8_t> step = emit(1, unicode_reference::encode_utf8(0xFFFD), left);
                step.passed_over_bad = true;
                return step;
            }
            return emit(1, unicode_reference::encode_utf8(value), left);
        });
}

inline Outcome<std::uint32_t> utf8_to_utf32(const std::vector<std::uint8_t>& source,
                                            std::size_t room, UtfConvMode) {
    return convert_by_steps<std::uint8_t, std::uint32_t>(
        source, room, [](const std::vector<std::uint8_t>& s, std::size_t at, std::size_t left) {
            const Decoded d = decode_utf8_at(s, at);
            if (d.stop != utfConvOk) return stop_at<std::uint32_t>(d.stop);
            return emit<std::uint32_t>(d.consumed, {d.value}, left);
        });
}

}  // namespace plain_transcoders

#endif  // PCA_TESTS_PLAIN_TRANSCODERS_H
