// Charset sniffing and GBK/UTF-8 conversion beside a plain byte loop, memchr,
// Boost.Locale called directly and glibc iconv.
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "charset_scan.h"
#include "coding_conv.h"
#include "cpu_level.h"
#include "inputs.h"
#include "one_call_conversion.h"
#include "public_common.h"
#include "sniff_oracle.h"

namespace pca_bench {
namespace {

// The corpora of the shapes the sniffer meets in the field (bench/inputs.h) in GBK
// as well, for the GBK scan.

const std::string& interface_gbk_text() {
    static const std::string text = iconv_convert(interface_utf8_text(), "UTF-8", "GBK");
    return text;
}

const std::string& chinese_tokens_gbk_text() {
    static const std::string text = iconv_convert(chinese_tokens_utf8_text(), "UTF-8", "GBK");
    return text;
}

// The levels whose sniffer rows are timed: each that this CPU runs, from the baseline
// on (a level without scans of its own runs those of the level below it).
std::vector<cpu_level::level> timed_levels() {
    std::vector<cpu_level::level> levels;
    for (const cpu_level::level level : cpu_level::kBuiltLevels) {
        if (level != cpu_level::level::scalar && cpu_level::level_supported(level)) {
            levels.push_back(level);
        }
    }
    return levels;
}

// ---------------------------------------------------------------------------
// The sniffer's rules one byte at a time, as a caller would write them
// (tests/reference/sniff_oracle.h), in the sniffer's own signature.

int plain_coding(const char* text, int length) {
    return sniff_reference::coding(reinterpret_cast<const unsigned char*>(text),
                                   static_cast<std::size_t>(length));
}

void add_sniffing_row(const std::string& input_name, const std::string& text,
                      std::vector<Target> targets) {
    const char* const data = text.c_str();
    const int length = static_cast<int>(text.size());
    Row row;
    row.name = "GetCoding/" + input_name;
    row.bytes_per_op = text.size();
    row.candidates = {
        candidate("library", [data, length] { return coding_conv_ns::GetCoding(data, length); }),
        candidate("plain_loop", [data, length] { return plain_coding(data, length); }),
        // No text here holds 0xFF: memchr reads every byte, at memory speed.
        candidate(
            "memchr",
            [data, length] { return std::memchr(data, 0xFF, static_cast<std::size_t>(length)); }),
    };
    row.check = [data, length] {
        if (coding_conv_ns::GetCoding(data, length) != plain_coding(data, length)) {
            return std::string("library and plain_loop sniff differently");
        }
        if (std::memchr(data, 0xFF, static_cast<std::size_t>(length)) != nullptr) {
            return std::string("the text holds the byte memchr looks for");
        }
        return std::string();
    };
    row.targets = std::move(targets);
    add_row(std::move(row));
}

const std::vector<std::string>& short_texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> both = short_gbk_texts();
        both.insert(both.end(), short_utf8_texts().begin(), short_utf8_texts().end());
        return both;
    }();
    return texts;
}

// Sniffs each short text in turn, one per timed call.
template <class Sniff>
auto cycling_sniff(Sniff sniff) {
    return [sniff, next = std::size_t{0}]() mutable {
        const std::string& text = short_texts()[next];
        next = next + 1 == short_texts().size() ? 0 : next + 1;
        return sniff(text.c_str(), static_cast<int>(text.size()));
    };
}

// Short texts, file names and log lines in both charsets, at the level the process
// chose and at each level that this CPU runs.
void add_short_sniffing_rows() {
    const std::vector<std::string>& texts = short_texts();
    std::size_t bytes_per_op = 0;
    for (const std::string& text : texts) bytes_per_op += text.size();
    bytes_per_op /= texts.size();
    for (const cpu_level::level level : timed_levels()) {
        Row row;
        row.name = std::string("GetCoding/short/") + cpu_level::level_name(level);
        row.bytes_per_op = bytes_per_op;
        row.candidates = {
            candidate("library", cycling_sniff([level](const char* text, int length) {
                          return charset_scan::coding_at(level, text, length);
                      })),
            candidate("plain_loop", cycling_sniff(plain_coding)),
        };
        row.check = [] { return std::string(); };
        add_row(std::move(row));
    }
    Row row;
    row.name = "GetCoding/short";
    row.bytes_per_op = bytes_per_op;
    row.candidates = {
        candidate("library", cycling_sniff([](const char* text, int length) {
                      return coding_conv_ns::GetCoding(text, length);
                  })),
        candidate("plain_loop", cycling_sniff(plain_coding)),
    };
    row.check = [] {
        for (const std::string& text : short_texts()) {
            const int length = static_cast<int>(text.size());
            if (coding_conv_ns::GetCoding(text.c_str(), length) !=
                plain_coding(text.c_str(), length)) {
                return std::string("library and plain_loop sniff differently");
            }
        }
        return std::string();
    };
    row.targets = {{"plain_loop", 1.2}};
    add_row(std::move(row));
}

// The scans at each level that this CPU runs, whatever the process chose, beside the
// plain loop and memchr.
void add_sniffing_level_rows(const std::string& input_name, const std::string& text) {
    const char* const data = text.c_str();
    const int length = static_cast<int>(text.size());
    for (const cpu_level::level level : timed_levels()) {
        Row row;
        row.name = "GetCoding/" + input_name + "/" + cpu_level::level_name(level);
        row.bytes_per_op = text.size();
        row.candidates = {
            candidate("library", [level, data,
                                  length] { return charset_scan::coding_at(level, data, length); }),
            candidate("plain_loop", [data, length] { return plain_coding(data, length); }),
            candidate("memchr",
                      [data, length] {
                          return std::memchr(data, 0xFF, static_cast<std::size_t>(length));
                      }),
        };
        row.check = [level, data, length] {
            return charset_scan::coding_at(level, data, length) == plain_coding(data, length)
                       ? std::string()
                       : std::string("level and plain_loop sniff differently");
        };
        add_row(std::move(row));
    }
}

// ---------------------------------------------------------------------------

using Converter = std::string (*)(const std::string&);

std::string library_gbk_to_utf8(const std::string& text) { return GBK2UTF8(text.c_str()); }
std::string library_utf8_to_gbk(const std::string& text) { return UTF8_2_GBK(text.c_str()); }
std::string iconv_gbk_to_utf8(const std::string& text) {
    return iconv_convert(text, "GBK", "UTF-8");
}
std::string iconv_utf8_to_gbk(const std::string& text) {
    return iconv_convert(text, "UTF-8", "GBK");
}

// Converts each text in turn, one per timed call.
template <class Convert>
auto cycling(const std::vector<std::string>& texts, Convert convert) {
    return [&texts, convert, next = std::size_t{0}]() mutable {
        const std::string& text = texts[next];
        next = next + 1 == texts.size() ? 0 : next + 1;
        return convert(text);
    };
}

void add_conversion_row(const std::string& name, const std::vector<std::string>& texts,
                        Converter library, Converter boost, Converter iconv,
                        std::vector<Target> targets) {
    Row row;
    row.name = name;
    for (const std::string& text : texts) row.bytes_per_op += text.size();
    row.bytes_per_op /= texts.size();
    row.candidates = {candidate("library", cycling(texts, library)),
                      candidate("boost_locale", cycling(texts, boost)),
                      candidate("iconv", cycling(texts, iconv))};
    row.check = [&texts, library, boost, iconv] {
        for (const std::string& text : texts) {
            const std::string expected = boost(text);
            std::string difference =
                compare_bytes("library", library(text), "boost_locale", expected);
            if (difference.empty()) {
                difference = compare_bytes("iconv", iconv(text), "boost_locale", expected);
            }
            if (!difference.empty()) return difference;
        }
        return std::string();
    };
    row.targets = std::move(targets);
    add_row(std::move(row));
}

}  // namespace

void add_charset_rows() {
    // The rows keep references to their texts, so these live as long as the program.
    static const std::vector<std::string> gbk_log{gbk_log_text()};
    static const std::vector<std::string> gbk_prose{gbk_prose_text()};
    static const std::vector<std::string> utf8_log{utf8_log_text()};

    add_sniffing_row("ascii", ascii_text(), {{"memchr", 0.9}});
    add_sniffing_row("chinese_utf8", chinese_utf8_text(), {{"plain_loop", 10}});
    add_sniffing_row("mixed_utf8", mixed_utf8_text(), {});
    add_sniffing_row("gbk_prose", gbk_prose_text(), {{"plain_loop", 6}});
    add_sniffing_row("gbk_log", gbk_log_text(), {{"plain_loop", 6}});
    add_sniffing_row("interface_utf8", interface_utf8_text(), {});
    add_sniffing_row("interface_gbk", interface_gbk_text(), {});
    add_sniffing_row("chinese_tokens_utf8", chinese_tokens_utf8_text(), {});
    add_sniffing_row("chinese_tokens_gbk", chinese_tokens_gbk_text(), {});
    add_sniffing_row("supplementary_utf8", supplementary_utf8_text(), {});
    add_short_sniffing_rows();
    add_sniffing_level_rows("ascii", ascii_text());
    add_sniffing_level_rows("chinese_utf8", chinese_utf8_text());
    add_sniffing_level_rows("gbk_prose", gbk_prose_text());
    add_sniffing_level_rows("interface_utf8", interface_utf8_text());
    add_sniffing_level_rows("chinese_tokens_gbk", chinese_tokens_gbk_text());

    // 256 KiB of Chinese on one line: no ASCII byte, and in GBK no byte but leads.
    static const std::vector<std::string> gbk_line{gbk_prose_text().substr(0, 256 * 1024)};
    static const std::vector<std::string> utf8_line{
        iconv_convert(gbk_line.front(), "GBK", "UTF-8")};

    // The same line with an undefined pair every 100 bytes or so: the pieces there
    // are proved by two conversions each, while one call gains from the errors, which
    // keep its pending input short. No target; it shows the price of that shape.
    static const std::vector<std::string> undefined_line{[] {
        std::string line = gbk_line.front();
        for (std::size_t at = 50; at + 2 < line.size(); at += 100) line.replace(at, 2, "\xFE\xFE");
        return line;
    }()};

    add_conversion_row("GBK2UTF8/short", short_gbk_texts(), library_gbk_to_utf8,
                       one_call::gbk_to_utf8, iconv_gbk_to_utf8, {{"boost_locale", 0.9}});
    add_conversion_row("GBK2UTF8/log_1MiB", gbk_log, library_gbk_to_utf8, one_call::gbk_to_utf8,
                       iconv_gbk_to_utf8, {{"boost_locale", 15}});
    add_conversion_row("GBK2UTF8/prose_1MiB", gbk_prose, library_gbk_to_utf8, one_call::gbk_to_utf8,
                       iconv_gbk_to_utf8, {{"boost_locale", 20}});
    add_conversion_row("GBK2UTF8/chinese_line_256KiB", gbk_line, library_gbk_to_utf8,
                       one_call::gbk_to_utf8, iconv_gbk_to_utf8, {{"boost_locale", 15}});
    add_conversion_row("GBK2UTF8/undefined_pairs_line", undefined_line, library_gbk_to_utf8,
                       one_call::gbk_to_utf8, iconv_gbk_to_utf8, {});
    add_conversion_row("UTF8_2_GBK/short", short_utf8_texts(), library_utf8_to_gbk,
                       one_call::utf8_to_gbk, iconv_utf8_to_gbk, {{"boost_locale", 0.9}});
    add_conversion_row("UTF8_2_GBK/log_1MiB", utf8_log, library_utf8_to_gbk, one_call::utf8_to_gbk,
                       iconv_utf8_to_gbk, {{"boost_locale", 15}});
    add_conversion_row("UTF8_2_GBK/chinese_line_256KiB", utf8_line, library_utf8_to_gbk,
                       one_call::utf8_to_gbk, iconv_utf8_to_gbk, {{"boost_locale", 15}});
}

}  // namespace pca_bench
