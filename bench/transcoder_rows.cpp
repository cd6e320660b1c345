// The transcoders beside ICU (u_strFromUTF8, u_strToUTF8, a U8_NEXT loop) and memcpy
// of the same bytes.
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ConvertUTF.h"
#include "bench.h"
#include "inputs.h"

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

std::size_t library_utf8_to_utf16(Buffers& b) {
    const uint8_t* source = b.utf8_begin();
    auto* const target_begin = reinterpret_cast<uint16_t*>(b.out16.data());
    uint16_t* target = target_begin;
    if (ConvertUTF8toUTF16(&source, b.utf8_end(), &target, target_begin + b.out16.size(),
                           utfStrict) != utfConvOk) {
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

std::size_t library_utf16_to_utf8(Buffers& b) {
    const uint16_t* source = b.utf16_begin();
    auto* const target_begin = reinterpret_cast<uint8_t*>(b.out8.data());
    uint8_t* target = target_begin;
    if (ConvertUTF16toUTF8(&source, b.utf16_end(), &target, target_begin + b.out8.size(),
                           utfStrict) != utfConvOk) {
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

std::size_t library_utf8_to_utf32(Buffers& b) {
    const uint8_t* source = b.utf8_begin();
    uint32_t* const target_begin = b.out32.data();
    uint32_t* target = target_begin;
    if (ConvertUTF8toUTF32(&source, b.utf8_end(), &target, target_begin + b.out32.size(),
                           utfStrict) != utfConvOk) {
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

using Job = std::size_t (*)(Buffers&);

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

}  // namespace

void add_transcoder_rows() {
    struct Input {
        const char* name;
        const std::string& text;
    };
    const Input inputs[] = {
        {"ascii", ascii_text()}, {"chinese", chinese_utf8_text()}, {"mixed", mixed_utf8_text()}};
    for (const Input& input : inputs) {
        const bool ascii = &input.text == &ascii_text();
        const bool chinese = &input.text == &chinese_utf8_text();
        add_transcoder_row(std::string("UTF8toUTF16/") + input.name, input.text,
                           library_utf8_to_utf16, icu_utf8_to_utf16, "icu", false,
                           {{"icu", ascii ? 3.0 : 1.0}});
        std::vector<Target> utf16_targets;
        if (ascii) utf16_targets.push_back({"icu", 2.0});
        if (chinese) utf16_targets.push_back({"icu", 1.0});
        add_transcoder_row(std::string("UTF16toUTF8/") + input.name, input.text,
                           library_utf16_to_utf8, icu_utf16_to_utf8, "icu", true,
                           std::move(utf16_targets));
        std::vector<Target> utf32_targets;
        if (ascii) utf32_targets.push_back({"icu_U8_NEXT", 2.0});
        add_transcoder_row(std::string("UTF8toUTF32/") + input.name, input.text,
                           library_utf8_to_utf32, icu_u8_next_loop, "icu_U8_NEXT", false,
                           std::move(utf32_targets));
    }
}

}  // namespace pca_bench
