#include "inputs.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace pca_bench {

std::string iconv_convert(const std::string& text, const char* from, const char* to) {
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv_open failed for ") + from + " -> " + to);
    }
    // GBK -> UTF-8 grows a text at most threefold (a lone 0x80 becomes the euro sign).
    const std::size_t capacity = 3 * text.size() + 16;
    const std::unique_ptr<char[]> output(new char[capacity]);
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* out = output.get();
    std::size_t out_left = capacity;
    while (in_left > 0) {
        if (iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno != EILSEQ && errno != EINVAL) {
            iconv_close(converter);
            throw std::runtime_error("iconv failed");
        }
        ++in;  // skip the byte that was refused
        --in_left;
    }
    iconv_close(converter);
    return std::string(output.get(), capacity - out_left);
}

namespace {

using Rng = std::mt19937;

unsigned below(Rng& rng, unsigned bound) { return static_cast<unsigned>(rng() % bound); }

// A GB2312 hanzi (defined in GBK, three bytes in UTF-8).
std::string gbk_hanzi(Rng& rng) {
    const unsigned lead = 0xB0 + below(rng, 0xD7 - 0xB0 + 1);
    // Row 0xD7 ends at 0xF9.
    const unsigned trail = 0xA1 + below(rng, (lead == 0xD7 ? 0xF9 : 0xFE) - 0xA1 + 1);
    return {static_cast<char>(lead), static_cast<char>(trail)};
}

std::string gbk_words(Rng& rng, unsigned count) {
    std::string words;
    for (unsigned i = 0; i < count; ++i) words += gbk_hanzi(rng);
    return words;
}

std::string digits(Rng& rng, unsigned count) {
    std::string text;
    for (unsigned i = 0; i < count; ++i) text += static_cast<char>('0' + below(rng, 10));
    return text;
}

const char* const kAsciiWords[] = {"train",    "track",    "signal", "late",    "arrived",
                                   "departed", "platform", "the",    "at",      "on",
                                   "switch",   "route",    "set",    "cleared", "K1024",
                                   "G7",       "station",  "block",  "section"};

std::string ascii_word(Rng& rng) { return kAsciiWords[below(rng, std::size(kAsciiWords))]; }

// Appends units from next() while they fit into kLongText bytes.
template <class Next>
std::string long_text(Next next) {
    std::string text;
    text.reserve(kLongText);
    for (;;) {
        const std::string unit = next();
        if (text.size() + unit.size() > kLongText) return text;
        text += unit;
    }
}

std::string log_line_gbk(Rng& rng) {
    std::string line = "2024-03-01 " + digits(rng, 2) + ":" + digits(rng, 2) + ":" +
                       digits(rng, 2) + "." + digits(rng, 3) + " ";
    for (unsigned field = 2 + below(rng, 4); field > 0; --field) {
        line += gbk_words(rng, 2 + below(rng, 4));
        if (below(rng, 2) == 0) line += digits(rng, 1 + below(rng, 4));
        line += ' ';
    }
    line.back() = '\n';
    return line;
}

}  // namespace

const std::string& ascii_text() {
    static const std::string text = [] {
        Rng rng(1);
        return long_text([&rng] { return ascii_word(rng) + (below(rng, 12) == 0 ? "\n" : " "); });
    }();
    return text;
}

const std::string& gbk_prose_text() {
    static const std::string text = [] {
        Rng rng(2);
        return long_text([&rng] {
            // A clause of hanzi closed by a Chinese comma or full stop.
            return gbk_words(rng, 4 + below(rng, 12)) +
                   (below(rng, 3) == 0 ? "\xA1\xA3" : "\xA3\xAC");
        });
    }();
    return text;
}

const std::string& chinese_utf8_text() {
    static const std::string text = iconv_convert(gbk_prose_text(), "GBK", "UTF-8");
    return text;
}

const std::string& mixed_utf8_text() {
    static const std::string text = [] {
        Rng rng(3);
        // Four ASCII characters to every Chinese one.
        return long_text([&rng] {
            if (below(rng, 5) == 0) return iconv_convert(gbk_hanzi(rng), "GBK", "UTF-8");
            return std::string(1,
                               below(rng, 6) == 0 ? ' ' : static_cast<char>('a' + below(rng, 26)));
        });
    }();
    return text;
}

const std::string& gbk_log_text() {
    static const std::string text = [] {
        Rng rng(4);
        return long_text([&rng] { return log_line_gbk(rng); });
    }();
    return text;
}

const std::string& utf8_log_text() {
    static const std::string text = iconv_convert(gbk_log_text(), "GBK", "UTF-8");
    return text;
}

const std::vector<std::string>& short_gbk_texts() {
    static const std::vector<std::string> texts = [] {
        Rng rng(5);
        std::vector<std::string> made;
        while (made.size() < 64) {
            std::string text = made.size() % 2 == 0
                                   ? "/data/rail/" + gbk_words(rng, 2 + below(rng, 4)) + "/" +
                                         gbk_words(rng, 2) + "_" + digits(rng, 2) + ".ini"
                                   : log_line_gbk(rng);
            // Both forms within 20 to 60 bytes.
            if (text.size() >= 20 && iconv_convert(text, "GBK", "UTF-8").size() <= 60) {
                made.push_back(text);
            }
        }
        return made;
    }();
    return texts;
}

const std::vector<std::string>& short_utf8_texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> made;
        for (const std::string& text : short_gbk_texts()) {
            made.push_back(iconv_convert(text, "GBK", "UTF-8"));
        }
        return made;
    }();
    return texts;
}

}  // namespace pca_bench
