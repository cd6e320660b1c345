// The transcoders beside ICU (u_strFromUTF8, u_strToUTF8, a U8_NEXT loop) and memcpy
// of the same bytes: the exported functions, and each conversion path that this
// CPU runs on its own.
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConvertUTF.h"
#include "bench.h"
#include "cpu_level.h"
#include "inputs.h"
#include "transcode_paths.h"

namespace pca_bench {
namespace {

std::vector<char16_t> icu_utf16_of(const std::string& text) {
    std::vector<char16_t> units(text.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    units.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return units;
}

// Buffers of one row: the source in each form and room for every result.
struct Buffers {
    explicit Buffers(const std::string& source)
        : utf8(source),
          utf16(icu_utf16_of(source)),
          out16(source.size() + 1),
          out8(3 * source.size() + 4),
          out32(source.size() + 1),
          copy(2 * source.size() + 2) {}

    const uint8_t* utf8_begin() const { return reinterpret_cast<const uint8_t*>(utf8.data()); }
    const uint8_t* utf8_end() const { return utf8_begin() + utf8.size(); }
    const uint16_t* utf16_begin() const { return reinterpret_cast<const uint16_t*>(utf16.data()); }
    const uint16_t* utf16_end() const { return utf16_begin() + utf16.size(); }

    std::string utf8;
    std::vector<char16_t> utf16;
    std::vector<char16_t> out16;
    std::vector<char> out8;
    std::vector<uint32_t> out32;
    std::vector<char> copy;
};

template <typename From, typename To>
using Converter = transcode_paths::converter<From, To>;

std::size_t library_utf8_to_utf16(Buffers& b, Converter<uint8_t, uint16_t> convert) {
    const uint8_t* source = b.utf8_begin();
    auto* const target_begin = reinterpret_cast<uint16_t*>(b.out16.data());
    uint16_t* target = target_begin;
    if (convert(&source, b.utf8_end(), &target, target_begin + b.out16.size(), utfStrict) !=
        utfConvOk) {
        return SIZE_MAX;
    }
    return static_cast<std::size_t>(target - target_begin);
}

std::size_t icu_utf8_to_utf16(Buffers& b) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(b.out16.data(), static_cast<int32_t>(b.out16.size()), &length, b.utf8.data(),
                  static_cast<int32_t>(b.utf8.size()), &status);
    return U_SUCCESS(status) ? static_cast<std::size_t>(length) : SIZE_MAX;
}

std::size_t library_utf16_to_utf8(Buffers& b, Converter<uint16_t, uint8_t> convert) {
    const uint16_t* source = b.utf16_begin();
    auto* const target_begin = reinterpret_cast<uint8_t*>(b.out8.data());
    uint8_t* target = target_begin;
    if (convert(&source, b.utf16_end(), &target, target_begin + b.out8.size(), utfStrict) !=
        utfConvOk) {
        return SIZE_MAX;
    }
    return static_cast<std::size_t>(target - target_begin);
}

std::size_t icu_utf16_to_utf8(Buffers& b) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(b.out8.data(), static_cast<int32_t>(b.out8.size()), &length, b.utf16.data(),
                static_cast<int32_t>(b.utf16.size()), &status);
    return U_SUCCESS(status) ? static_cast<std::size_t>(length) : SIZE_MAX;
}

std::size_t library_utf8_to_utf32(Buffers& b, Converter<uint8_t, uint32_t> convert) {
    const uint8_t* source = b.utf8_begin();
    uint32_t* const target_begin = b.out32.data();
    uint32_t* target = target_begin;
    if (convert(&source, b.utf8_end(), &target, target_begin + b.out32.size(), utfStrict) !=
        utfConvOk) {
        return SIZE_MAX;
    }
    return static_cast<std::size_t>(target - target_begin);
}

std::size_t icu_u8_next_loop(Buffers& b) {
    const auto* const text = reinterpret_cast<const uint8_t*>(b.utf8.data());
    const auto length = static_cast<int32_t>(b.utf8.size());
    std::size_t written = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(text, i, length, c);
        b.out32[written++] = static_cast<uint32_t>(c);
    }
    return written;
}

using Job = std::function<std::size_t(Buffers&)>;

void add_transcoder_row(const std::string& name, const std::string& text, Job library, Job icu,
                        const char* icu_name, bool copy_utf16, std::vector<Target> targets) {
    const auto buffers = std::make_shared<Buffers>(text);
    Row row;
    row.name = name;
    row.bytes_per_op = text.size();
    const std::size_t copied = copy_utf16 ? 2 * buffers->utf16.size() : buffers->utf8.size();
    const void* const copy_source =
        copy_utf16 ? static_cast<const void*>(buffers->utf16.data()) : buffers->utf8.data();
    row.candidates = {
        candidate("library", [buffers, library] { return library(*buffers); }),
        candidate(icu_name, [buffers, icu] { return icu(*buffers); }),
        candidate("memcpy",
                  [buffers, copy_source, copied] {
                      std::memcpy(buffers->copy.data(), copy_source, copied);
                      return buffers->copy[copied / 2];
                  }),
    };
    // Each result is compared unit for unit with ICU's.
    row.check = [buffers, library, icu, name] {
        Buffers& b = *buffers;
        const std::size_t count = library(b);
        const std::vector<char16_t> out16 = b.out16;
        const std::vector<char> out8 = b.out8;
        const std::vector<uint32_t> out32 = b.out32;
        const std::size_t icu_count = icu(b);
        if (count == SIZE_MAX || count != icu_count) {
            return std::string("library and ICU wrote different counts of units");
        }
        const bool same = out16 == b.out16 && out8 == b.out8 && out32 == b.out32;
        return same ? std::string() : std::string("library and ICU wrote different units");
    };
    row.targets = std::move(targets);
    add_row(std::move(row));
}

// The three directions with wide paths: the name, the library's job on one
// converter, ICU's job and its name.
struct Direction {
    const char* name;
    std::function<std::size_t(Buffers&, const transcode_paths::converters&)> library;
    Job icu;
    const char* icu_name;
    bool copy_utf16;
};

const Direction kDirections[] = {
    {"UTF8toUTF16",
     [](Buffers& b, const transcode_paths::converters& c) {
         return library_utf8_to_utf16(b, c.utf8_to_utf16);
     },
     icu_utf8_to_utf16, "icu", false},
    {"UTF16toUTF8",
     [](Buffers& b, const transcode_paths::converters& c) {
         return library_utf16_to_utf8(b, c.utf16_to_utf8);
     },
     icu_utf16_to_utf8, "icu", true},
    {"UTF8toUTF32",
     [](Buffers& b, const transcode_paths::converters& c) {
         return library_utf8_to_utf32(b, c.utf8_to_utf32);
     },
     icu_u8_next_loop, "icu_U8_NEXT", false},
};

// The exported functions, as callers reach them.
const transcode_paths::converters kExported = {ConvertUTF32toUTF16, ConvertUTF16toUTF32,
                                               ConvertUTF16toUTF8,  ConvertUTF8toUTF16,
                                               ConvertUTF32toUTF8,  ConvertUTF8toUTF32};

// Short texts (file names, log lines), each converted by its own call.
void add_short_row(const Direction& direction, const transcode_paths::converters& converters,
                   const std::string& suffix, std::vector<Target> targets) {
    auto texts = std::make_shared<std::vector<Buffers>>();
    std::size_t bytes = 0;
    for (const std::string& text : short_utf8_texts()) {
        texts->emplace_back(text);
        bytes += text.size();
    }
    const auto run = [texts](const std::function<std::size_t(Buffers&)>& job) {
        std::size_t units = 0;
        for (Buffers& b : *texts) {
            const std::size_t count = job(b);
            if (count == SIZE_MAX) return SIZE_MAX;
            units += count;
        }
        return units;
    };
    const auto convert = direction.library;
    const auto library = [convert, converters](Buffers& b) { return convert(b, converters); };
    const Job icu = direction.icu;
    Row row;
    row.name = std::string(direction.name) + "/short" + suffix;
    row.bytes_per_op = bytes;
    row.candidates = {
        candidate("library", [run, library] { return run(library); }),
        candidate(direction.icu_name, [run, icu] { return run(icu); }),
    };
    row.check = [run, library, icu, texts] {
        for (Buffers& b : *texts) {
            const std::size_t count = library(b);
            const Buffers mine = b;
            if (count == SIZE_MAX || count != icu(b) || mine.out16 != b.out16 ||
                mine.out8 != b.out8 || mine.out32 != b.out32) {
                return std::string("library and ICU differ on a short text");
            }
        }
        return std::string();
    };
    row.targets = std::move(targets);
    add_row(std::move(row));
}

}  // namespace

void add_transcoder_rows() {
    struct Input {
        const char* name;
        const std::string& text;
        double targets[3];  // the least ratio to ICU, by direction
    };
    const Input inputs[] = {{"ascii", ascii_text(), {10.0, 8.0, 6.0}},
                            {"chinese", chinese_utf8_text(), {3.0, 3.0, 3.0}},
                            {"mixed", mixed_utf8_text(), {2.0, 2.0, 2.0}}};
    for (const Input& input : inputs) {
        for (std::size_t d = 0; d < std::size(kDirections); ++d) {
            const Direction& direction = kDirections[d];
            const auto library = direction.library;
            add_transcoder_row(std::string(direction.name) + "/" + input.name, input.text,
                               [library](Buffers& b) { return library(b, kExported); },
                               direction.icu, direction.icu_name, direction.copy_utf16,
                               {{direction.icu_name, input.targets[d]}});
        }
    }
    for (const Direction& direction : kDirections) {
        add_short_row(direction, kExported, "", {{direction.icu_name, 1.0}});
    }

    // Each level that this CPU runs, on the texts where the levels differ.
    for (const cpu_level::level path : cpu_level::kBuiltLevels) {
        if (!cpu_level::level_supported(path)) continue;
        const transcode_paths::converters converters = transcode_paths::converters_of(path);
        const std::string suffix = std::string("/path_") + cpu_level::level_name(path);
        for (const Direction& direction : kDirections) {
            add_short_row(direction, converters, suffix, {});
        }
        for (const Input& input : inputs) {
            if (&input.text == &ascii_text()) continue;
            for (const Direction& direction : kDirections) {
                const auto library = direction.library;
                add_transcoder_row(
                    std::string(direction.name) + "/" + input.name + suffix, input.text,
                    [library, converters](Buffers& b) { return library(b, converters); },
                    direction.icu, direction.icu_name, direction.copy_utf16, {});
            }
        }
    }
}

}  // namespace pca_bench
