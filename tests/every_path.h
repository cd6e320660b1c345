// The exported transcoders checked against every instruction-set level that this
// CPU runs, whatever level the library picked for itself: each wrapper below calls
// the exported converter and, from the same cursors into the same target range,
// the converters of each supported level, and fails the test where any of them
// differs in status, in either cursor or in any unit of the range. The tests call
// the wrappers wherever they call a converter, so that every check of theirs holds
// on every level.
#ifndef PCA_TESTS_EVERY_PATH_H
#define PCA_TESTS_EVERY_PATH_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ConvertUTF.h"
#include "cpu_level.h"
#include "transcode_paths.h"

namespace every_path {

using cpu_level::level;
using Converters = transcode_paths::converters;

template <typename From, typename To>
using Converter = transcode_paths::converter<From, To>;

inline const std::vector<level>& supportedLevels() {
    static const std::vector<level> levels = [] {
        std::vector<level> supported;
        for (const level built : cpu_level::kBuiltLevels) {
            if (cpu_level::level_supported(built)) supported.push_back(built);
        }
        return supported;
    }();
    return levels;
}

// The converter of one direction among a level's six.
template <typename From, typename To>
Converter<From, To> Converters::*member();
template <>
inline Converter<uint32_t, uint16_t> Converters::*member() {
    return &Converters::utf32_to_utf16;
}
template <>
inline Converter<uint16_t, uint32_t> Converters::*member() {
    return &Converters::utf16_to_utf32;
}
template <>
inline Converter<uint16_t, uint8_t> Converters::*member() {
    return &Converters::utf16_to_utf8;
}
template <>
inline Converter<uint8_t, uint16_t> Converters::*member() {
    return &Converters::utf8_to_utf16;
}
template <>
inline Converter<uint32_t, uint8_t> Converters::*member() {
    return &Converters::utf32_to_utf8;
}
template <>
inline Converter<uint8_t, uint32_t> Converters::*member() {
    return &Converters::utf8_to_utf32;
}

template <typename From, typename To, Converter<From, To> Exported>
UtfConvStatus onEveryPath(const From** source, const From* source_end, To** target, To* target_end,
                          UtfConvMode mode) {
    To* const begin = *target;
    const auto room = static_cast<std::size_t>(target_end > begin ? target_end - begin : 0);
    const std::vector<To> before(begin, begin + room);
    const From* const start = *source;

    struct Result {
        level path;
        UtfConvStatus status;
        const From* source;
        To* target;
        std::vector<To> units;
    };
    std::vector<Result> results;
    for (const level path : supportedLevels()) {
        std::copy(before.begin(), before.end(), begin);
        const From* from = start;
        To* to = begin;
        const Converter<From, To> convert =
            transcode_paths::converters_of(path).*member<From, To>();
        const UtfConvStatus status = convert(&from, source_end, &to, target_end, mode);
        results.push_back({path, status, from, to, std::vector<To>(begin, begin + room)});
    }

    std::copy(before.begin(), before.end(), begin);
    const UtfConvStatus status = Exported(source, source_end, target, target_end, mode);
    for (const Result& result : results) {
        const bool same = result.status == status && result.source == *source &&
                          result.target == *target &&
                          std::equal(result.units.begin(), result.units.end(), begin);
        if (!same) {
            ADD_FAILURE() << "the " << cpu_level::level_name(result.path)
                          << " level differs from the exported converter: status " << result.status
                          << " against " << status << ", read " << (result.source - start)
                          << " against " << (*source - start) << ", wrote "
                          << (result.target - begin) << " against " << (*target - begin);
        }
    }
    return status;
}

}  // namespace every_path

// The six exported converters, each checked against every level at every call.
inline constexpr every_path::Converter<uint32_t, uint16_t> kConvertUTF32toUTF16 =
    every_path::onEveryPath<uint32_t, uint16_t, ConvertUTF32toUTF16>;
inline constexpr every_path::Converter<uint16_t, uint32_t> kConvertUTF16toUTF32 =
    every_path::onEveryPath<uint16_t, uint32_t, ConvertUTF16toUTF32>;
inline constexpr every_path::Converter<uint16_t, uint8_t> kConvertUTF16toUTF8 =
    every_path::onEveryPath<uint16_t, uint8_t, ConvertUTF16toUTF8>;
inline constexpr every_path::Converter<uint8_t, uint16_t> kConvertUTF8toUTF16 =
    every_path::onEveryPath<uint8_t, uint16_t, ConvertUTF8toUTF16>;
inline constexpr every_path::Converter<uint32_t, uint8_t> kConvertUTF32toUTF8 =
    every_path::onEveryPath<uint32_t, uint8_t, ConvertUTF32toUTF8>;
inline constexpr every_path::Converter<uint8_t, uint32_t> kConvertUTF8toUTF32 =
    every_path::onEveryPath<uint8_t, uint32_t, ConvertUTF8toUTF32>;

#endif  // PCA_TESTS_EVERY_PATH_H
