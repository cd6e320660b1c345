// Every instruction-set level of the transcoders against the scalar frame: on
// every input, each level that this CPU runs gives the same status, leaves both cursors
// where the frame leaves them and writes the same units into the target, and
// nothing beyond them (the target lies between poisoned guards, prefilled with a
// pattern). Every direction, both modes, any target size.
//
// Input: byte 0 picks the converter (byte % 6), the mode (strict when byte / 6
// is even, else lenient) and how the source is read (byte / 12 odd: shaped, see
// below); byte 1 gives the room of the target (0 to 255 units, or room for
// everything when it is 255); byte 2 gives the ASCII units put before the rest (0
// to 63), so that whatever follows meets the blocks of every level at every
// offset; the rest is the source, read as units of the converter's source width in
// the machine's order. A shaped UTF-16 or UTF-32 source (UTF-8 is read as it is) is made one
// character per byte instead, each byte naming a kind of character and a value of that kind:
// surrogate pairs, lone surrogates, values beyond the BMP and above 0x10FFFF and
// the values at the edges of each length come as often as plain text, so that
// they meet every block edge and every edge of the room.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu_level.h"
#include "fuzz_support.h"
#include "transcode_paths.h"

namespace {

using Converters = transcode_paths::converters;
using cpu_level::level;
using fuzz_support::check;
using fuzz_support::GuardedBuffer;

template <typename From, typename To>
using Converter = transcode_paths::converter<From, To>;

template <typename To>
struct Outcome {
    UtfConvStatus status;
    std::size_t read;
    std::size_t written;
    std::vector<To> target;  // the whole room, written or not
};

template <typename From, typename To>
Outcome<To> run(Converter<From, To> convert, const From* source, std::size_t length,
                std::size_t room, int mode) {
    GuardedBuffer<To> target(room);
    const From* from = source;
    To* to = target.data();
    const UtfConvStatus status = convert(&from, source + length, &to, target.end(), mode);
    const auto written = static_cast<std::size_t>(to - target.data());
    check(to >= target.data() && to <= target.end(), "the target cursor stays inside its range");
    check(target.untouched_from(written), "nothing written past the target cursor");
    return {status, static_cast<std::size_t>(from - source), written,
            std::vector<To>(target.data(), target.end())};
}

// The source units read from the input as they are, after `ascii` ASCII units.
template <typename From>
std::vector<From> raw_units(const std::uint8_t* data, std::size_t size, std::size_t ascii) {
    std::vector<From> units(ascii, static_cast<From>('a'));
    const std::size_t length = size / sizeof(From);
    units.resize(ascii + length);
    if (length != 0) std::memcpy(units.data() + ascii, data, length * sizeof(From));
    return units;
}

// One character per input byte: the low three bits name its kind, the other five
// pick a value of that kind.
void append_shaped(std::vector<uint16_t>& units, std::uint8_t byte) {
    constexpr uint16_t kEdges[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF};
    const unsigned pick = byte >> 3;
    const auto surrogate = [pick](unsigned first) {
        return static_cast<uint16_t>(first + 33 * pick);  // 31 * 33 = 0x3FF
    };
    switch (byte & 7) {
        case 0:
            units.push_back(static_cast<uint16_t>('a' + pick % 26));
            break;
        case 1:
            units.push_back(static_cast<uint16_t>(0x80 + 61 * pick));
            break;
        case 2:
            units.push_back(static_cast<uint16_t>(0x4E00 + 97 * pick));
            break;
        case 3:
            units.push_back(surrogate(0xD800));
            break;
        case 4:
            units.push_back(surrogate(0xDC00));
            break;
        case 6:
            units.push_back(kEdges[pick % 8]);
            break;
        default:  // a pair, the commonest shape beyond the BMP
            units.push_back(surrogate(0xD800));
            units.push_back(surrogate(0xDC00));
            break;
    }
}

void append_shaped(std::vector<uint32_t>& units, std::uint8_t byte) {
    constexpr uint32_t kEdges[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000};
    constexpr uint32_t kBeyond[] = {0x10FFFF,   0x110000,   0x110001,   0x1FFFFF,
                                    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10FFFE};
    const unsigned pick = byte >> 3;
    switch (byte & 7) {
        case 0:
            units.push_back('a' + pick % 26);
            break;
        case 1:
            units.push_back(0x80 + 61 * pick);
            break;
        case 2:
            units.push_back(0x4E00 + 97 * pick);
            break;
        case 3:  // 31 * 66 < 0x800
            units.push_back(0xD800 + 66 * pick);
            break;
        case 4:
            units.push_back(0x10000 + 0x7FFF * pick);
            break;
        case 5:
            units.push_back(kBeyond[pick % 8]);
            break;
        case 6:
            units.push_back(kEdges[pick % 8]);
            break;
        default:  // CJK Extension B
            units.push_back(0x20000 + 211 * pick);
            break;
    }
}

template <typename From>
std::vector<From> shaped_units(const std::uint8_t* data, std::size_t size, std::size_t ascii) {
    std::vector<From> units(ascii, static_cast<From>('a'));
    for (std::size_t k = 0; k < size; ++k) append_shaped(units, data[k]);
    return units;
}

template <typename From, typename To>
void compare(Converter<From, To> Converters::*direction, const std::uint8_t* data, std::size_t size,
             std::size_t ascii, std::size_t room_byte, int mode, bool shaped) {
    std::vector<From> units;
    if constexpr (sizeof(From) > 1) {
        units = shaped ? shaped_units<From>(data, size, ascii) : raw_units<From>(data, size, ascii);
    } else {
        units = raw_units<From>(data, size, ascii);
    }
    const auto source = fuzz_support::exact_copy(units.data(), units.size());
    // Four units of room per source unit hold any conversion.
    const std::size_t room = room_byte == 255 ? 4 * units.size() + 4 : room_byte;

    const Outcome<To> expected = run(transcode_paths::scalar_converters().*direction, source.get(),
                                     units.size(), room, mode);
    for (const level wanted : cpu_level::kBuiltLevels) {
        if (wanted == level::scalar || !cpu_level::level_supported(wanted)) continue;
        const Outcome<To> actual = run(transcode_paths::converters_of(wanted).*direction,
                                       source.get(), units.size(), room, mode);
        check(actual.status == expected.status, "every level: the status of the scalar frame");
        check(actual.read == expected.read, "every level: the source cursor of the scalar frame");
        check(actual.written == expected.written,
              "every level: the target cursor of the scalar frame");
        check(actual.target == expected.target, "every level: the units of the scalar frame");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int choice = data[0] % 6;
    const int mode = (data[0] / 6) % 2 == 0 ? utfStrict : utfLenient;
    const std::size_t room = data[1];
    const std::size_t ascii = data[2] % 64;
    const bool shaped = (data[0] / 12) % 2 == 1;
    data += 3;
    size -= 3;
    switch (choice) {
        case 0:
            compare(&Converters::utf8_to_utf16, data, size, ascii, room, mode, shaped);
            break;
        case 1:
            compare(&Converters::utf8_to_utf32, data, size, ascii, room, mode, shaped);
            break;
        case 2:
            compare(&Converters::utf16_to_utf8, data, size, ascii, room, mode, shaped);
            break;
        case 3:
            compare(&Converters::utf16_to_utf32, data, size, ascii, room, mode, shaped);
            break;
        case 4:
            compare(&Converters::utf32_to_utf8, data, size, ascii, room, mode, shaped);
            break;
        default:
            compare(&Converters::utf32_to_utf16, data, size, ascii, room, mode, shaped);
            break;
    }
    return 0;
}
