#include "charset_stream.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "charset_scan.h"
#include "coding_conv.h"
#include "gbk_pieces.h"
#include "public_common.h"

namespace commonapi {
namespace {

using coding_conv_ns::isGBK;
using coding_conv_ns::isUtf8;

constexpr std::size_t kSniffLimit = 0x7FFFFFFF;
// The longest sequence that the UTF-8 scan takes: 0xFF opens eight bytes.
constexpr std::size_t kLongestUtf8Form = 8;

bool is_continuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }
bool is_ascii(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

bool scan_utf8(std::string_view text) { return isUtf8(text.data(), static_cast<int>(text.size())); }

bool scan_gbk(std::string_view text) { return isGBK(text.data(), static_cast<int>(text.size())); }

}  // namespace

// Where a part may be cut for the scans: the scan over the whole passes exactly
// when the scans over the two sides pass, as long as the cut stands where a passing
// scan over the whole stands between two characters.
// - UTF-8: before any byte that is no continuation byte. A passing scan takes
//   only continuation bytes after an opening byte, so such a byte starts a
//   character; and a sequence cut short fails on either side as it fails in the
//   whole, where that byte stands in place of a continuation byte.
// - GBK: after an ASCII byte (a character of its own, or the trail of a pair), and
//   after an even number of high bytes from there: a passing scan takes high
//   bytes two by two, lead and trail.
void WholeSniffer::add(std::string_view part) {
    part = part.substr(0, kSniffLimit - sniffed_);
    sniffed_ += part.size();
    if (utf8_passes_) add_to_utf8_scan(part);
    if (gbk_passes_) add_to_gbk_scan(part);
}

void WholeSniffer::add_to_utf8_scan(std::string_view part) {
    if (!utf8_pending_.empty()) {
        // The pending opening byte takes the continuation bytes at the start of part.
        const auto start = std::find_if(part.begin(), part.end(), [](char byte) {
            return !is_continuation(static_cast<unsigned char>(byte));
        });
        const auto taken = static_cast<std::size_t>(start - part.begin());
        utf8_pending_.append(part.data(), std::min(taken, kLongestUtf8Form + 1));
        if (start == part.end() && utf8_pending_.size() <= kLongestUtf8Form) return;
        // Longer than any form: the scan fails within it, whatever follows.
        utf8_passes_ = scan_utf8(utf8_pending_);
        utf8_pending_.clear();
        if (!utf8_passes_) return;
        part.remove_prefix(taken);
    }
    const auto last_start = std::find_if(part.rbegin(), part.rend(), [](char byte) {
        return !is_continuation(static_cast<unsigned char>(byte));
    });
    if (last_start == part.rend()) {
        // Continuation bytes where a character has to start.
        utf8_passes_ = part.empty();
        return;
    }
    const std::size_t cut = part.size() - 1 - static_cast<std::size_t>(last_start - part.rbegin());
    utf8_passes_ = scan_utf8(part.substr(0, cut));
    const std::string_view rest = part.substr(cut);
    if (!utf8_passes_) return;
    if (rest.size() > kLongestUtf8Form) {
        utf8_passes_ = scan_utf8(rest);  // fails: more continuation bytes than any form takes
    } else {
        utf8_pending_.assign(rest.data(), rest.size());
    }
}

void WholeSniffer::add_to_gbk_scan(std::string_view part) {
    if (part.empty()) return;
    if (!gbk_pending_.empty()) {
        // A lead byte waiting for its trail.
        gbk_pending_ += part[0];
        gbk_passes_ = scan_gbk(gbk_pending_);
        gbk_pending_.clear();
        if (!gbk_passes_) return;
        part.remove_prefix(1);
    }
    const auto last_ascii = std::find_if(part.rbegin(), part.rend(), is_ascii);
    const std::size_t high_run_start =
        part.size() - static_cast<std::size_t>(last_ascii - part.rbegin());
    const std::size_t cut = high_run_start + ((part.size() - high_run_start) & ~std::size_t{1});
    gbk_passes_ = scan_gbk(part.substr(0, cut));
    if (gbk_passes_) gbk_pending_.assign(part.data() + cut, part.size() - cut);
}

int WholeSniffer::coding() {
    if (utf8_passes_ && !utf8_pending_.empty()) utf8_passes_ = scan_utf8(utf8_pending_);
    if (gbk_passes_ && !gbk_pending_.empty()) gbk_passes_ = scan_gbk(gbk_pending_);
    utf8_pending_.clear();
    gbk_pending_.clear();
    if (utf8_passes_) return coding_conv_ns::CODING_UTF8;
    return gbk_passes_ ? coding_conv_ns::CODING_GBK : coding_conv_ns::CODING_OTHER;
}

namespace {

struct IconvCloser {
    void operator()(iconv_t converter) const { iconv_close(converter); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

Converter open_converter(Direction direction) {
    const char* to = direction == Direction::kToUtf8 ? "UTF-8" : gbk_pieces::kGbkCharset;
    const char* from = direction == Direction::kToUtf8 ? gbk_pieces::kGbkCharset : "UTF-8";
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("cannot open a converter from ") + from + " to " + to +
                                 ": " + std::strerror(errno));
    }
    return Converter(converter);
}

}  // namespace

// The library converts with the skip method over the C library's converter: a byte
// is dropped exactly where that converter, run without it, stops at input that it
// cannot take (an invalid or unconvertible sequence, or one cut short by the end).
// What it wrote up to there is what the library writes for the bytes before it.
std::optional<Drop> first_drop(std::string_view text, Direction direction) {
    const Converter converter = open_converter(direction);
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char scratch[16384];
    std::size_t converted = 0;
    while (in_left > 0) {
        char* out = scratch;
        std::size_t out_left = sizeof scratch;
        const std::size_t result = iconv(converter.get(), &in, &in_left, &out, &out_left);
        converted += sizeof scratch - out_left;
        if (result != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        return Drop{static_cast<std::size_t>(in - text.data()), converted};
    }
    return std::nullopt;
}

namespace {

using Conversion = std::string (*)(const char*);

// How the library treats a line: copied or converted, decided by the sniffer alone.
// Lines of one kind convert as one text: a line feed is no GBK lead or trail byte
// and neither opens nor continues a UTF-8 sequence, so a converter over the joined
// lines stands between two characters before and after each line feed, and gives
// each line what a call over that line gives. Lines that all sniff as UTF-8 sniff
// so joined; a line that does not fails the UTF-8 scan of the joined text too, at
// the same byte or at the line feed in place of a missing continuation byte.
enum class Kind { kUtf8, kNotUtf8 };

// The sniffer reads no byte past the count it is given.
Kind kind_of(std::string_view line) {
    const int coding =
        coding_conv_ns::GetCoding(line.data(), charset_scan::sniff_length(line.size()));
    return coding == coding_conv_ns::CODING_UTF8 ? Kind::kUtf8 : Kind::kNotUtf8;
}

// Lines are joined up to this many bytes, far below the sniffer's count of INT_MAX:
// a longer line is a run of its own, sniffed as the call over it sniffs it.
constexpr std::size_t kLongestRun = std::size_t{1} << 24;

bool converts(Kind kind, Direction direction) {
    return (kind == Kind::kUtf8) == (direction == Direction::kToGbk);
}

// Runs of lines handed to the library, and what came back.
class LineRuns {
  public:
    LineRuns(char* text, Direction direction, bool strict)
        : text_(text),
          direction_(direction),
          strict_(strict),
          convert_(direction == Direction::kToUtf8 ? GBK2UTF8 : UTF8_2_GBK) {}

    // Converts [begin, end) as one text of the given kind; false when strict
    // stopped at a drop.
    bool convert(std::size_t begin, std::size_t end, Kind kind) {
        const char saved = text_[end];
        text_[end] = '\0';
        std::string converted = convert_(text_ + begin);
        text_[end] = saved;
        if (strict_ && converts(kind, direction_)) {
            if (const std::optional<Drop> drop =
                    first_drop(std::string_view(text_ + begin, end - begin), direction_)) {
                result_.output.append(converted, 0, drop->converted_before);
                result_.dropped_at = begin + drop->offset;
                return false;
            }
        }
        result_.output += converted;
        return true;
    }

    void append(char byte) { result_.output += byte; }
    Converted take() { return std::move(result_); }

  private:
    char* text_;
    Direction direction_;
    bool strict_;
    Conversion convert_;
    Converted result_;
};

// A line with NUL bytes: the library takes C strings, so the pieces between the
// NULs are converted one by one and the NULs kept.
bool convert_pieces(LineRuns& runs, const char* text, std::size_t begin, std::size_t end) {
    for (;;) {
        const auto* nul = static_cast<const char*>(std::memchr(text + begin, '\0', end - begin));
        const std::size_t piece_end = nul == nullptr ? end : static_cast<std::size_t>(nul - text);
        if (!runs.convert(begin, piece_end,
                          kind_of(std::string_view(text + begin, piece_end - begin)))) {
            return false;
        }
        if (nul == nullptr) return true;
        runs.append('\0');
        begin = piece_end + 1;
    }
}

}  // namespace

Converted convert_lines(char* text, std::size_t size, Direction direction, bool strict) {
    LineRuns runs(text, direction, strict);
    const bool has_nul = std::memchr(text, '\0', size) != nullptr;
    std::size_t run_begin = 0, run_end = 0;  // the joined lines waiting, their line feeds inside
    Kind run_kind = Kind::kUtf8;
    bool waiting = false;
    // Converts the waiting run, with the line feed of its last line.
    const auto flush = [&]() {
        if (!waiting) return true;
        waiting = false;
        if (!runs.convert(run_begin, run_end, run_kind)) return false;
        if (run_end < size) runs.append('\n');
        return true;
    };
    for (std::size_t begin = 0; begin < size;) {
        const auto* feed = static_cast<const char*>(std::memchr(text + begin, '\n', size - begin));
        const std::size_t end = feed == nullptr ? size : static_cast<std::size_t>(feed - text);
        const std::string_view line(text + begin, end - begin);
        if (has_nul && line.find('\0') != std::string_view::npos) {
            if (!flush() || !convert_pieces(runs, text, begin, end)) return runs.take();
            if (end < size) runs.append('\n');
        } else {
            const Kind kind = kind_of(line);
            const bool too_long = waiting && end - run_begin > kLongestRun;
            if (waiting && (kind != run_kind || too_long) && !flush()) return runs.take();
            if (!waiting) {
                waiting = true;
                run_begin = begin;
                run_kind = kind;
            }
            run_end = end;
        }
        begin = end + 1;
    }
    flush();
    return runs.take();
}

}  // namespace commonapi
