// The six transcoders in both modes, and the UTF-8 legality test, on arbitrary
// units. On every input: the status is one of the four; both cursors stay inside
// their ranges and nothing is written past the target cursor (the target lies
// between poisoned guards); a stop is explained by the unit it stopped on;
// converting in many calls with small targets, each going on from the moved
// cursors, writes the same units as one call; a whole conversion in strict mode,
// and any whole conversion from UTF-8, converts back to the input.
//
// Input: byte 0 picks the converter (byte % 6) and the mode (strict when byte / 6
// is even, else lenient, with a mode value other than 1); byte 1 gives the room
// of the first target, byte 2 the room of each later one; the rest is the
// source, read as units of the converter's source width in the machine's order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ConvertUTF.h"
#include "fuzz_support.h"
#include "well_formed.h"

namespace {

using fuzz_support::check;
using fuzz_support::GuardedBuffer;
using unicode_reference::announced_length;
using unicode_reference::is_high_surrogate;
using unicode_reference::is_low_surrogate;
using unicode_reference::is_surrogate;

template <typename From, typename To>
using Converter = UtfConvStatus (*)(const From**, const From*, To**, To*, UtfConvMode);

template <typename To>
struct Conversion {
    UtfConvStatus status;
    std::size_t read;  // source units consumed
    std::vector<To> written;
};

// Units the character starting at `at` of a converter's output takes.
std::size_t character_units(const std::vector<std::uint8_t>& units, std::size_t at) {
    const std::uint8_t lead = units[at];
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}
std::size_t character_units(const std::vector<std::uint16_t>& units, std::size_t at) {
    return is_high_surrogate(units[at]) ? 2 : 1;
}
std::size_t character_units(const std::vector<std::uint32_t>&, std::size_t) { return 1; }

template <typename To>
constexpr std::size_t kLongestCharacter = sizeof(To) == 1   ? 4
                                          : sizeof(To) == 2 ? 2
                                                            : 1;

// Why a conversion stopped at `at` (before `end`) with `status`.
void check_stop(const std::uint8_t* at, const std::uint8_t* end, UtfConvStatus status, int) {
    const auto left = static_cast<std::size_t>(end - at);
    if (status == utfSourcePartial) {
        check(announced_length(*at) > left, "UTF-8 partial: the sequence runs past the end");
    } else if (status == utfSourceBad) {
        check(announced_length(*at) <= left, "UTF-8 bad: the sequence lies before the end");
        check(unicode_reference::well_formed_length(at, left) == 0, "UTF-8 bad: not well formed");
        check(isLegalUTF8Sequence(at, end) == 0, "UTF-8 bad: isLegalUTF8Sequence agrees");
    }
}
void check_stop(const std::uint16_t* at, const std::uint16_t* end, UtfConvStatus status, int mode) {
    if (status == utfSourcePartial) {
        check(is_high_surrogate(*at) && at + 1 == end, "UTF-16 partial: a high surrogate ends it");
    } else if (status == utfSourceBad) {
        check(mode == utfStrict, "UTF-16 bad only in strict mode");
        const bool paired = is_high_surrogate(*at) && at + 1 < end && is_low_surrogate(at[1]);
        check(is_surrogate(*at) && !paired, "UTF-16 bad: a lone surrogate");
    }
}
void check_stop(const std::uint32_t* at, const std::uint32_t*, UtfConvStatus status, int mode) {
    check(status != utfSourcePartial, "UTF-32 never ends inside a character");
    if (status == utfSourceBad) {
        check(mode == utfStrict && is_surrogate(*at), "UTF-32 stops only on a surrogate, strictly");
    }
}

// Output that a UTF-8 reader gave holds Unicode scalar values only.
void check_scalars(const std::vector<std::uint32_t>& units) {
    for (const std::uint32_t unit : units) {
        check(unit <= 0x10FFFF && !is_surrogate(unit), "UTF-8 decodes to scalar values");
    }
}
void check_scalars(const std::vector<std::uint16_t>& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (is_high_surrogate(units[i])) {
            check(i + 1 < units.size() && is_low_surrogate(units[i + 1]), "pairs stay whole");
            ++i;
        } else {
            check(!is_low_surrogate(units[i]), "no lone low surrogate");
        }
    }
}

template <typename From, typename To>
Conversion<To> convert_once(Converter<From, To> convert, const From* source, std::size_t length,
                            std::size_t room, int mode) {
    GuardedBuffer<To> target(room);
    const From* source_cursor = source;
    To* target_cursor = target.data();
    const UtfConvStatus status =
        convert(&source_cursor, source + length, &target_cursor, target.end(), mode);
    check(status == utfConvOk || status == utfSourcePartial || status == utfTargetFull ||
              status == utfSourceBad,
          "the status is one of the four");
    check(source_cursor >= source && source_cursor <= source + length,
          "the source cursor stays inside its range");
    check(target_cursor >= target.data() && target_cursor <= target.end(),
          "the target cursor stays inside its range");
    const auto written = static_cast<std::size_t>(target_cursor - target.data());
    check(target.untouched_from(written), "nothing written past the target cursor");
    if (status == utfConvOk) check(source_cursor == source + length, "ok: the source is used up");
    if (status != utfConvOk && status != utfSourceBad) {
        check(source_cursor < source + length, "a stop leaves the source cursor before the end");
    }
    if (status != utfConvOk && source_cursor < source + length) {
        check_stop(source_cursor, source + length, status, mode);
    }
    return {status, static_cast<std::size_t>(source_cursor - source),
            std::vector<To>(target.data(), target_cursor)};
}

template <typename From, typename To>
void fuzz(Converter<From, To> convert, Converter<To, From> convert_back, const std::uint8_t* data,
          std::size_t size, int mode, std::size_t first_room, std::size_t next_room) {
    const std::size_t length = size / sizeof(From);
    std::vector<From> units(length);
    if (length != 0) std::memcpy(units.data(), data, length * sizeof(From));
    const auto exact = fuzz_support::exact_copy(units.data(), length);
    const From* source = exact.get();

    // Four units of room per source unit hold any conversion.
    const Conversion<To> whole = convert_once(convert, source, length, 4 * length + 4, mode);
    check(whole.status != utfTargetFull, "room for everything is never full");

    // The same in many calls, each from the cursors the last one left.
    std::vector<To> pieced;
    std::size_t read = 0;
    std::size_t room = first_room;
    UtfConvStatus status = utfConvOk;
    for (int calls = 0;; ++calls) {
        check(calls <= static_cast<int>(4 * length + 8), "the calls make progress");
        const Conversion<To> part = convert_once(convert, source + read, length - read, room, mode);
        status = part.status;
        check(pieced.size() + part.written.size() <= whole.written.size() &&
                  std::equal(part.written.begin(), part.written.end(),
                             whole.written.begin() + static_cast<std::ptrdiff_t>(pieced.size())),
              "each call writes what one call writes, from where the last left off");
        pieced.insert(pieced.end(), part.written.begin(), part.written.end());
        read += part.read;
        if (status != utfTargetFull) break;
        // Full: the next character does not fit into what was left.
        const std::size_t left = room - part.written.size();
        const std::size_t next = pieced.size() < whole.written.size()
                                     ? character_units(whole.written, pieced.size())
                                     : 1;
        check(left < next, "full only when the next character does not fit");
        room = part.written.empty() ? kLongestCharacter<To> : next_room;
    }
    check(pieced == whole.written, "pieced together, the same units");
    check(read == whole.read, "pieced together, the same source read");
    // A value passed over as bad is remembered only until a later stop, so a
    // call that ended full may have forgotten it.
    const bool passed_over_bad = whole.status == utfSourceBad && whole.read == length;
    check(status == whole.status || (passed_over_bad && status == utfConvOk),
          "pieced together, the same status");
    if constexpr (sizeof(From) == 4) {
        check(!passed_over_bad || std::any_of(units.begin(), units.end(),
                                              [](From unit) { return unit > 0x10FFFF; }),
              "only a value above 0x10FFFF is passed over as bad");
    } else {
        check(!passed_over_bad, "only UTF-32 values are passed over as bad");
    }

    if constexpr (sizeof(From) == 1) {
        check_scalars(whole.written);
        // The mode makes no difference to the UTF-8 readers.
        const Conversion<To> other =
            convert_once(convert, source, length, 4 * length + 4, mode == utfStrict ? 7 : 0);
        check(other.status == whole.status && other.read == whole.read &&
                  other.written == whole.written,
              "UTF-8 readers ignore the mode");
        for (std::size_t i = 0; i <= length; ++i) {
            const bool legal = unicode_reference::well_formed_length(source + i, length - i) != 0;
            check(isLegalUTF8Sequence(source + i, source + length) == (legal ? 1 : 0),
                  "isLegalUTF8Sequence accepts exactly the well-formed sequences");
        }
    }

    // Back again: whole strict conversions, and whole ones from UTF-8 in any mode.
    if (whole.status == utfConvOk && (mode == utfStrict || sizeof(From) == 1)) {
        const auto target = fuzz_support::exact_copy(whole.written.data(), whole.written.size());
        const Conversion<From> back = convert_once(convert_back, target.get(), whole.written.size(),
                                                   4 * whole.written.size() + 4, utfStrict);
        check(back.status == utfConvOk && back.written == units, "converts back to the input");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int choice = data[0] % 6;
    const int mode = (data[0] / 6) % 2 == 0 ? utfStrict : static_cast<int>(data[0] * 0x01010101u);
    const std::size_t first_room = data[1];
    const std::size_t next_room = 1 + data[2] % 8;
    data += 3;
    size -= 3;
    switch (choice) {
        case 0:
            fuzz(ConvertUTF8toUTF16, ConvertUTF16toUTF8, data, size, mode, first_room, next_room);
            break;
        case 1:
            fuzz(ConvertUTF8toUTF32, ConvertUTF32toUTF8, data, size, mode, first_room, next_room);
            break;
        case 2:
            fuzz(ConvertUTF16toUTF8, ConvertUTF8toUTF16, data, size, mode, first_room, next_room);
            break;
        case 3:
            fuzz(ConvertUTF16toUTF32, ConvertUTF32toUTF16, data, size, mode, first_room, next_room);
            break;
        case 4:
            fuzz(ConvertUTF32toUTF8, ConvertUTF8toUTF32, data, size, mode, first_room, next_room);
            break;
        default:
            fuzz(ConvertUTF32toUTF16, ConvertUTF16toUTF32, data, size, mode, first_room, next_room);
            break;
    }
    return 0;
}
