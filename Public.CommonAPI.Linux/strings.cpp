#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "public_common.h"

namespace {

constexpr auto kNotFound = std::string::npos;

bool is_decimal_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// The bytes after the start marker up to the end marker. An end marker that begins
// inside the start marker leaves no such span; the piece then runs to the end.
std::string piece_between(const std::string& text, std::size_t begin, std::size_t end) {
    return begin <= end ? text.substr(begin, end - begin) : text.substr(begin);
}

// Calls take(begin, length) for each piece of text that lies between matches of
// delimiter (not empty), from left to right; a match ends where the next is
// looked for. A longer delimiter stands appended to the text, so the last piece
// ends at a match and what follows the last match is only a part of that one; a
// one-byte delimiter is looked for as a byte (memchr), and the text's end closes
// the last piece.
template <class Take>
void for_each_piece(std::string_view text, std::string_view delimiter, Take take) {
    const bool one_byte = delimiter.size() == 1;
    std::size_t scan = 0;
    while (scan < text.size()) {
        std::size_t match = one_byte ? text.find(delimiter[0], scan) : text.find(delimiter, scan);
        if (match == kNotFound) {
            if (!one_byte) {
                break;
            }
            match = text.size();
        }
        if (match > scan) {
            take(scan, match - scan);
        }
        scan = match + delimiter.size();
    }
}

}  // namespace

void String_ReplaceAll(std::string& text, const std::string& pattern,
                       const std::string& replacement) {
    if (pattern.empty()) {
        return;
    }
    std::size_t match = text.find(pattern);
    if (match == kNotFound) {
        return;
    }
    // Built aside and swapped in: the same matches as editing in place and resuming
    // after each insertion, without moving the tail at every match, and still right
    // when pattern or replacement is text itself.
    std::string result;
    std::size_t copied = 0;
    do {
        result.append(text, copied, match - copied).append(replacement);
        copied = match + pattern.size();
        match = text.find(pattern, copied);
    } while (match != kNotFound);
    result.append(text, copied, kNotFound);
    text.swap(result);
}

bool IsNumeric(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char byte) {
        return is_decimal_digit(static_cast<unsigned char>(byte));
    });
}

void delete_space(std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == kNotFound) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

std::string Trim_string(std::string& text) {
    delete_space(text);
    return text;
}

std::vector<std::string> str_split_2(std::string text, std::string delimiter) {
    std::vector<std::string> pieces;
    if (text.empty()) {
        return pieces;
    }
    if (delimiter.empty()) {
        pieces.push_back(std::move(text));
        return pieces;
    }
    // With the delimiter appended, the last piece ends at a match like every other,
    // which may begin inside the text. A one-byte delimiter cannot, so the text is
    // left as it is then.
    if (delimiter.size() > 1) {
        text += delimiter;
    }
    // Counted first, so that the list is allocated once: on the short texts split
    // here (dates, records), growing the list costs more than a second scan.
    std::size_t count = 0;
    for_each_piece(text, delimiter, [&count](std::size_t, std::size_t) { ++count; });
    pieces.reserve(count);
    for_each_piece(text, delimiter, [&pieces, &text](std::size_t begin, std::size_t length) {
        pieces.emplace_back(text, begin, length);
    });
    return pieces;
}

// At every scan position the first start marker and the first end marker at or
// after it are looked up; a start marker found becomes the start position, which
// otherwise stays from an earlier lookup. An end marker after the start position
// closes a piece and the scan resumes after it; else the scan moves on by a byte.
// Two shortcuts keep this linear without changing any piece: the start marker is
// looked up again only once the scan has passed the one found, and every position
// up to an end marker that lies at or before the start position finds the same two
// markers, so the scan jumps past that end marker at once.
std::vector<std::string> str_find_2(std::string text, std::string start_marker,
                                    std::string end_marker) {
    std::vector<std::string> pieces;
    if (text.empty() || end_marker.empty()) {
        return pieces;
    }
    std::size_t start = kNotFound;
    std::size_t next_start = text.find(start_marker);
    std::size_t scan = 0;
    while (scan < text.size()) {
        if (next_start != kNotFound && next_start < scan) {
            next_start = text.find(start_marker, scan);
        }
        if (next_start != kNotFound) {
            start = next_start;
        }
        const std::size_t end = text.find(end_marker, scan);
        if (end == kNotFound) {
            break;  // no end marker further on, so no further piece
        }
        if (start == kNotFound) {
            scan = end + end_marker.size();  // no start marker yet: no piece here
        } else if (start < end) {
            pieces.push_back(piece_between(text, start + start_marker.size(), end));
            scan = end + end_marker.size();
        } else {
            scan = end + 1;
        }
    }
    return pieces;
}
