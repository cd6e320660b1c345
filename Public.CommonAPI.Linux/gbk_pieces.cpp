// GBK <-> UTF-8 conversion in pieces, each one Boost.Locale call, cut where one call
// over the whole text would stand at a character boundary.
#include "gbk_pieces.h"

#include <algorithm>
#include <array>
#include <boost/locale/encoding.hpp>
#include <cstdint>
#include <cstring>
#include <utility>

#include "charset_scan.h"
#include "utf_frame.h"
#if defined(__x86_64__)
#include "simd_sse2.h"
#endif

namespace gbk_pieces {
namespace {

// How many windows a proved piece may span (see convert_gbk_lead_run).
constexpr std::size_t kProvedPieceFactor = 4;

// Whether a piece may end just before `at` (a byte within the text, after the first):
// whether one converter over the whole text stands there at a character boundary with
// nothing pending, whatever the bytes around. With the skip method an invalid
// sequence loses one byte and the converter goes on with the next, so:
// - In UTF-8 every byte that is not a continuation byte starts a character, and no
//   character goes on past an ASCII byte. A sequence cut short by the cut fails in
//   the piece as it fails in the whole text, by the loss of its first byte, and its
//   continuation bytes are lost one by one in either.
// - In GBK a byte that is no lead (below 0x81, or 0xFF) is either the trail of the
//   pair before it, or a character of its own, or lost, and in each case the next
//   byte starts afresh; and a byte that is no trail (below 0x40, 0x7F, 0xFF) is never
//   taken with the byte before it.
inline bool is_continuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }
inline bool is_gbk_lead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
inline bool is_gbk_trail(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

}  // namespace

bool utf8_cut_before(const char* at) {
    const auto before = static_cast<unsigned char>(at[-1]);
    return before < 0x80 || !is_continuation(static_cast<unsigned char>(at[0]));
}

bool gbk_cut_before(const char* at) {
    return !is_gbk_lead(static_cast<unsigned char>(at[-1])) ||
           !is_gbk_trail(static_cast<unsigned char>(at[0]));
}

namespace {

// The end of the piece that starts at begin: the rest of the text when it fits the
// window, else the last allowed cut within the window; nullptr when the window holds
// none.
inline const char* cut_within(const char* begin, const char* end, std::size_t window,
                              CutRule cut_before) {
    if (static_cast<std::size_t>(end - begin) <= window) {
        return end;
    }
    for (const char* at = begin + window; at > begin; --at) {
        if (cut_before(at)) {
            return at;
        }
    }
    return nullptr;
}

// As cut_within, but where the window holds no cut, the first one beyond it (or the
// end of the text).
inline const char* piece_end(const char* begin, const char* end, std::size_t window,
                             CutRule cut_before) {
    if (const char* const cut = cut_within(begin, end, window, cut_before)) {
        return cut;
    }
    for (const char* at = begin + window + 1; at < end; ++at) {
        if (cut_before(at)) {
            return at;
        }
    }
    return end;
}

}  // namespace

// convert over the pieces of [text, text + length), results joined. The empty text
// is one call all the same, so it fails exactly as one call would; the first piece
// opens the first converter, so an unknown charset fails there, before anything is
// converted.
std::string convert_in_pieces(const char* text, std::size_t length, std::size_t window,
                              PieceConverter convert, const std::string& charset,
                              CutRule cut_before) {
    const char* const end = text + length;
    const char* cut = piece_end(text, end, window, cut_before);
    std::string result = convert(text, cut, charset);
    while (cut != end) {
        const char* const next = piece_end(cut, end, window, cut_before);
        result += convert(cut, next, charset);
        cut = next;
    }
    return result;
}

namespace {

// ASCII runs are taken out of the conversions. An ASCII byte converts to itself in
// both directions, and the converter's cost grows with the bytes it is handed, so a
// piece is converted with each run of two or more ASCII bytes that starts at an
// allowed cut replaced by one NUL, and the runs are put back where the NULs come out.
// Every byte of such a run is a cut, and so is the byte after it (one after an ASCII
// byte): the converter stands at a boundary before and after each run, and before
// and after a NUL, which continues no sequence and is no trail. So the stretches
// between the runs convert the same beside a NUL as beside their run, and the NULs
// come out as NULs; a piece whose result holds any other NUL (only a stretch holding
// a NUL of its own can give one) is converted again as it stands. A spliced piece
// ends after a run, and its window counts the bytes handed to the converter, so that
// a piece of log text spans more of the text.
constexpr std::size_t kShortestSplicedRun = 2;
constexpr std::size_t kMostSplicedRuns = 64;

inline bool is_ascii(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

// The first byte from at that is not (ascii) or is (!ascii) an ASCII byte, or end:
// sixteen bytes at a time where the baseline has them, as runs of either are short.
inline const char* skip_bytes(const char* at, const char* end, bool ascii) {
#if defined(__x86_64__)
    using vector = simd::sse2;
    const std::uint64_t flip = ascii ? 0u : 0xFFFFu;
    while (end - at >= static_cast<std::ptrdiff_t>(vector::kBytes)) {
        const std::uint64_t high = vector::movemask8(vector::load(at));
        if (const std::uint64_t stop = high ^ flip; stop != 0) return at + __builtin_ctzll(stop);
        at += vector::kBytes;
    }
#endif
    while (at != end && is_ascii(*at) == ascii) ++at;
    return at;
}

// The runs taken out of a piece and the bytes handed to the converter in their place.
struct SplicedPiece {
    // Left uninitialised: only the first run_count are ever read.
    struct Run {
        const char* begin;
        const char* end;
    };
    std::array<Run, kMostSplicedRuns> runs;
    std::size_t run_count = 0;
    const char* end = nullptr;
    std::string handed;
};

// Gathers the piece that starts at begin, an allowed cut, while the bytes handed stay
// within about `window`. Returns false when the window holds no run, and the piece is
// left to the plain cuts.
inline bool gather_spliced(const char* begin, const char* end, std::size_t window,
                           CutRule cut_before, SplicedPiece& piece) {
    piece.run_count = 0;
    piece.handed.clear();
    const char* at = begin;  // where the stretch after the last run starts
    const char* scan = begin;
    while (piece.handed.size() < window && piece.run_count < kMostSplicedRuns && at != end) {
        const std::size_t reach = window - piece.handed.size();
        const char* const limit = at + std::min(static_cast<std::size_t>(end - at), reach);
        const char* const run_begin = scan >= limit ? limit : skip_bytes(scan, limit, false);
        if (run_begin == limit) {
            if (limit == end) {
                // The text ends within the window.
                piece.handed.append(at, end);
                at = end;
            }
            break;
        }
        const char* const run_end = skip_bytes(run_begin, end, true);
        // In GBK the first byte may be the trail of the byte before it.
        const char* const start =
            run_begin == begin || cut_before(run_begin) ? run_begin : run_begin + 1;
        scan = run_end;
        if (run_end - start < static_cast<std::ptrdiff_t>(kShortestSplicedRun)) continue;
        piece.handed.append(at, start);
        piece.handed += '\0';
        piece.runs[piece.run_count++] = {start, run_end};
        at = run_end;
    }
    piece.end = at;
    return piece.run_count != 0;
}

// Appends convert over the gathered piece [begin, piece.end), its runs put back.
inline void append_spliced(const SplicedPiece& piece, const char* begin, PieceConverter convert,
                           const std::string& charset, std::string& result) {
    const std::string converted =
        convert(piece.handed.data(), piece.handed.data() + piece.handed.size(), charset);
    const std::size_t mark = result.size();
    std::size_t from = 0;
    std::size_t placed = 0;
    for (; placed < piece.run_count; ++placed) {
        const std::size_t nul = converted.find('\0', from);
        if (nul == std::string::npos) break;
        result.append(converted, from, nul - from);
        result.append(piece.runs[placed].begin, piece.runs[placed].end);
        from = nul + 1;
    }
    if (placed != piece.run_count || converted.find('\0', from) != std::string::npos) {
        result.resize(mark);
        result += convert(begin, piece.end, charset);
        return;
    }
    result.append(converted, from, std::string::npos);
}

// Whether UTF-8 holds the code point: at most 0x10FFFF and no surrogate.
inline bool is_scalar_value(std::uint32_t code_point) {
    return code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF);
}

// One Boost.Locale call over a piece, skipping what cannot be converted.
inline std::string gbk_piece_to_utf8(const char* begin, const char* end,
                                     const std::string& charset) {
    return boost::locale::conv::to_utf<char>(begin, end, charset, boost::locale::conv::skip);
}

// The same, with the converter asked for code points, which are written as UTF-8
// here: glibc converts GBK to UTF-8 through code points all the same, in a second
// step whose small output buffer fills more often, and the first step's work is
// redone each time it does. Faster on pieces of a long text; on a short one the
// second string costs more. GBK yields no code point that UTF-8 cannot hold;
// should another charset, the piece is converted to UTF-8 by the converter after all.
inline std::string gbk_piece_to_utf8_by_code_points(const char* begin, const char* end,
                                                    const std::string& charset) {
    const std::wstring code_points =
        boost::locale::conv::to_utf<wchar_t>(begin, end, charset, boost::locale::conv::skip);
    std::string result(4 * code_points.size(), '\0');
    auto* const out = reinterpret_cast<std::uint8_t*>(&result[0]);
    std::size_t size = 0;
    for (const wchar_t code_point : code_points) {
        const auto value = static_cast<std::uint32_t>(code_point);
        if (!is_scalar_value(value)) {
            return boost::locale::conv::to_utf<char>(begin, end, charset,
                                                     boost::locale::conv::skip);
        }
        size += utf_frame::encode_utf8(value, out + size);
    }
    result.resize(size);
    return result;
}

inline std::string utf8_piece_to_gbk(const char* begin, const char* end,
                                     const std::string& charset) {
    return boost::locale::conv::from_utf<char>(begin, end, charset, boost::locale::conv::skip);
}

// Appends the conversion of [begin, end) when every byte of it converts, and tells
// whether it did. A piece that converts whole ends at a character boundary of one
// conversion over the whole text too: the converter decides each character by its own
// bytes alone, all of them inside the piece, and a lead byte cut off from its trail
// would have failed.
inline bool append_whole_gbk_piece(const char* begin, const char* end, const std::string& charset,
                                   std::string& result) {
    try {
        result += boost::locale::conv::to_utf<char>(begin, end, charset, boost::locale::conv::stop);
        return true;
    } catch (const boost::locale::conv::conversion_error&) {
        return false;
    }
}

// GBK text made of lead bytes only (prose without a digit, blank or line end) has no
// cut that holds whatever the pairs are, so a piece there ends at a cut that is
// checked. A piece that converts whole with the stop method ends at a character
// boundary, and its result stands. Otherwise GBK leaves some pair in it undefined,
// and the converter over the whole text loses that pair's lead byte alone, so the
// pairing after it is not known; the piece is then proved instead (below).
//

// Where one converter over the whole text stands after converting [begin, cut) or
// [begin, cut + 1), given `with_next`, the conversion of [begin, cut + 1) with the skip
// method (in which the byte at cut, the last one, can only stand alone): cut + 1, cut,
// or nullptr when that cannot be told without a second conversion. The converters
// agree on every character before cut - 1, as each is decided by bytes inside both.
// - A byte at cut that is no lead is the trail of the byte before it, or a character
//   of its own, or lost, in both: the boundary stands after it.
// - A lead at cut after a byte that is no lead starts a character, which the piece
//   loses (it has no trail there): the boundary stands before it.
// - Two leads: if they make no defined pair, they are never taken together, and the
//   piece loses the lead at cut. If they do and the whole-text converter takes them
//   together, `with_next` ends with their character; if it does not, the byte before
//   cut is the trail of the pair before it, and `with_next` ends with that pair's
//   character. Only when the two characters are the same is it left open.
inline const char* proved_boundary(const char* begin, const char* cut, const std::string& with_next,
                                   const std::string& charset) {
    if (!is_gbk_lead(static_cast<unsigned char>(cut[0]))) {
        return cut + 1;
    }
    if (!is_gbk_lead(static_cast<unsigned char>(cut[-1]))) {
        return cut;
    }
    const std::string pair = gbk_piece_to_utf8(cut - 1, cut + 1, charset);
    const bool ends_with_pair =
        !pair.empty() && with_next.size() >= pair.size() &&
        with_next.compare(with_next.size() - pair.size(), pair.size(), pair) == 0;
    if (!ends_with_pair) {
        return cut;
    }
    if (cut - 1 == begin || gbk_piece_to_utf8(cut - 2, cut, charset) != pair) {
        return cut + 1;
    }
    return nullptr;
}

// Converts from begin to a proved boundary at cut or just after it, and returns that
// boundary; `lost_bytes` tells how many bytes of the piece were left out. Where
// proved_boundary leaves it open, the piece up to cut is converted as well: the byte
// at cut adds nothing exactly when the whole-text converter stands before it (it then
// starts a character and, as a lead with nothing after it, is lost, or the byte
// before it, left alone by an undefined pair, is lost, and it with it).
inline const char* convert_proved_gbk_piece(const char* begin, const char* cut,
                                            const std::string& charset, std::string& result,
                                            std::size_t& lost_bytes) {
    std::string converted = gbk_piece_to_utf8(begin, cut + 1, charset);
    const char* boundary = proved_boundary(begin, cut, converted, charset);
    if (boundary == nullptr) {
        std::string up_to_cut = gbk_piece_to_utf8(begin, cut, charset);
        boundary = up_to_cut == converted ? cut : cut + 1;
        if (boundary == cut) converted = std::move(up_to_cut);
    }
    // Each character converted from lead bytes took two of them (a longer proved piece
    // that holds single bytes counts as losing none, which only ends the proving).
    const auto characters =
        static_cast<std::size_t>(std::count_if(converted.begin(), converted.end(), [](char byte) {
            return !is_continuation(static_cast<unsigned char>(byte));
        }));
    const auto taken = static_cast<std::size_t>(boundary - begin);
    lost_bytes = taken > 2 * characters ? taken - 2 * characters : 0;
    result += converted;
    return boundary;
}

// One piece in a run of lead bytes: checked while pieces convert whole, proved
// straight away after a piece that lost bytes, so that a run thick with undefined
// pairs costs two conversions a piece and no failed check. Returns the new boundary.
inline const char* convert_gbk_lead_run(const char* begin, const char* cut,
                                        const std::string& charset, std::string& result,
                                        bool& proving) {
    if (!proving && append_whole_gbk_piece(begin, cut, charset, result)) {
        return cut;
    }
    std::size_t lost_bytes = 0;
    const char* const next = convert_proved_gbk_piece(begin, cut, charset, result, lost_bytes);
    proving = lost_bytes > 1;
    return next;
}

}  // namespace

std::string convert_gbk_in_pieces(const char* text, std::size_t length, std::size_t window,
                                  const std::string& charset) {
    // A text of one window (every short one) is one plain call: splicing it, or the
    // second string of the code points, costs more than it saves.
    if (length <= window) {
        return gbk_piece_to_utf8(text, text + length, charset);
    }
    const char* const end = text + length;
    std::string result;
    bool proving = false;
    // The result is sized once: a GBK pair takes at most three bytes in UTF-8 (only
    // a lone 0x80 takes more than half as many again).
    result.reserve(length + length / 2);
    SplicedPiece spliced;
    const char* begin = text;
    do {
        if (gather_spliced(begin, end, window, gbk_cut_before, spliced)) {
            append_spliced(spliced, begin, gbk_piece_to_utf8_by_code_points, charset, result);
            begin = spliced.end;
        } else if (const char* const cut = cut_within(begin, end, window, gbk_cut_before)) {
            result += gbk_piece_to_utf8_by_code_points(begin, cut, charset);
            begin = cut;
        } else {
            // The window holds lead bytes only, and the text goes on past it. Text
            // thick with undefined pairs converts without the quadratic cost of long
            // pending input, so proved pieces may be longer.
            const auto rest = static_cast<std::size_t>(end - begin);
            const std::size_t piece =
                proving ? std::min(kProvedPieceFactor * window, rest - 1) : window;
            begin = convert_gbk_lead_run(begin, begin + piece, charset, result, proving);
        }
    } while (begin != end);
    return result;
}

std::string convert_utf8_in_pieces(const char* text, std::size_t length, std::size_t window,
                                   const std::string& charset) {
    // A text of one window is one plain call, as above.
    if (length <= window) {
        return utf8_piece_to_gbk(text, text + length, charset);
    }
    const char* const end = text + length;
    std::string result;
    // The result is sized once, as no character takes more bytes in GBK.
    result.reserve(length);
    SplicedPiece spliced;
    const char* begin = text;
    do {
        if (gather_spliced(begin, end, window, utf8_cut_before, spliced)) {
            append_spliced(spliced, begin, utf8_piece_to_gbk, charset, result);
            begin = spliced.end;
        } else {
            const char* const cut = piece_end(begin, end, window, utf8_cut_before);
            result += utf8_piece_to_gbk(begin, cut, charset);
            begin = cut;
        }
    } while (begin != end);
    return result;
}

namespace {

// One Boost.Locale call over a piece that throws its conversion error where
// anything cannot be converted.
std::string gbk_piece_to_utf8_strict(const char* begin, const char* end,
                                     const std::string& charset) {
    return boost::locale::conv::to_utf<char>(begin, end, charset, boost::locale::conv::stop);
}

}  // namespace

std::string convert_gbk_to_utf8(const char* text, std::size_t length, const char* charset) {
    return convert_gbk_in_pieces(text, length, kConversionPiece, charset);
}

std::string convert_utf8_to_gbk(const char* text, std::size_t length, const char* charset) {
    return convert_utf8_in_pieces(text, length, kConversionPiece, charset);
}

std::string utf8_to_gbk_str(const char* text) {
    const std::size_t length = std::strlen(text);
    if (charset_scan::coding_of(text, charset_scan::sniff_length(length)) ==
        charset_scan::kCodingUtf8) {
        return convert_utf8_to_gbk(text, length);
    }
    return std::string(text, length);
}

std::string gbk_to_utf8_str(const char* text) {
    const std::size_t length = std::strlen(text);
    if (charset_scan::coding_of(text, charset_scan::sniff_length(length)) ==
        charset_scan::kCodingUtf8) {
        return std::string(text, length);
    }
    return convert_gbk_to_utf8(text, length);
}

std::string check_str_to_default(const char* text) {
    const std::size_t length = std::strlen(text);
    if (charset_scan::coding_of(text, charset_scan::sniff_length(length)) ==
        charset_scan::kCodingUtf8) {
        return std::string(text, length);
    }
    return gbk_to_utf8_str(text);
}

// Unlike the message conversions, nothing may be dropped here: a name that lost a
// byte would open a file that nobody named ("sub/." 0x81 "./x" would become
// "sub/../x"). Pieces end only where gbk_cut_before allows: there a character ends
// whatever follows, or a lead byte meets a byte that no pair takes, which fails the
// piece as it fails the whole name, so the pieces convert whole exactly when the
// name does.
std::optional<std::string> gbk_file_name_to_utf8(const char* name, const char* charset) {
    const std::size_t length = std::strlen(name);
    if (charset_scan::coding_of(name, charset_scan::sniff_length(length)) !=
        charset_scan::kCodingGbk) {
        return std::nullopt;
    }
    try {
        return convert_in_pieces(name, length, kConversionPiece, gbk_piece_to_utf8_strict, charset,
                                 gbk_cut_before);
    } catch (const boost::locale::conv::conversion_error&) {
        return std::nullopt;
    }
}

}  // namespace gbk_pieces
