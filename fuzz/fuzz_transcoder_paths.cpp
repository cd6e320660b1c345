// Every instruction-set level of the transcoders against the scalar frame: on
// every input, each level that this CPU runs gives the same status, leaves both cursors
// where the frame leaves them and writes the same units into the target, and
// nothing beyond them (the target lies between poisoned guards, prefilled with a
// pattern). Every direction, both modes, any target size.
//
// Input: byte 0 picks the converter (byte % 6) and the mode (strict when byte / 6
// is even, else lenient); byte 1 gives the room of the target (0 to 255 units, or
// room for everything when it is 255); byte 2 gives the ASCII units put before the
// rest (0 to 63), so that whatever follows meets the blocks of every level at every
// offset; the rest is the source, read as units of the converter's source width in
// the machine's order.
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

template <typename From, typename To>
void compare(Converter<From, To> Converters::*direction, const std::uint8_t* data, std::size_t size,
             std::size_t ascii, std::size_t room_byte, int mode) {
    std::vector<From> units(ascii, static_cast<From>('a'));
    const std::size_t length = size / sizeof(From);
    units.resize(ascii + length);
    if (length != 0) std::memcpy(units.data() + ascii, data, length * sizeof(From));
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
    data += 3;
    size -= 3;
    switch (choice) {
        case 0:
            compare(&Converters::utf8_to_utf16, data, size, ascii, room, mode);
            break;
        case 1:
            compare(&Converters::utf8_to_utf32, data, size, ascii, room, mode);
            break;
        case 2:
            compare(&Converters::utf16_to_utf8, data, size, ascii, room, mode);
            break;
        case 3:
            compare(&Converters::utf16_to_utf32, data, size, ascii, room, mode);
            break;
        case 4:
            compare(&Converters::utf32_to_utf8, data, size, ascii, room, mode);
            break;
        default:
            compare(&Converters::utf32_to_utf16, data, size, ascii, room, mode);
            break;
    }
    return 0;
}
