// Charset sniffing of 8-bit text (UTF-8 or GBK) and conversion between the two.
//
// Header only, and everything here has internal linkage: each unit that includes
// it compiles its own copy and nothing of it is exported. The functions are
// `inline` inside an unnamed namespace so that a unit using only some of them
// compiles without unused-function warnings.
#ifndef PUBLIC_COMMONAPI_LINUX_CODING_CONV_H
#define PUBLIC_COMMONAPI_LINUX_CODING_CONV_H

#include <algorithm>
#include <boost/locale/encoding.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace coding_conv_ns {
namespace {

enum CodingType { CODING_GBK = 0, CODING_UTF8 = 1, CODING_OTHER = 2 };

// The other side of every conversion is UTF-8.
constexpr const char* kGbkCharset = "GBK";

// Number of leading one-bits of byte, counted from the most significant bit.
inline int preNUm(unsigned char byte) {
    int count = 0;
    while (count < 8 && (byte & (0x80u >> count)) != 0) {
        ++count;
    }
    return count;
}

// One character of the UTF-8 scan at pos, a character boundary: moves pos past it,
// or returns false where the scan fails. Deliberately loose: sequences need three
// or more leading one-bits (two-byte forms are refused, so GBK pairs such as C3 A9
// stay GBK), and only the presence of continuation bytes is checked, never the
// value.
inline bool utf8_step(const unsigned char* bytes, int length, int& pos) {
    const unsigned char lead = bytes[pos];
    if (lead < 0x80) {
        ++pos;
        return true;
    }
    const int n = preNUm(lead);
    if (n < 3) {
        return false;
    }
    // A sequence cut short by the end of the counted bytes fails before any byte
    // past them is read, whatever follows (for a C string, the NUL).
    if (n > length - pos) {
        return false;
    }
    for (int k = 1; k < n; ++k) {
        if ((bytes[pos + k] & 0xC0u) != 0x80u) {
            return false;
        }
    }
    pos += n;
    return true;
}

// One character of the GBK scan at pos: a byte below 0x80 alone, or a lead
// 0x81-0xFE with a trail 0x40-0xFE other than 0x7F.
inline bool gbk_step(const unsigned char* bytes, int length, int& pos) {
    const unsigned char lead = bytes[pos];
    if (lead < 0x80) {
        ++pos;
        return true;
    }
    if (lead == 0x80 || lead == 0xFF || pos + 1 >= length) {
        return false;
    }
    const unsigned char trail = bytes[pos + 1];
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) {
        return false;
    }
    pos += 2;
    return true;
}

// Both scans skip whole blocks of 64 bytes where bit masks of the block (bit i for
// byte i) show that the byte-by-byte scan would pass through them. A block is read
// only when all of its 64 bytes lie within the counted length, and it always starts
// at a character boundary. Where the masks show anything unusual the block is left
// to the byte-by-byte scan, which alone decides failures, so the fast path can only
// ever skip what the plain scan would have passed.
constexpr int kScanBlock = 64;

inline bool is_ascii_word(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return (word & 0x8080808080808080u) == 0;
}

#if defined(__SSE2__)

struct ScanBlock {
    __m128i part[4];
};

inline ScanBlock load_block(const unsigned char* bytes) {
    ScanBlock block;
    for (int i = 0; i < 4; ++i) {
        block.part[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    }
    return block;
}

inline bool is_ascii_block(const ScanBlock& block) {
    const __m128i any = _mm_or_si128(_mm_or_si128(block.part[0], block.part[1]),
                                     _mm_or_si128(block.part[2], block.part[3]));
    return _mm_movemask_epi8(any) == 0;
}

// Bit i is set where select(byte i) has its top bit set.
template <class Select>
inline std::uint64_t block_mask(const ScanBlock& block, Select select) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(select(block.part[i])));
        mask |= static_cast<std::uint64_t>(bits) << (16 * i);
    }
    return mask;
}

// Bytes below a threshold of 0x80 or above, compared as signed bytes: the high
// bytes are the negative ones and keep their order.
inline std::uint64_t high_bytes_below(const ScanBlock& block, int threshold) {
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold));
    return block_mask(block, [limit](__m128i part) { return _mm_cmplt_epi8(part, limit); });
}

inline std::uint64_t bytes_equal(const ScanBlock& block, int value) {
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    return block_mask(block, [wanted](__m128i part) { return _mm_cmpeq_epi8(part, wanted); });
}

inline int highest_bit(std::uint64_t mask) { return 63 - __builtin_clzll(mask); }

// How far the UTF-8 scan may skip from the character boundary at bytes, or 0 when
// the block is left to the byte-by-byte scan. The block passes when no two-byte
// form stands in it and its continuation bytes are exactly those that its three-
// and four-byte openings call for; the rarer forms of five or more bytes are left
// to the byte scan. A sequence that runs past the block is scanned again from its
// opening byte.
inline int utf8_block_skip(const unsigned char* bytes) {
    const ScanBlock block = load_block(bytes);
    if (is_ascii_block(block)) {
        return kScanBlock;
    }
    const std::uint64_t high = block_mask(block, [](__m128i part) { return part; });
    const std::uint64_t continuation = high_bytes_below(block, 0xC0);
    const std::uint64_t below_e0 = high_bytes_below(block, 0xE0);
    const std::uint64_t below_f0 = high_bytes_below(block, 0xF0);
    const std::uint64_t below_f8 = high_bytes_below(block, 0xF8);
    const std::uint64_t two_byte = below_e0 & ~continuation;
    const std::uint64_t three_byte = below_f0 & ~below_e0;
    const std::uint64_t four_byte = below_f8 & ~below_f0;
    if (two_byte != 0 || (high & ~below_f8) != 0) {
        return 0;
    }
    const std::uint64_t wanted = (three_byte << 1) | (three_byte << 2) | (four_byte << 1) |
                                 (four_byte << 2) | (four_byte << 3);
    if (wanted != continuation) {
        return 0;
    }
    const bool runs_past = (three_byte >> 62) != 0 || (four_byte >> 61) != 0;
    return runs_past ? highest_bit(three_byte | four_byte) : kScanBlock;
}

// How far the GBK scan may skip from the character boundary at bytes, or 0 when the
// block is left to the byte-by-byte scan. Every run of high bytes starts at a
// character boundary (the byte before it is a single byte or a trail), so the leads
// are the bytes at even offsets within each run, and the byte after a run of odd
// length is the trail of its last lead. A pair that runs past the block is scanned
// again from its lead.
inline int gbk_block_skip(const unsigned char* bytes) {
    const ScanBlock block = load_block(bytes);
    if (is_ascii_block(block)) {
        return kScanBlock;
    }
    constexpr std::uint64_t kEvenBits = 0x5555555555555555u;
    const std::uint64_t high = block_mask(block, [](__m128i part) { return part; });
    const std::uint64_t run_starts = high & ~(high << 1);
    // Adding a run's start bit clears the whole run, so this keeps exactly the runs
    // that start at an even offset.
    const std::uint64_t even_runs = high & ~(high + (run_starts & kEvenBits));
    const std::uint64_t leads = (even_runs & kEvenBits) | (high & ~even_runs & ~kEvenBits);
    const std::uint64_t trails = leads << 1;
    const std::uint64_t byte_ff = bytes_equal(block, 0xFF);
    const __m128i from_40 = _mm_set1_epi8(0x40);
    const __m128i below_7f = _mm_set1_epi8(0x7F);
    const std::uint64_t low_trail_ok = block_mask(block, [from_40, below_7f](__m128i part) {
        return _mm_andnot_si128(_mm_cmplt_epi8(part, from_40), _mm_cmplt_epi8(part, below_7f));
    });
    const bool leads_ok = (leads & (byte_ff | bytes_equal(block, 0x80))) == 0;
    const bool trails_ok = (trails & byte_ff) == 0 && (trails & ~high & ~low_trail_ok) == 0;
    if (!leads_ok || !trails_ok) {
        return 0;
    }
    return (leads >> 63) != 0 ? kScanBlock - 1 : kScanBlock;
}

#else

inline int utf8_block_skip(const unsigned char*) { return 0; }
inline int gbk_block_skip(const unsigned char*) { return 0; }

#endif

// The scan loop shared by both charsets: whole blocks where the masks allow, eight
// ASCII bytes at a time in the tail, else one character at a time.
template <class BlockSkip, class Step>
inline bool scan(const char* text, int length, BlockSkip block_skip, Step step) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int pos = 0;
    while (pos < length) {
        if (length - pos >= kScanBlock) {
            const int skip = block_skip(bytes + pos);
            if (skip > 0) {
                pos += skip;
                continue;
            }
            for (const int block_end = pos + kScanBlock; pos < block_end;) {
                if (!step(bytes, length, pos)) {
                    return false;
                }
            }
            continue;
        }
        if (length - pos >= 8 && is_ascii_word(bytes + pos)) {
            pos += 8;
            continue;
        }
        if (!step(bytes, length, pos)) {
            return false;
        }
    }
    return true;
}

// The UTF-8 scan over the first `length` bytes.
inline bool isUtf8(const char* text, int length) {
    return scan(text, length, utf8_block_skip, utf8_step);
}

// The GBK scan: single bytes below 0x80 and lead + trail pairs, taken from the first
// byte on.
inline bool isGBK(const char* text, int length) {
    return scan(text, length, gbk_block_skip, gbk_step);
}

// Sniffs the first `length` bytes of text; a length of 0 or less reads nothing.
inline int GetCoding(const char* text, int length) {
    if (length <= 0) {
        return CODING_UTF8;
    }
    if (isUtf8(text, length)) {
        return CODING_UTF8;
    }
    if (isGBK(text, length)) {
        return CODING_GBK;
    }
    return CODING_OTHER;
}

// Sniffing takes a signed 32-bit count; a longer text is sniffed by its first
// INT_MAX bytes (the scans only ever see what they are told to).
inline int sniff_length(std::size_t length) {
    constexpr std::size_t kMax = 0x7FFFFFFF;
    return static_cast<int>(length < kMax ? length : kMax);
}

// Boost.Locale converts through glibc's iconv in 64-byte output chunks, and glibc's
// GBK converter redoes the work of its whole pending input whenever that output
// fills, so one call over a long text costs time quadratic in its length. Handing the
// converter pieces of a few hundred bytes keeps that pending input short; measured on
// log-like text, windows of 256 to 512 bytes run 20 to 25 times faster than one
// call, windows of 4 KiB only 6 times, while still shorter windows lose more to
// opening a converter per piece.
constexpr std::size_t kConversionPiece = 384;

// A piece may end just after a byte that the converter can only have taken as a
// character of its own, never as part of a sequence with the bytes around it: with
// the skip method an invalid sequence loses one byte and the converter goes on with
// the next, so after such a byte it stands at a character boundary with nothing
// pending, whether the text goes on or ends there. In GBK that is a byte below 0x40
// (no trail byte is, and no lead byte); in UTF-8, an ASCII byte.
inline bool ends_gbk_piece(char byte) { return static_cast<unsigned char>(byte) < 0x40; }
inline bool ends_utf8_piece(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

// The end of the piece that starts at begin: just after the last allowed byte within
// the window, or else just after the first one beyond it; the rest of the text when
// that has none.
inline const char* piece_end(const char* begin, const char* end, std::size_t window,
                             bool (*ends_piece)(char)) {
    if (static_cast<std::size_t>(end - begin) <= window) {
        return end;
    }
    const char* const limit = begin + window;
    const auto last = std::find_if(std::make_reverse_iterator(limit),
                                   std::make_reverse_iterator(begin), ends_piece);
    if (last.base() != begin) {
        return last.base();
    }
    const char* const first = std::find_if(limit, end, ends_piece);
    return first == end ? end : first + 1;
}

// Converts [begin, end) from or to the charset.
using PieceConverter = std::string (*)(const char* begin, const char* end,
                                       const std::string& charset);

// convert over the pieces of [text, text + length), results joined. The empty text
// is one call all the same, so it fails exactly as one call would; the first piece
// opens the first converter, so an unknown charset fails there, before anything is
// converted. (Plain functions rather than templates over lambdas: a unit that
// includes this header without converting then emits nothing that needs
// Boost.Locale at link time, even unoptimised.)
inline std::string convert_in_pieces(const char* text, std::size_t length, std::size_t window,
                                     PieceConverter convert, const std::string& charset,
                                     bool (*ends_piece)(char)) {
    const char* const end = text + length;
    const char* cut = piece_end(text, end, window, ends_piece);
    std::string result = convert(text, cut, charset);
    while (cut != end) {
        const char* const next = piece_end(cut, end, window, ends_piece);
        result += convert(cut, next, charset);
        cut = next;
    }
    return result;
}

// One Boost.Locale call over a piece, skipping what cannot be converted.
inline std::string gbk_piece_to_utf8(const char* begin, const char* end,
                                     const std::string& charset) {
    return boost::locale::conv::to_utf<char>(begin, end, charset, boost::locale::conv::skip);
}

inline std::string utf8_piece_to_gbk(const char* begin, const char* end,
                                     const std::string& charset) {
    return boost::locale::conv::from_utf<char>(begin, end, charset, boost::locale::conv::skip);
}

// GBK -> UTF-8 of [text, text + length), skipping what cannot be converted.
// The charset is a parameter only so that tests can provoke a converter that
// cannot be opened; every caller in the library passes kGbkCharset.
inline std::string convert_gbk_to_utf8(const char* text, std::size_t length,
                                       const char* charset = kGbkCharset) {
    return convert_in_pieces(text, length, kConversionPiece, gbk_piece_to_utf8, charset,
                             ends_gbk_piece);
}

inline std::string convert_utf8_to_gbk(const char* text, std::size_t length,
                                       const char* charset = kGbkCharset) {
    return convert_in_pieces(text, length, kConversionPiece, utf8_piece_to_gbk, charset,
                             ends_utf8_piece);
}

// The GBK form of text when it is UTF-8, else text unchanged.
inline std::string utf8_to_gbk_str(const char* text) {
    const std::size_t length = std::strlen(text);
    if (GetCoding(text, sniff_length(length)) == CODING_UTF8) {
        return convert_utf8_to_gbk(text, length);
    }
    return std::string(text, length);
}

// The UTF-8 form of text when it is not UTF-8, else text unchanged.
inline std::string gbk_to_utf8_str(const char* text) {
    const std::size_t length = std::strlen(text);
    if (GetCoding(text, sniff_length(length)) == CODING_UTF8) {
        return std::string(text, length);
    }
    return convert_gbk_to_utf8(text, length);
}

// A file name made ready for opening: UTF-8 unchanged, anything else from GBK.
inline std::string check_str_to_default(const char* text) {
    const std::size_t length = std::strlen(text);
    if (GetCoding(text, sniff_length(length)) == CODING_UTF8) {
        return std::string(text, length);
    }
    return gbk_to_utf8_str(text);
}

// One Boost.Locale call over a piece that throws its conversion error where
// anything cannot be converted.
inline std::string gbk_piece_to_utf8_strict(const char* begin, const char* end,
                                            const std::string& charset) {
    return boost::locale::conv::to_utf<char>(begin, end, charset, boost::locale::conv::stop);
}

// The UTF-8 form under which a profile file named `name` is looked for first: the
// name converted from GBK when it sniffs as GBK and every character of it converts.
// Nothing when the name is to be opened only as given: a UTF-8 name, a name of
// neither charset, or one holding a pair that GBK leaves undefined. Unlike the
// message conversions, nothing may be dropped here: a name that lost a byte would
// open a file that nobody named ("sub/." 0x81 "./x" would become "sub/../x").
// Pieces end only after bytes below 0x40, which no GBK pair holds, so converting
// them one by one fails exactly where one call over the whole name would.
// \throws boost::locale::conv::invalid_charset_error when no GBK converter opens.
inline std::optional<std::string> gbk_file_name_to_utf8(const char* name,
                                                        const char* charset = kGbkCharset) {
    const std::size_t length = std::strlen(name);
    if (GetCoding(name, sniff_length(length)) != CODING_GBK) {
        return std::nullopt;
    }
    try {
        return convert_in_pieces(name, length, kConversionPiece, gbk_piece_to_utf8_strict,
                                 charset, ends_gbk_piece);
    } catch (const boost::locale::conv::conversion_error&) {
        return std::nullopt;
    }
}

}  // namespace
}  // namespace coding_conv_ns

#endif  // PUBLIC_COMMONAPI_LINUX_CODING_CONV_H
