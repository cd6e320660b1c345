// Splitting, extraction between markers, replacing and date text on arbitrary
// texts and markers, each compared with a plain step-by-step reference.
//
// Input: two markers as FuzzedDataProvider strings (a backslash followed by any
// other byte ends one), then the text as the remaining bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "public_common.h"
#include "reference_strings.h"

namespace {

using fuzz_support::check;
using Pieces = std::vector<std::string>;

// The non-empty pieces between matches, with the delimiter appended to the text
// so that the last piece ends at a match too; an empty delimiter gives the text.
Pieces reference_split(const std::string& text, const std::string& delimiter) {
    Pieces pieces;
    if (text.empty()) return pieces;
    if (delimiter.empty()) return {text};
    const std::string extended = text + delimiter;
    std::size_t scan = 0;
    while (scan < extended.size()) {
        const std::size_t match = extended.find(delimiter, scan);
        if (match == std::string::npos) break;
        if (match > scan) pieces.push_back(extended.substr(scan, match - scan));
        scan = match + delimiter.size();
    }
    return pieces;
}

// Edits in place, resuming after each insertion.
std::string reference_replace(std::string text, const std::string& pattern,
                              const std::string& replacement) {
    if (pattern.empty()) return text;
    std::size_t position = text.find(pattern);
    while (position != std::string::npos) {
        text.replace(position, pattern.size(), replacement);
        position = text.find(pattern, position + replacement.size());
    }
    return text;
}

// Three pieces at "-", each read by strtol; -1 for another count of pieces and
// for any number, or packed date, outside the int range.
int reference_date(const std::string& text) {
    const Pieces pieces = reference_split(text, "-");
    if (pieces.size() != 3) return -1;
    long long packed = 0;
    for (const std::string& piece : pieces) {
        const long value = std::strtol(piece.c_str(), nullptr, 10);
        if (value < INT_MIN || value > INT_MAX) return -1;
        packed = packed * 100 + value;  // the year's factor 10000 comes from two steps
    }
    return packed < INT_MIN || packed > INT_MAX ? -1 : static_cast<int>(packed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string first = input.ConsumeRandomLengthString(32);
    const std::string second = input.ConsumeRandomLengthString(32);
    const std::string text = input.ConsumeRemainingBytesAsString();

    check(str_split_2(text, first) == reference_split(text, first), "str_split_2");
    check(str_split_2(text, "-") == reference_split(text, "-"), "str_split_2 at -");

    const Pieces found = str_find_2(text, first, second);
    // The reference looks both markers up again at every byte: keep it to short texts.
    if (text.size() <= 512) {
        check(found == reference_strings::find_position_by_position(text, first, second),
              "str_find_2");
    }

    // The result can grow to text * replacement bytes; the reference moves the
    // tail at every match, so keep it to modest sizes.
    if ((text.size() + 1) * (second.size() + 1) <= (1u << 18)) {
        std::string replaced = text;
        String_ReplaceAll(replaced, first, second);
        check(replaced == reference_replace(text, first, second), "String_ReplaceAll");
    }

    check(StrDate_To_IntDate_2(text) == reference_date(text), "StrDate_To_IntDate_2");

    // A date that is not negative comes back from its own text.
    if (size >= 4) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, data, sizeof bits);
        const int date = static_cast<int>(bits & 0x7FFFFFFFu);
        check(StrDate_To_IntDate_2(IntData_To_StrDate_2(date)) == date, "date text round trip");
    }
    return 0;
}
