// Str_Format and the key builders beside snprintf into a std::string; str_split_2
// beside a plain find loop.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "public_common.h"

namespace pca_bench {
namespace {

// This is both the number of entries in key_fields() and the point where cycling() wraps, so the
// two must stay in step. add_format_rows also makes this many dates and records.
constexpr std::size_t kVariants = 64;

// One set of arguments shared by the key rows. A row reads just the fields its format needs:
// Make2StrKey_2 takes the two texts, Make_Track_TrainNum_2 the first two numbers.
struct KeyFields {
    int first;
    int second;
    int third;
    std::string text;
    std::string other_text;
};

// Numbers and names as the applications use them: tracks, train numbers, minutes,
// and short station or train codes; a few negative and wide numbers among them.
const std::vector<KeyFields>& key_fields() {
    static const std::vector<KeyFields> fields = [] {
        // The fixed seed gives each run the same fields. The initialisers in the braces below are
        // evaluated left to right, so adding or moving an rng() call changes the entries that
        // follow.
        std::mt19937 rng(6);
        const char* const codes[] = {"K12", "T7", "G1024", "D301", "Z9", "XN", "BJX", "SHH"};
        std::vector<KeyFields> made;
        for (std::size_t i = 0; i < kVariants; ++i) {
            // Entries 5, 21, 37 and 53 get a first number that is negative or zero. The eight
            // entries with i % 8 == 3 get a second number of up to seven digits, which can overrun
            // the padded widths of %05d and %06d.
            const int sign = i % 16 == 5 ? -1 : 1;
            made.push_back({sign * static_cast<int>(rng() % 40),
                            static_cast<int>(rng() % (i % 8 == 3 ? 10000000 : 100000)),
                            static_cast<int>(rng() % 1000), codes[rng() % std::size(codes)],
                            codes[rng() % std::size(codes)]});
        }
        return made;
    }();
    return fields;
}

// snprintf returns the length the whole text would have had, or a negative value on failure. The
// clamp turns that into the characters present in a 4096-byte buffer, whose last byte is the
// terminator: 23 stays 23, 5000 becomes 4095, and -1 gives an empty string. The limit must change
// together with the callers' buffer size.
std::string text_of_buffer(const char* buffer, int count) {
    return std::string(buffer, static_cast<std::size_t>(std::clamp(count, 0, 4095)));
}

// Calls make(fields) with each variant in turn, one per timed call.
template <class Make>
auto cycling(Make make) {
    // The position belongs to the closure, so the library and its peer each start at variant 0 and
    // walk the same sequence. The lookup in key_fields() is timed for both alike.
    return [make, next = std::size_t{0}]() mutable {
        const KeyFields& fields = key_fields()[next];
        next = next + 1 == kVariants ? 0 : next + 1;
        return make(fields);
    };
}

// Both callables take a KeyFields and return the text they built. check() runs them over all the
// variants and returns the first difference. bytes_per_op keeps its 0, so these rows report no
// throughput.
template <class Library, class Peer>
void add_key_row(const std::string& name, Library library, Peer peer, std::vector<Target> targets) {
    Row row;
    row.name = name;
    row.candidates = {candidate("library", cycling(library)), candidate("snprintf", cycling(peer))};
    row.check = [library, peer] {
        for (const KeyFields& fields : key_fields()) {
            std::string difference =
                compare_bytes("library", library(fields), "snprintf", peer(fields));
            if (!difference.empty()) return difference;
        }
        return std::string();
    };
    row.targets = std::move(targets);
    add_row(std::move(row));
}

// ---------------------------------------------------------------------------

std::vector<std::string> plain_split(const std::string& text, const std::string& delimiter) {
    // Empty pieces are dropped. With "K1,,K2," and ",": scan 0 matches at 2 and keeps K1, scan 3
    // matches at 3 and keeps nothing, scan 4 matches at 6 and keeps K2, scan 7 finds no more. The
    // delimiter must not be empty, since its length is what moves scan past a match.
    std::vector<std::string> pieces;
    std::size_t scan = 0;
    while (scan <= text.size()) {
        std::size_t match = text.find(delimiter, scan);
        // The end of the text counts as a last delimiter: the tail is kept, and scan then lands
        // beyond text.size(), which ends the loop.
        if (match == std::string::npos) match = text.size();
        if (match > scan) pieces.push_back(text.substr(scan, match - scan));
        scan = match + delimiter.size();
    }
    return pieces;
}

// texts must hold at least one entry, because the mean size divides by their count and the first
// timed call reads entry 0.
void add_split_row(const std::string& name, std::vector<std::string> texts, std::string delimiter) {
    struct Inputs {
        std::vector<std::string> texts;
        std::string delimiter;
    };
    // The candidates and check() run after this function has returned, so they share ownership of
    // the inputs. Copying a closure copies the pointer, not the texts.
    const auto inputs = std::make_shared<Inputs>(Inputs{std::move(texts), std::move(delimiter)});
    auto cycling_split = [inputs](auto split) {
        return [inputs, split, next = std::size_t{0}]() mutable {
            const std::string& text = inputs->texts[next];
            next = next + 1 == inputs->texts.size() ? 0 : next + 1;
            return split(text, inputs->delimiter);
        };
    };
    Row row;
    row.name = name;
    for (const std::string& text : inputs->texts) row.bytes_per_op += text.size();
    row.bytes_per_op /= inputs->texts.size();
    auto library = [](const std::string& text, const std::string& separator) {
        return str_split_2(text, separator);
    };
    row.candidates = {candidate("library", cycling_split(library)),
                      candidate("find_loop", cycling_split(plain_split))};
    row.targets = {{"find_loop", 1.0}};
    row.check = [inputs, library] {
        for (const std::string& text : inputs->texts) {
            if (library(text, inputs->delimiter) != plain_split(text, inputs->delimiter)) {
                return "library and find_loop split differently: " + text;
            }
        }
        return std::string();
    };
    add_row(std::move(row));
}

// StrDate_To_IntDate_2 beside the same reading over a plain find loop: the split
// is most of its work.
int date_over_find_loop(const std::string& text) {
    // "2024-03-01" splits into 2024, 03 and 01 and packs to 20240301. Since plain_split drops
    // empty pieces, "2024--01" has two and gives -1.
    const std::vector<std::string> pieces = plain_split(text, "-");
    if (pieces.size() != 3) return -1;
    long fields[3];
    for (std::size_t i = 0; i < 3; ++i) {
        // The base is given as 10, so "08" reads as 8 and not as a faulty octal number. Keeping
        // each field within int also keeps the long long sum below from overflowing.
        fields[i] = std::strtol(pieces[i].c_str(), nullptr, 10);
        if (fields[i] < INT_MIN || fields[i] > INT_MAX) return -1;
    }
    // Fields that fit an int can still pack to a value that does not: 214749-1-1 gives 2147490101,
    // above INT_MAX, and so -1.
    const long long packed = fields[0] * 10000LL + fields[1] * 100LL + fields[2];
    return packed < INT_MIN || packed > INT_MAX ? -1 : static_cast<int>(packed);
}

void add_date_row(std::vector<std::string> dates) {
    const auto texts = std::make_shared<std::vector<std::string>>(std::move(dates));
    auto cycling_date = [texts](auto read) {
        return [texts, read, next = std::size_t{0}]() mutable {
            const std::string& text = (*texts)[next];
            next = next + 1 == texts->size() ? 0 : next + 1;
            return read(text);
        };
    };
    const auto library = [](const std::string& text) { return StrDate_To_IntDate_2(text); };
    Row row;
    row.name = "StrDate_To_IntDate_2";
    row.candidates = {candidate("library", cycling_date(library)),
                      candidate("find_loop", cycling_date(date_over_find_loop))};
    row.check = [texts, library] {
        for (const std::string& text : *texts) {
            if (library(text) != date_over_find_loop(text)) {
                return "library and find_loop read differently: " + text;
            }
        }
        return std::string();
    };
    row.targets = {{"find_loop", 1.0}};
    add_row(std::move(row));
}

}  // namespace

void add_format_rows() {
    // For each key row the peer's format string defines the expected text, since check() compares
    // the library with it byte for byte. A ratio of 0.9 lets the library take up to about 1.11
    // times the peer's time.
    add_key_row(
        "Str_Format/log_line",
        [](const KeyFields& f) {
            return Str_Format("train %s on track %d late by %d min at %s (%d)", f.text.c_str(),
                              f.first, f.third, f.other_text.c_str(), f.second);
        },
        [](const KeyFields& f) {
            char buffer[4096];
            return text_of_buffer(
                buffer, std::snprintf(
                            buffer, sizeof buffer, "train %s on track %d late by %d min at %s (%d)",
                            f.text.c_str(), f.first, f.third, f.other_text.c_str(), f.second));
        },
        {{"snprintf", 0.9}});
    // The widths are minimums that include the sign: 7 and 1234 give "000007_001234", while -7
    // becomes "-00007" and a seven-digit number is written in full.
    add_key_row(
        "Make2IntKey_2", [](const KeyFields& f) { return Make2IntKey_2(f.first, f.second); },
        [](const KeyFields& f) {
            char buffer[4096];
            return text_of_buffer(
                buffer, std::snprintf(buffer, sizeof buffer, "%06d_%06d", f.first, f.second));
        },
        {{"snprintf", 0.9}});
    add_key_row(
        "Make_Track_TrainNum_2",
        [](const KeyFields& f) { return Make_Track_TrainNum_2(f.first, f.second); },
        [](const KeyFields& f) {
            char buffer[4096];
            return text_of_buffer(buffer,
                                  std::snprintf(buffer, sizeof buffer, "%d_%d", f.first, f.second));
        },
        {{"snprintf", 0.9}});
    // %5s pads on the left with spaces, not zeros: 7, 42, "T7" and 3 give "00007_00042_
    // T7_00003".
    add_key_row(
        "Make2Int_CStr_IntKey_2",
        [](const KeyFields& f) {
            return Make2Int_CStr_IntKey_2(f.first, f.second, f.text, f.third);
        },
        [](const KeyFields& f) {
            char buffer[4096];
            return text_of_buffer(
                buffer, std::snprintf(buffer, sizeof buffer, "%05d_%05d_%5s_%05d", f.first,
                                      f.second, f.text.c_str(), f.third));
        },
        {{"snprintf", 0.9}});
    add_key_row(
        "Make2StrKey_2", [](const KeyFields& f) { return Make2StrKey_2(f.text, f.other_text); },
        [](const KeyFields& f) {
            char buffer[4096];
            return text_of_buffer(buffer, std::snprintf(buffer, sizeof buffer, "%10s_%10s",
                                                        f.text.c_str(), f.other_text.c_str()));
        },
        {{"snprintf", 0.9}});

    std::vector<std::string> dates;
    std::vector<std::string> short_records;
    std::vector<std::string> records;
    std::mt19937 rng(8);
    // A comma follows each field, the last included, and about one field in five is empty. The
    // splitters therefore meet doubled and trailing delimiters, and a record yields at most as
    // many pieces as it has fields.
    const auto record_of = [&rng](int fields) {
        std::string record;
        for (int field = 0; field < fields; ++field) {
            if (rng() % 5 != 0) record += "K" + std::to_string(rng() % 100000);
            record += ',';
        }
        return record;
    };
    for (std::size_t i = 0; i < kVariants; ++i) {
        // Days stop at 28, so the date exists in whichever month is drawn.
        dates.push_back(Str_Format("%04d-%02d-%02d", 2000 + static_cast<int>(rng() % 40),
                                   1 + static_cast<int>(rng() % 12),
                                   1 + static_cast<int>(rng() % 28)));
        short_records.push_back(record_of(10));
        records.push_back(record_of(24));
    }
    // This call copies the dates and must come before the next one, which moves them away.
    add_date_row(dates);
    add_split_row("str_split_2/date", std::move(dates), "-");
    add_split_row("str_split_2/record_10_fields", std::move(short_records), ",");
    add_split_row("str_split_2/record_24_fields", std::move(records), ",");
}

}  // namespace pca_bench
