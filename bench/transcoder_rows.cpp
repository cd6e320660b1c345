// The transcoders beside their peers and memcpy of the same source bytes, in all
// six directions: ICU's string calls (u_strFromUTF8, u_strToUTF8, u_strToUTF32,
// u_strFromUTF32), a loop over ICU's U8_NEXT for UTF-8 to UTF-32, which ICU has
// no string call for, and glibc's iconv with one descriptor kept open for UTF-32
// to UTF-8. The exported functions, and the converters of each instruction-set
// level that this CPU runs on their own.
#include <iconv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConvertUTF.h"
#include "bench.h"
#include "cpu_level.h"
#include "inputs.h"
#include "transcode_paths.h"

namespace pca_bench {
namespace {

using transcode_paths::converters;

// A UTF-8 text never needs more UTF-16 units than it has bytes: one to three bytes give one unit,
// four bytes give two. The extra unit leaves room for ICU's terminator.
std::vector<char16_t> icu_utf16_of(const std::string& text) {
    std::vector<char16_t> units(text.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    // Trimmed to the units written, because the vector's size later serves as the source length. A
    // text that ICU refuses becomes an empty vector.
    units.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return units;
}

// A surrogate pair becomes one value and other units one each, so the number of units is enough
// room; the result is trimmed as in icu_utf16_of.
std::vector<UChar32> icu_utf32_of(const std::vector<char16_t>& units) {
    std::vector<UChar32> values(units.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF32(values.data(), static_cast<int32_t>(values.size()), &length, units.data(),
                 static_cast<int32_t>(units.size()), &status);
    values.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return values;
}

// One iconv descriptor from UTF-32 in the machine's order to UTF-8, opened once
// and reset before each conversion, as a caller converting many strings keeps it.
class Utf32ToUtf8Iconv {
  public:
    Utf32ToUtf8Iconv() : descriptor_(iconv_open("UTF-8", kUtf32)) {
        // iconv_open reports failure as -1 cast to the descriptor type, not as null. Throwing here
        // also keeps the destructor from closing that value.
        if (descriptor_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error("iconv_open failed for UTF-32 -> UTF-8");
        }
    }
    ~Utf32ToUtf8Iconv() { iconv_close(descriptor_); }
    // A copy would close the same descriptor a second time.
    Utf32ToUtf8Iconv(const Utf32ToUtf8Iconv&) = delete;
    Utf32ToUtf8Iconv& operator=(const Utf32ToUtf8Iconv&) = delete;

    // The bytes written, or SIZE_MAX when iconv refuses the text.
    std::size_t convert(const UChar32* source, std::size_t count, char* target, std::size_t room) {
        // The call with null arguments puts the descriptor back into its initial state, so nothing
        // left by an earlier, perhaps failed, conversion reaches this one.
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        // iconv takes a pointer to non-const char although it does not write to the input, hence
        // the two casts.
        char* in = reinterpret_cast<char*>(const_cast<UChar32*>(source));
        // iconv counts bytes, not values: 5 values are 20 bytes.
        std::size_t in_left = count * sizeof(UChar32);
        char* out = target;
        std::size_t out_left = room;
        // Malformed input, a cut-off value and a full target all come back as -1, and the callers
        // see them alike as SIZE_MAX.
        if (iconv(descriptor_, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
            return SIZE_MAX;
        }
        return room - out_left;
    }

  private:
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The name states the byte order, so iconv reads the values just as UChar32 lies in memory.
    static constexpr const char* kUtf32 = "UTF-32LE";
#else
    static constexpr const char* kUtf32 = "UTF-32BE";
#endif
    iconv_t descriptor_;
};

// Buffers of one row: the source in each form and room for every result.
struct Buffers {
    // Members are initialised in the order of their declaration, and utf32 is built from utf16, so
    // that order must stay. A source byte yields at most one UTF-16 unit or UTF-32 value, and a
    // unit at most 3 bytes of UTF-8, which sets the sizes. A Chinese character of 3 bytes gives
    // out16 and out32 4 entries, out8 13 and copy 16, enough for its 4 bytes in UTF-32.
    explicit Buffers(const std::string& source)
        : utf8(source),
          utf16(icu_utf16_of(source)),
          utf32(icu_utf32_of(utf16)),
          out16(source.size() + 1),
          out8(3 * source.size() + 4),
          out32(source.size() + 1),
          copy(4 * source.size() + 4) {}

    // These accessors present the vectors in the unit types of the library's converters; begin and
    // end form a half-open range over the trimmed source.
    const uint8_t* utf8_begin() const { return reinterpret_cast<const uint8_t*>(utf8.data()); }
    const uint8_t* utf8_end() const { return utf8_begin() + utf8.size(); }
    const uint16_t* utf16_begin() const { return reinterpret_cast<const uint16_t*>(utf16.data()); }
    const uint16_t* utf16_end() const { return utf16_begin() + utf16.size(); }
    const uint32_t* utf32_begin() const { return reinterpret_cast<const uint32_t*>(utf32.data()); }
    const uint32_t* utf32_end() const { return utf32_begin() + utf32.size(); }
    uint16_t* out16_begin() { return reinterpret_cast<uint16_t*>(out16.data()); }
    uint8_t* out8_begin() { return reinterpret_cast<uint8_t*>(out8.data()); }
    uint32_t* out32_begin() { return out32.data(); }

    std::string utf8;
    std::vector<char16_t> utf16;
    std::vector<UChar32> utf32;
    // The output vectors keep their full size between runs. The jobs return how much was written,
    // and compare_results compares the vectors whole.
    std::vector<char16_t> out16;
    std::vector<char> out8;
    std::vector<uint32_t> out32;
    std::vector<char> copy;
    // Each Buffers has a descriptor of its own, so every short text keeps one open as well.
    Utf32ToUtf8Iconv iconv;
};

// The units a library converter wrote, or SIZE_MAX when it did not convert all.
template <typename From, typename To>
std::size_t library_run(transcode_paths::converter<From, To> convert, const From* source,
                        const From* source_end, To* target_begin, std::size_t room) {
    // The converter moves source and target forward as it works, so the distance from target_begin
    // is the count of units written.
    To* target = target_begin;
    // Room is counted in units of To. Success also requires that the source was used up, so a
    // partial conversion cannot pass as a fast one.
    if (convert(&source, source_end, &target, target_begin + room, utfStrict) != utfConvOk ||
        source != source_end) {
        return SIZE_MAX;
    }
    return static_cast<std::size_t>(target - target_begin);
}

template <typename Status>
std::size_t icu_count(int32_t length, Status status) {
    // SIZE_MAX marks a failure in all jobs, the same value as in library_run. ICU's warnings count
    // as success.
    return U_SUCCESS(status) ? static_cast<std::size_t>(length) : SIZE_MAX;
}

std::size_t icu_utf8_to_utf16(Buffers& b) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(b.out16.data(), static_cast<int32_t>(b.out16.size()), &length, b.utf8.data(),
                  static_cast<int32_t>(b.utf8.size()), &status);
    return icu_count(length, status);
}

std::size_t icu_utf16_to_utf8(Buffers& b) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(b.out8.data(), static_cast<int32_t>(b.out8.size()), &length, b.utf16.data(),
                static_cast<int32_t>(b.utf16.size()), &status);
    return icu_count(length, status);
}

// U8_NEXT moves i past one character itself, so the loop has no step of its own: a three-byte
// character takes i from 0 to 3. The output index cannot pass the end, as out32 has an entry more
// than the source has bytes.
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

std::size_t icu_utf16_to_utf32(Buffers& b) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // ICU's UChar32 is signed while out32 holds unsigned values of the same width, hence the cast.
    u_strToUTF32(reinterpret_cast<UChar32*>(b.out32.data()), static_cast<int32_t>(b.out32.size()),
                 &length, b.utf16.data(), static_cast<int32_t>(b.utf16.size()), &status);
    return icu_count(length, status);
}

std::size_t icu_utf32_to_utf16(Buffers& b) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF32(b.out16.data(), static_cast<int32_t>(b.out16.size()), &length, b.utf32.data(),
                   static_cast<int32_t>(b.utf32.size()), &status);
    return icu_count(length, status);
}

std::size_t iconv_utf32_to_utf8(Buffers& b) {
    return b.iconv.convert(b.utf32.data(), b.utf32.size(), b.out8.data(), b.out8.size());
}

using Job = std::function<std::size_t(Buffers&)>;
using LibraryJob = std::function<std::size_t(Buffers&, const converters&)>;

// A direction: its name, the library's job on one level's converters, the peer's
// job and name, and the source bytes that memcpy copies beside them.
struct Direction {
    const char* name;
    // The converters are an argument, so that one table of directions serves the exported
    // functions and the separate levels.
    LibraryJob library;
    Job peer;
    const char* peer_name;
    // The pointer returned leads into the Buffers, which must outlive its use; the source vectors
    // are not resized after construction.
    std::function<std::pair<const void*, std::size_t>(const Buffers&)> source_bytes;
};

template <typename Unit>
std::pair<const void*, std::size_t> bytes_of(const std::vector<Unit>& units) {
    // The size is in bytes, as memcpy wants it: 1000 UTF-16 units are 2000 bytes.
    return {units.data(), units.size() * sizeof(Unit)};
}

// The position in this table is also the column in Text::targets, so a direction added or moved
// here needs the same change in each row of targets in texts().
const Direction kDirections[] = {
    {"UTF8toUTF16",
     [](Buffers& b, const converters& c) {
         return library_run(c.utf8_to_utf16, b.utf8_begin(), b.utf8_end(), b.out16_begin(),
                            b.out16.size());
     },
     icu_utf8_to_utf16, "icu",
     [](const Buffers& b) {
         return std::pair<const void*, std::size_t>(b.utf8.data(), b.utf8.size());
     }},
    {"UTF16toUTF8",
     [](Buffers& b, const converters& c) {
         return library_run(c.utf16_to_utf8, b.utf16_begin(), b.utf16_end(), b.out8_begin(),
                            b.out8.size());
     },
     icu_utf16_to_utf8, "icu", [](const Buffers& b) { return bytes_of(b.utf16); }},
    {"UTF8toUTF32",
     [](Buffers& b, const converters& c) {
         return library_run(c.utf8_to_utf32, b.utf8_begin(), b.utf8_end(), b.out32_begin(),
                            b.out32.size());
     },
     icu_u8_next_loop, "icu_U8_NEXT",
     [](const Buffers& b) {
         return std::pair<const void*, std::size_t>(b.utf8.data(), b.utf8.size());
     }},
    {"UTF16toUTF32",
     [](Buffers& b, const converters& c) {
         return library_run(c.utf16_to_utf32, b.utf16_begin(), b.utf16_end(), b.out32_begin(),
                            b.out32.size());
     },
     icu_utf16_to_utf32, "icu", [](const Buffers& b) { return bytes_of(b.utf16); }},
    {"UTF32toUTF16",
     [](Buffers& b, const converters& c) {
         return library_run(c.utf32_to_utf16, b.utf32_begin(), b.utf32_end(), b.out16_begin(),
                            b.out16.size());
     },
     icu_utf32_to_utf16, "icu", [](const Buffers& b) { return bytes_of(b.utf32); }},
    {"UTF32toUTF8",
     [](Buffers& b, const converters& c) {
         return library_run(c.utf32_to_utf8, b.utf32_begin(), b.utf32_end(), b.out8_begin(),
                            b.out8.size());
     },
     iconv_utf32_to_utf8, "iconv", [](const Buffers& b) { return bytes_of(b.utf32); }},
};

// Each result is compared unit for unit with the peer's.
std::string compare_results(Buffers& b, const Job& library, const Job& peer) {
    // The library runs first and its outputs are copied, because the peer then writes into the
    // same buffers.
    const std::size_t count = library(b);
    const std::vector<char16_t> out16 = b.out16;
    const std::vector<char> out8 = b.out8;
    const std::vector<uint32_t> out32 = b.out32;
    const std::size_t peer_count = peer(b);
    // The test for SIZE_MAX comes first so that two failures do not count as agreement.
    if (count == SIZE_MAX || count != peer_count) {
        return "the library and its peer wrote different counts of units";
    }
    // Whole vectors are compared, including those the direction does not write, which are equal on
    // both sides. The directions of one text produce the same UTF-16, UTF-8 or UTF-32, so what
    // earlier rows left there does no harm.
    const bool same = out16 == b.out16 && out8 == b.out8 && out32 == b.out32;
    return same ? std::string() : std::string("the library and its peer wrote different units");
}

// The buffers of a text, made once and shared by its rows, which run one at a time.
std::shared_ptr<Buffers> buffers_of(const std::string& text) {
    // The key is the address of the text, not its content, so callers must pass the long-lived
    // strings of the input functions. The rows of all directions and levels then share one set of
    // buffers.
    static std::map<const std::string*, std::shared_ptr<Buffers>> made;
    std::shared_ptr<Buffers>& buffers = made[&text];
    // A new map entry holds a null pointer, which is filled through the reference on first use.
    if (!buffers) buffers = std::make_shared<Buffers>(text);
    return buffers;
}

using ShortTexts = std::vector<std::unique_ptr<Buffers>>;

// Built once by the lambda called on the spot. The elements are pointers because a Buffers can be
// neither copied nor moved, owing to its descriptor, and a growing vector would have to do one of
// them.
const std::shared_ptr<ShortTexts>& short_buffers() {
    static const std::shared_ptr<ShortTexts> texts = [] {
        auto made = std::make_shared<ShortTexts>();
        for (const std::string& text : short_utf8_texts()) {
            made->push_back(std::make_unique<Buffers>(text));
        }
        return made;
    }();
    return texts;
}

// The level is kept by reference in the row's lambdas, so it must live until the benchmarks have
// run.
void add_long_row(const std::string& name, const std::string& text, const Direction& direction,
                  const converters& level, std::vector<Target> targets) {
    const std::shared_ptr<Buffers> buffers = buffers_of(text);
    const LibraryJob convert = direction.library;
    // Binding the level gives the library's job the same signature as the peer's, which lets
    // compare_results treat them alike.
    const Job library = [convert, &level](Buffers& b) { return convert(b, level); };
    const Job peer = direction.peer;
    // Both values are fixed now and go into the memcpy lambda as named copies, since structured
    // bindings cannot be captured directly before C++20.
    const auto [copy_source, copied] = direction.source_bytes(*buffers);
    Row row;
    row.name = name;
    // Throughput is counted in UTF-8 bytes whatever the direction. From UTF-32, memcpy moves 4000
    // bytes for an ASCII text of 1000 bytes, yet the row still counts 1000.
    row.bytes_per_op = text.size();
    row.candidates = {
        candidate("library", [buffers, library] { return library(*buffers); }),
        candidate(direction.peer_name, [buffers, peer] { return peer(*buffers); }),
        candidate("memcpy",
                  [buffers, copy_source = copy_source, copied = copied] {
                      std::memcpy(buffers->copy.data(), copy_source, copied);
                      // Handing back a byte from the middle gives the copy a result that depends
                      // on it. The index is in range even for an empty source, as copy has at
                      // least 4 bytes.
                      return buffers->copy[copied / 2];
                  }),
    };
    row.check = [buffers, library, peer] { return compare_results(*buffers, library, peer); };
    row.targets = std::move(targets);
    add_row(std::move(row));
}

// Short texts (file names, log lines), each converted by its own call.
void add_short_row(const std::string& name, const Direction& direction, const converters& level,
                   std::vector<Target> targets) {
    const std::shared_ptr<ShortTexts> texts = short_buffers();
    std::size_t bytes = 0;
    // One operation is a pass over all the short texts, so their sizes are summed.
    for (const std::unique_ptr<Buffers>& b : *texts) bytes += b->utf8.size();
    const auto run = [texts](const Job& job) {
        std::size_t units = 0;
        for (const std::unique_ptr<Buffers>& b : *texts) {
            const std::size_t count = job(*b);
            // Adding SIZE_MAX to the sum would wrap around and look like a plausible count, so a
            // failure ends the pass and is returned as such.
            if (count == SIZE_MAX) return SIZE_MAX;
            units += count;
        }
        return units;
    };
    const LibraryJob convert = direction.library;
    const Job library = [convert, &level](Buffers& b) { return convert(b, level); };
    const Job peer = direction.peer;
    Row row;
    row.name = name;
    row.bytes_per_op = bytes;
    row.candidates = {
        candidate("library", [run, library] { return run(library); }),
        candidate(direction.peer_name, [run, peer] { return run(peer); }),
    };
    // Texts are compared one by one, because equal totals could hide two errors that cancel out.
    row.check = [library, peer, texts] {
        for (const std::unique_ptr<Buffers>& b : *texts) {
            const std::string difference = compare_results(*b, library, peer);
            if (!difference.empty()) return "on a short text, " + difference;
        }
        return std::string();
    };
    row.targets = std::move(targets);
    add_row(std::move(row));
}

// The texts, and the least ratio to the peer by level and direction: the rates
// of the published SIMD transcoders on a machine of each level, as multiples of
// the same peers there. The pure Chinese prose is held to the ratio of prose with
// ASCII tokens.
struct Text {
    const char* name;
    const std::string* text;  // nullptr: the short texts
    // By level (sse4, avx2, avx512), then direction in the order of kDirections.
    double targets[3][6];
};

const std::vector<Text>& texts() {
    static const std::vector<Text> all = {
        {"ascii",
         &ascii_text(),
         {{21, 11, 8.8, 6.5, 14, 12}, {21, 17, 9.5, 8.6, 12, 22}, {20, 14, 9.9, 10, 12, 22}}},
        {"chinese",
         &chinese_utf8_text(),
         {{1.8, 2.8, 2.1, 6.4, 18, 5.0},
          {2.2, 4.5, 2.4, 9.2, 14, 8.8},
          {4.1, 5.7, 3.7, 11, 19, 10}}},
        {"chinese_tokens",
         &chinese_tokens_utf8_text(),
         {{1.8, 2.8, 2.1, 6.4, 18, 5.0},
          {2.2, 4.5, 2.4, 9.2, 14, 8.8},
          {4.1, 5.7, 3.7, 11, 19, 10}}},
        {"mixed",
         &mixed_utf8_text(),
         {{1.3, 2.4, 1.2, 6.4, 14, 3.7},
          {1.4, 4.9, 1.3, 8.7, 12, 6.5},
          {4.6, 6.1, 5.2, 10, 13, 8.3}}},
        {"interface",
         &interface_utf8_text(),
         {{1.5, 3.8, 1.5, 6.3, 16, 6.2},
          {1.6, 6.0, 1.7, 8.7, 13, 8.9},
          {7.9, 8.8, 5.1, 12, 14, 13}}},
        {"supplementary",
         &supplementary_utf8_text(),
         {{1.6, 1.6, 1.8, 2.2, 7.7, 3.1},
          {2.0, 1.9, 2.1, 3.0, 9.9, 4.3},
          {4.4, 4.7, 3.8, 6.8, 14, 4.5}}},
        {"short",
         nullptr,
         {{0.9, 1.5, 0.6, 3.0, 3.6, 3.4},
          {0.9, 1.5, 0.6, 2.6, 3.1, 3.8},
          {3.9, 3.0, 0.6, 1.0, 4.8, 3.6}}},
    };
    return all;
}

// The column of the level's targets, or -1 for the plainer levels.
int target_column(cpu_level::level level) {
    // The numbers returned are the rows of Text::targets. A level without figures gets -1, which
    // add_rows_of takes as no target.
    switch (level) {
        case cpu_level::level::sse4:
            return 0;
        case cpu_level::level::avx2:
            return 1;
        case cpu_level::level::avx512:
            return 2;
        default:
            return -1;
    }
}

// The exported functions, as callers reach them.
const converters kExported = {ConvertUTF32toUTF16, ConvertUTF16toUTF32, ConvertUTF16toUTF8,
                              ConvertUTF8toUTF16,  ConvertUTF32toUTF8,  ConvertUTF8toUTF32};

// Adds a row for each text in each direction. The suffix keeps the names of the levels apart, as
// in UTF8toUTF16/ascii for the exported function and UTF8toUTF16/ascii/path_avx2 for one level;
// the reporter stores times by name, so names must be unique.
void add_rows_of(const converters& level, int column, const std::string& suffix) {
    for (const Text& text : texts()) {
        for (std::size_t d = 0; d < std::size(kDirections); ++d) {
            const Direction& direction = kDirections[d];
            std::vector<Target> targets;
            // With column -1 the list stays empty: the row is still compared and timed, and its
            // ratio is printed without a verdict.
            if (column >= 0) targets.push_back({direction.peer_name, text.targets[column][d]});
            const std::string name = std::string(direction.name) + "/" + text.name + suffix;
            if (text.text == nullptr) {
                add_short_row(name, direction, level, std::move(targets));
            } else {
                add_long_row(name, *text.text, direction, level, std::move(targets));
            }
        }
    }
}

}  // namespace

void add_transcoder_rows() {
    // The exported functions are held to the targets of the level that chosen_level reports.
    add_rows_of(kExported, target_column(cpu_level::chosen_level()), "");
    // Each level that this CPU runs, held to the targets of its own level.
    for (const cpu_level::level level : cpu_level::kBuiltLevels) {
        // Running a level the CPU lacks would stop the program with an illegal instruction, so it
        // gets no rows.
        if (!cpu_level::level_supported(level)) continue;
        add_rows_of(transcode_paths::converters_of(level), target_column(level),
                    std::string("/path_") + cpu_level::level_name(level));
    }
}

}  // namespace pca_bench
