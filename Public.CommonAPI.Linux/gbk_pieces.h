// GBK <-> UTF-8 conversion behind coding_conv.h: Boost.Locale over pieces of a few
// hundred bytes, cut where one converter over the whole text stands at a character
// boundary, so that the result is exactly that of one call while the cost stays
// linear in the length. Compiled once into the internal static library, never
// exported.
#ifndef PUBLIC_COMMONAPI_LINUX_GBK_PIECES_H
#define PUBLIC_COMMONAPI_LINUX_GBK_PIECES_H

#include <cstddef>
#include <optional>
#include <string>

namespace gbk_pieces {

// The other side of every conversion is UTF-8.
inline constexpr const char* kGbkCharset = "GBK";

// Boost.Locale converts through glibc's iconv in 64-byte output chunks, and glibc's
// GBK converter redoes the work of its whole pending input whenever that output
// fills, so one call over a long text costs time quadratic in its length. Handing the
// converter pieces of a few hundred bytes keeps that pending input short; measured on
// log lines and on one-line Chinese, in both directions, windows of 192 to 256 bytes
// run fastest, 10 % ahead of 384 and twice as fast as 1536, while windows below 64
// bytes lose more to opening a converter per piece.
inline constexpr std::size_t kConversionPiece = 256;

// Whether a piece may end just before `at` (a byte within the text, after the first):
// whether one converter over the whole text stands there at a character boundary with
// nothing pending, whatever the bytes around.
bool utf8_cut_before(const char* at);
bool gbk_cut_before(const char* at);

using CutRule = bool (*)(const char* at);

// Converts [begin, end) from or to the charset.
using PieceConverter = std::string (*)(const char* begin, const char* end,
                                       const std::string& charset);

// convert over the pieces of [text, text + length) of about `window` bytes, cut only
// where cut_before allows, results joined. The empty text is one call all the same.
std::string convert_in_pieces(const char* text, std::size_t length, std::size_t window,
                              PieceConverter convert, const std::string& charset,
                              CutRule cut_before);

// GBK -> UTF-8 and UTF-8 -> GBK in pieces of about `window` bytes, identical to one
// call over the whole text with the skip method.
std::string convert_gbk_in_pieces(const char* text, std::size_t length, std::size_t window,
                                  const std::string& charset);
std::string convert_utf8_in_pieces(const char* text, std::size_t length, std::size_t window,
                                   const std::string& charset);

// The same at the library's window. The charset is a parameter only so that tests can
// provoke a converter that cannot be opened; every caller in the library passes
// kGbkCharset.
// \throws boost::locale::conv::invalid_charset_error when no converter opens.
std::string convert_gbk_to_utf8(const char* text, std::size_t length,
                                const char* charset = kGbkCharset);
std::string convert_utf8_to_gbk(const char* text, std::size_t length,
                                const char* charset = kGbkCharset);

// The GBK form of text when it sniffs as UTF-8, else text unchanged.
std::string utf8_to_gbk_str(const char* text);
// The UTF-8 form of text when it does not sniff as UTF-8, else text unchanged.
std::string gbk_to_utf8_str(const char* text);
// A file name made ready for opening: UTF-8 unchanged, anything else from GBK.
std::string check_str_to_default(const char* text);

// The UTF-8 form under which a profile file named `name` is looked for first: the
// name converted from GBK when it sniffs as GBK and every character of it converts.
// Nothing when the name is to be opened only as given: a UTF-8 name, a name of
// neither charset, or one holding a pair that GBK leaves undefined.
// \throws boost::locale::conv::invalid_charset_error when no GBK converter opens.
std::optional<std::string> gbk_file_name_to_utf8(const char* name,
                                                 const char* charset = kGbkCharset);

}  // namespace gbk_pieces

#endif  // PUBLIC_COMMONAPI_LINUX_GBK_PIECES_H
