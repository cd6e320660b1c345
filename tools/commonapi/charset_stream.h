// The charset commands over inputs of any size, in bounded memory: the sniffer's
// answer for a whole input given in parts, and the line conversions handed to the
// library a run of lines at a time. Each gives exactly what the plain form gives:
// one GetCoding call over the whole input, and one GBK2UTF8 or UTF8_2_GBK call per
// line (per piece between NUL bytes).
#ifndef COMMONAPI_CHARSET_STREAM_H
#define COMMONAPI_CHARSET_STREAM_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace commonapi {

// GetCoding of a text that arrives in consecutive parts, cut anywhere. Like the
// sniffer's signed 32-bit count, only the first INT_MAX bytes are sniffed.
class WholeSniffer {
  public:
    void add(std::string_view part);
    // The charset code of everything added; the sniffer is finished after it.
    int coding();

  private:
    void add_to_utf8_scan(std::string_view part);
    void add_to_gbk_scan(std::string_view part);

    // Each scan is given whole characters only: the bytes of a character that may
    // go on in the next part wait here (at most 8 for UTF-8 and 1 for GBK).
    bool utf8_passes_ = true;
    bool gbk_passes_ = true;
    std::string utf8_pending_;
    std::string gbk_pending_;
    std::size_t sniffed_ = 0;
};

enum class Direction { kToUtf8, kToGbk };

// A byte that the conversion drops: where it stands in the text handed over, and
// how many bytes the conversion wrote before it.
struct Drop {
    std::size_t offset;
    std::size_t converted_before;
};

// The first byte of text that the library's conversion in `direction` drops, or
// nothing when every byte converts. The text is one that the conversion converts
// (GBK2UTF8 converts what is not UTF-8, UTF8_2_GBK what is).
std::optional<Drop> first_drop(std::string_view text, Direction direction);

// What the line conversion of `lines` writes: lines that end in "\n" (the last
// may lack it) taken as the commands take them. text[size] must be writable: the
// library takes C strings, so each run handed over is ended there by a NUL for the
// call. With strict, the conversion stops at the first byte that it would drop;
// `output` then holds what was converted before it.
struct Converted {
    std::string output;
    std::optional<std::size_t> dropped_at;  // offset in lines, with strict
};
Converted convert_lines(char* text, std::size_t size, Direction direction, bool strict);

}  // namespace commonapi

#endif  // COMMONAPI_CHARSET_STREAM_H
