// Generated INI documents for the tests that hold the profile readers and the
// linter against each other and against tests/reference/ini_dialect.h: random
// lines of every kind the dialect knows, with names and values full of blanks,
// INI punctuation, ASCII case variants and GBK and UTF-8 characters, and each
// line's kind and place recorded.
#ifndef PCA_TESTS_INI_DOCUMENTS_H
#define PCA_TESTS_INI_DOCUMENTS_H

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ini_reference {

enum class LineType { kBlank, kComment, kSection, kUnclosed, kEntry, kNoEquals, kEmptyKey };

struct GeneratedLine {
    LineType type;
    std::size_t begin, end;  // its bytes in the document, line end included
};

struct GeneratedDocument {
    std::string bytes;
    std::vector<GeneratedLine> lines;
    std::optional<std::size_t> nul_line;       // 1-based: the line holding a NUL byte
    std::set<std::string> sections{""}, keys;  // every name it might hold, as spelled
};

// Names with blanks, INI punctuation, ASCII case variants, GBK pairs whose trail
// byte is a letter, and UTF-8 characters followed by a letter.
// clang-format off
inline const std::vector<std::string> kSectionNames = {
    "net",
    "NET",
    "Net",
    "a b",
    "x=y",
    "s;c",
    "s;1",
    "",
    "\xD6\xD0",
    "\xC4\xE3",
    "\x81\x41",
    "\x81\x61",
    "\xE4\xB8\xAD",
    "\xE4\xB8\xAD" "A",
    "\xE4\xB8\xAD" "a",
};
inline const std::vector<std::string> kKeyNames = {
    "port",
    "PORT",
    "Port",
    "k",
    "K",
    "a b",
    "x[y",
    "]",
    "x]",
    "k;c",
    "k#",
    "<<<",
    "\xD6\xD0",
    "\xD6\xD0" "k",
    "\xD6\xD0" "K",
    "\xC4\xE3",
    "\x81\x41",
    "\x81\x61",
    "\xE4\xB8\xAD",
};
// clang-format on

class DocumentGenerator {
  public:
    explicit DocumentGenerator(std::uint32_t seed) : random_(seed) {}

    // Up to 24 lines, any of them holding a NUL byte, the first after a byte
    // order mark at times.
    GeneratedDocument document() {
        GeneratedDocument doc;
        if (chance(5)) doc.bytes = "\xEF\xBB\xBF";
        const std::size_t count = pick(25);
        const std::size_t nul_line = count != 0 && chance(5) ? 1 + pick(count) : 0;
        std::string previous_end;
        for (std::size_t number = 1; number <= count; ++number) {
            const LineType type = pick_of(kTypes);
            std::string text = line_text(type, doc);
            std::size_t begin = doc.bytes.size();
            if (number == nul_line) {
                doc.nul_line = number;
                if (begin == 3 && chance(3)) {
                    begin = 1 + pick(2);  // inside the byte order mark: no mark then
                    doc.bytes.insert(begin, 1, '\0');
                    begin = doc.bytes.size();
                } else {
                    text.insert(pick(text.size() + 1), 1, '\0');
                }
            }
            std::string end = number == count && chance(3) ? "" : pick_of(kLineEnds);
            // A lone CR followed by an empty line that ends in LF would read as one CR LF.
            if (previous_end == "\r" && text.empty() && end == "\n") end = "\r\n";
            doc.bytes += text + end;
            doc.lines.push_back({type, begin, doc.bytes.size()});
            previous_end = end;
        }
        return doc;
    }

    // name with each ASCII letter in upper or lower case at random.
    std::string vary_case(std::string name) {
        for (char& c : name) {
            if (std::isalpha(static_cast<unsigned char>(c)) && chance(3)) {
                c = static_cast<char>(c ^ 0x20);
            }
        }
        return name;
    }

  private:
    // clang-format off
    const std::vector<LineType> kTypes = {
        LineType::kBlank,
        LineType::kComment,
        LineType::kSection,
        LineType::kSection,
        LineType::kUnclosed,
        LineType::kEntry,
        LineType::kEntry,
        LineType::kEntry,
        LineType::kEntry,
        LineType::kNoEquals,
        LineType::kEmptyKey,
    };
    const std::vector<std::string> kValues = {
        "",
        "1",
        "80",
        "80 ; web",
        "80 ; web port",
        "12#max",
        ";max",
        "#",
        "#x",
        "0x1F;c",
        "0x;1",
        " spaced  out ",
        "x  y",
        "\"quoted\"",
        "\"q\"",
        "a=b",
        "<<<EOF",
        "<<<END",
        "1 000;z",
        "\xD6\xD0",
        "\xC4\xE3",
        "\xE4\xB8\xAD",
        "inf;x",
        "x;1",
        "2.5 ; km",
        "nan#n",
        "1e3",
        "a\tb",
        "[notsection]",
        "[v]",
        "]",
        "=",
        "-0x10;",
        "7;",
    };
    const std::vector<std::string> kBlanks = {"", "", " ", "\t", "  \t", " \t "};
    // Lines without "=" and without a leading "[", ";" or "#".
    const std::vector<std::string> kWords = {
        "word",
        "two words",
        "\xD6\xD0",
        "]",
        "x]y",
        "<<<",
        "k ; c",
        "k#",
        "port",
    };
    // What follows the "]" of a section line.
    const std::vector<std::string> kTrailers = {"", "", " ; c", "junk", "]", "=x", "x=1", " [z]"};
    // What follows the name of a section line without "]".
    const std::vector<std::string> kUnclosedTails = {"", " =1", "x", "   ", "\t", "=1", " ; c"};
    const std::vector<std::string> kComments = {" note", "[x]", "k=v", "k=1", "[net]", ""};
    const std::vector<std::string> kLineEnds = {"\n", "\n", "\r\n", "\r"};
    // clang-format on

    std::string line_text(LineType type, GeneratedDocument& doc) {
        const std::string blank = pick_of(kBlanks);
        switch (type) {
            case LineType::kBlank:
                return blank;
            case LineType::kComment:
                return blank + (chance(2) ? ";" : "#") + pick_of(kComments);
            case LineType::kSection: {
                const std::string name = vary_case(pick_of(kSectionNames));
                doc.sections.insert(name);
                return blank + "[" + pick_of(kBlanks) + name + pick_of(kBlanks) + "]" +
                       pick_of(kTrailers);
            }
            case LineType::kUnclosed: {
                const std::string name = vary_case(pick_of(kSectionNames));
                doc.sections.insert(name);
                return blank + "[" + name + pick_of(kUnclosedTails);
            }
            case LineType::kEntry: {
                const std::string key = vary_case(pick_of(kKeyNames));
                doc.keys.insert(key);
                return blank + key + pick_of(kBlanks) + "=" + pick_of(kBlanks) + pick_of(kValues) +
                       pick_of(kBlanks);
            }
            case LineType::kNoEquals: {
                const std::string word = vary_case(pick_of(kWords));
                doc.keys.insert(word);
                return blank + word;
            }
            case LineType::kEmptyKey:
                return blank + "=" + pick_of(kValues);
        }
        return {};
    }

    bool chance(std::uint32_t one_in) { return random_() % one_in == 0; }
    std::size_t pick(std::size_t count) { return random_() % count; }
    template <typename T>
    const T& pick_of(const std::vector<T>& items) {
        return items[pick(items.size())];
    }

    std::mt19937 random_;
};

}  // namespace ini_reference

#endif  // PCA_TESTS_INI_DOCUMENTS_H
