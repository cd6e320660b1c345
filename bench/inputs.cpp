/*
 * Makes the benchmark's input texts, pseudo-random English, Chinese and mixed text in GBK or
 * UTF-8, and converts between charsets with iconv. Each text is built on the first call of its
 * accessor, kept in a function-local static and returned by reference, so later calls cost next to
 * nothing and pointers into it stay good while the program runs. Generated texts each start an
 * engine of their own from a fixed seed, so changing one leaves the others alone, except those
 * converted from it. The long ones are put together by long_text from units such as a word, a
 * clause or a line. The rest are conversions of a GBK text and hold the same characters in the
 * same order.
 */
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

#include "utf8_encoding.h"

namespace pca_bench {

// Input that iconv refuses is dropped a byte at a time and conversion goes on behind it, so a bad
// byte between "A" and "B" gives "AB". Only a charset pair that iconv does not know, or an error
// other than bad or cut-off input, throws.
std::string iconv_convert(const std::string& text, const char* from, const char* to) {
    // iconv_open takes the target charset first, the reverse of this function's own order.
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv_open failed for ") + from + " -> " + to);
    }
    // GBK -> UTF-8 grows a text at most threefold (a lone 0x80 becomes the euro sign).
    const std::size_t capacity = 3 * text.size() + 16;
    // The array is left uninitialised, and the unique_ptr frees it on the throwing path too.
    const std::unique_ptr<char[]> output(new char[capacity]);
    // iconv wants a non-const pointer to its input but does not write through it.
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* out = output.get();
    std::size_t out_left = capacity;
    while (in_left > 0) {
        // iconv moves the pointers and counts as it works, so what was converted before an error
        // stays in the output and the next call appends to it. Any result but -1 means that the
        // whole input was consumed.
        if (iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) {
            break;
        }
        // EILSEQ marks an invalid sequence, EINVAL one cut off by the end of the text. Anything
        // else, such as a full output buffer, cannot be cured by skipping input. The converter has
        // no owner object, so it is closed by hand before the throw.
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

// Gives 0 to bound - 1, so bound must not be 0. Callers add 1 to a difference to include both ends
// of a range.
unsigned below(Rng& rng, unsigned bound) { return static_cast<unsigned>(rng() % bound); }

// A GB2312 hanzi (defined in GBK, three bytes in UTF-8).
std::string gbk_hanzi(Rng& rng) {
    const unsigned lead = 0xB0 + below(rng, 0xD7 - 0xB0 + 1);
    // Row 0xD7 ends at 0xF9.
    const unsigned trail = 0xA1 + below(rng, (lead == 0xD7 ? 0xF9 : 0xFE) - 0xA1 + 1);
    return {static_cast<char>(lead), static_cast<char>(trail)};
}

// The result is 2 * count bytes long, with nothing between the characters.
std::string gbk_words(Rng& rng, unsigned count) {
    std::string words;
    for (unsigned i = 0; i < count; ++i) words += gbk_hanzi(rng);
    return words;
}

// Each digit is drawn on its own, so leading zeros occur, and times made from these, such as
// 87:61, need not exist.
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
    // The size is tested before appending, so the text stays within kLongText and ends on a whole
    // unit, with no character cut in two. The unit that does not fit is discarded. next() must not
    // keep returning empty strings, or the loop would not end.
    std::string text;
    text.reserve(kLongText);
    for (;;) {
        const std::string unit = next();
        if (text.size() + unit.size() > kLongText) return text;
        text += unit;
    }
}

std::string utf8_of(uint32_t value) {
    const std::vector<uint8_t> bytes = unicode_reference::encode_utf8(value);
    return std::string(bytes.begin(), bytes.end());
}

// A hanzi of the common block, in UTF-8.
std::string hanzi(Rng& rng) { return utf8_of(0x4E00 + below(rng, 0x9FA5 - 0x4E00 + 1)); }

// Characters of this block take three bytes each in UTF-8, so the result is 3 * count bytes. The
// counters that divide a clause's size by 3 depend on that.
std::string hanzi_words(Rng& rng, unsigned count) {
    std::string words;
    for (unsigned i = 0; i < count; ++i) words += hanzi(rng);
    return words;
}

const char* const kClauseEnds[] = {"\xEF\xBC\x8C", "\xE3\x80\x82", "\xE3\x80\x81",
                                   "\xEF\xBC\x9A"};  // ，。、：

// The ASCII tokens of railway prose: train numbers, times, platforms, counts.
std::string ascii_token(Rng& rng) {
    // The four kinds are equally likely. The first gives one letter and one to four digits, such
    // as "G102".
    switch (below(rng, 4)) {
        case 0:
            return std::string(1, "GDCKTZ"[below(rng, 6)]) + digits(rng, 1 + below(rng, 4));
        case 1:
            return digits(rng, 2) + ":" + digits(rng, 2);
        case 2:
            return digits(rng, 1 + below(rng, 2));
        default:
            return ascii_word(rng);
    }
}

// The phrases, option names, format specifiers and paths of translated messages.
const char* const kMessagePhrases[] = {
    "\xE6\x98\xBE\xE7\xA4\xBA\xE6\xAD\xA4\xE5\xB8\xAE\xE5\x8A\xA9\xE4\xBF\xA1\xE6\x81\xAF\xE5\xB9"
    "\xB6\xE9\x80\x80\xE5\x87\xBA",  // 显示此帮助信息并退出
    "\xE8\xBE\x93\xE5\x87\xBA\xE7\x89\x88\xE6\x9C\xAC\xE4\xBF\xA1\xE6\x81\xAF\xE5\xB9\xB6\xE9\x80"
    "\x80\xE5\x87\xBA",  // 输出版本信息并退出
    "\xE6\x97\xA0\xE6\xB3\x95\xE6\x89\x93\xE5\xBC\x80\xE6\x96\x87\xE4\xBB\xB6",  // 无法打开文件
    "\xE6\xB2\xA1\xE6\x9C\x89\xE9\x82\xA3\xE4\xB8\xAA\xE6\x96\x87\xE4\xBB\xB6\xE6\x88\x96\xE7\x9B"
    "\xAE\xE5\xBD\x95",                                  // 没有那个文件或目录
    "\xE6\x9D\x83\xE9\x99\x90\xE4\xB8\x8D\xE5\xA4\x9F",  // 权限不够
    "\xE6\xAD\xA3\xE5\x9C\xA8\xE8\xAF\xBB\xE5\x8F\x96\xE9\x85\x8D\xE7\xBD\xAE\xE6\x96\x87\xE4\xBB"
    "\xB6",                                                          // 正在读取配置文件
    "\xE6\x97\xA0\xE6\x95\x88\xE7\x9A\x84\xE5\x8F\x82\xE6\x95\xB0",  // 无效的参数
    "\xE6\x98\xAF\xE5\x90\xA6\xE7\xBB\xA7\xE7\xBB\xAD\xEF\xBC\x9F",  // 是否继续？
};
const char* const kOptions[] = {"--help",  "--version",        "--config=FILE", "-v",
                                "--quiet", "--output-dir=DIR", "-n NUM",        "--no-color"};
const char* const kSpecifiers[] = {"%s", "%d", "%lu", "%.2f", "%x", "%1$s", "%zu"};
const char* const kPaths[] = {"/etc/commonapi/profile.ini", "/var/lib/dpkg/status",
                              "~/.config/commonapi/", "/usr/share/locale/zh_CN/LC_MESSAGES",
                              "/tmp/rail-7.log"};

// The array's length is deduced from the argument, so a list can grow without a count to update.
// Returning std::string lets callers join the result to literals with +.
template <std::size_t kCount>
std::string pick(Rng& rng, const char* const (&choices)[kCount]) {
    return choices[below(rng, kCount)];
}

// One line of interface text, about half its characters Chinese.
std::string message_line(Rng& rng) {
    // Each shape ends in a line feed, so a text made of these units ends with a complete line.
    switch (below(rng, 5)) {
        case 0:
            return "  " + pick(rng, kOptions) + "\t\t" + pick(rng, kMessagePhrases) + "\n";
        case 1:
            return pick(rng, kMessagePhrases) + "\xE2\x80\x9C" + pick(rng, kPaths) +
                   "\xE2\x80\x9D\xEF\xBC\x9A" + pick(rng, kSpecifiers) + "\n";
        case 2:
            return hanzi_words(rng, 2 + below(rng, 3)) + " " + pick(rng, kSpecifiers) + " " +
                   hanzi_words(rng, 2 + below(rng, 4)) + pick(rng, kClauseEnds) +
                   pick(rng, kMessagePhrases) + "\n";
        case 3:
            return "\xE7\x94\xA8\xE6\xB3\x95\xEF\xBC\x9A" + ascii_word(rng) + " [" +
                   pick(rng, kOptions) + "]... " + pick(rng, kSpecifiers) + "\n";
        default:
            return pick(rng, kSpecifiers) + ": " + pick(rng, kMessagePhrases) + " (" +
                   pick(rng, kOptions) + ")\n";
    }
}

// The date and time take 24 bytes. Two to five fields follow, each of 4 to 10 bytes of hanzi, up
// to four digits and a space, so a line has 34 to 99 bytes.
std::string log_line_gbk(Rng& rng) {
    std::string line = "2024-03-01 " + digits(rng, 2) + ":" + digits(rng, 2) + ":" +
                       digits(rng, 2) + "." + digits(rng, 3) + " ";
    for (unsigned field = 2 + below(rng, 4); field > 0; --field) {
        line += gbk_words(rng, 2 + below(rng, 4));
        if (below(rng, 2) == 0) line += digits(rng, 1 + below(rng, 4));
        line += ' ';
    }
    // The loop ran at least twice and ended each pass with a space, so this replaces that last
    // space.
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
        // Hanzi and punctuation are all two bytes long, so any even offset is a character
        // boundary. add_charset_rows depends on it when it cuts the first 256 KiB and overwrites
        // pairs at offsets 50, 150 and so on.
        return long_text([&rng] {
            // A clause of hanzi closed by a Chinese comma or full stop.
            return gbk_words(rng, 4 + below(rng, 12)) +
                   (below(rng, 3) == 0 ? "\xA1\xA3" : "\xA3\xAC");
        });
    }();
    return text;
}

const std::string& chinese_utf8_text() {
    // Each two-byte character becomes three bytes, so this text is half as long again as its GBK
    // source and may exceed kLongText.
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

const std::string& chinese_tokens_utf8_text() {
    static const std::string text = [] {
        Rng rng(6);
        // Lives outside the unit lambda so that it carries over from one clause to the next.
        unsigned since_token = 0;
        return long_text([&rng, &since_token] {
            // Clauses of hanzi; an ASCII token about every 30 characters, a line
            // feed after about one clause in four.
            std::string clause = hanzi_words(rng, 4 + below(rng, 12));
            // A clause of 10 hanzi adds 14, so three of them reach 14, 28 and 42 and the third
            // gets the token. The count then restarts from 0, without the surplus.
            since_token += 4 + static_cast<unsigned>(clause.size() / 3);
            if (since_token >= 30) {
                // The hanzi added behind the token leave it with Chinese on both sides.
                clause += ascii_token(rng) + hanzi_words(rng, 1 + below(rng, 3));
                since_token = 0;
            }
            return clause + (below(rng, 4) == 0 ? "\xE3\x80\x82\n" : pick(rng, kClauseEnds));
        });
    }();
    return text;
}

const std::string& interface_utf8_text() {
    static const std::string text = [] {
        Rng rng(7);
        return long_text([&rng] { return message_line(rng); });
    }();
    return text;
}

const std::string& supplementary_utf8_text() {
    static const std::string text = [] {
        Rng rng(8);
        unsigned since_rare = 0;
        return long_text([&rng, &since_rare] {
            std::string clause = hanzi_words(rng, 4 + below(rng, 12));
            // Measured before the rare character is added, while the clause is still three bytes
            // per character. Clauses of 15, 15 and 12 reach 42, so the third gets one. That
            // character takes four bytes in UTF-8.
            since_rare += static_cast<unsigned>(clause.size() / 3);
            if (since_rare >= 40) {
                // A character of CJK Extension B, as rare names and places are written.
                clause +=
                    utf8_of(0x20000 + below(rng, 0xA6D0)) + hanzi_words(rng, 1 + below(rng, 4));
                since_rare = 0;
            }
            return clause + pick(rng, kClauseEnds);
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
        // Even positions take a path and odd ones a log line. A rejected text leaves the size
        // unchanged, so the same kind is drawn again and the list ends with 32 of each. Paths have
        // 27 to 33 bytes in GBK and at most 40 in UTF-8, so only long log lines are turned down.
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
        // Entry i here is entry i of the GBK list in the other charset, so the short rows of both
        // directions work on the same characters.
        for (const std::string& text : short_gbk_texts()) {
            made.push_back(iconv_convert(text, "GBK", "UTF-8"));
        }
        return made;
    }();
    return texts;
}

}  // namespace pca_bench
