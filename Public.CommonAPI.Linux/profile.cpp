// Profile readers and typed configuration accessors over INI files.
//
// Every call loads its file anew: the file is looked for under its name (a GBK
// name under its UTF-8 form first), the bytes are read, mended and parsed by
// SimpleIni into a parser object of the call, one key is looked up, and
// everything is released before the call returns. Numbers are converted here,
// never by the parser's getters.
#include <SimpleIni.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "profile_internal.h"
#include "public_common.h"

namespace {

// Names compared with the bytes A to Z folded, values passed through unchanged.
using Parser = CSimpleIniTempl<char, SI_GenericNoCase<char>, SI_ConvertA<char>>;

constexpr int kAccessorBufferSize = 1024;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkSize = sizeof kByteOrderMark - 1;

// True when only blanks stand between the start of its line and `at`.
bool starts_line(const char* begin, const char* at) {
    while (at > begin && (at[-1] == ' ' || at[-1] == '\t')) {
        --at;
    }
    return at == begin || at[-1] == '\n' || at[-1] == '\r';
}

// SimpleIni takes a line that opens with "[" but has no "]" for the start of a
// section whose name runs on into the following lines, so the entries after it
// land in a made-up section. Turning such a "[" into ";" makes the line the
// comment that the file's authors expect it to be. Lines end at LF, CR or CRLF.
// The scan jumps from "[" to "[" (memchr) rather than walking every line: the
// profile is parsed right after, and this pass must cost next to nothing.
void comment_out_unclosed_sections(char* text, std::size_t size) {
    char* begin = text;
    char* const end = text + size;
    if (size >= kByteOrderMarkSize && std::memcmp(text, kByteOrderMark, kByteOrderMarkSize) == 0) {
        begin += kByteOrderMarkSize;  // the parser skips it before the first line
    }
    char* open = begin;
    while ((open = static_cast<char*>(
                std::memchr(open, '[', static_cast<std::size_t>(end - open)))) != nullptr) {
        if (!starts_line(begin, open)) {
            ++open;
            continue;
        }
        // text[size] is NUL, so the search ends within the buffer.
        char* const close = open + 1 + std::strcspn(open + 1, "]\r\n");
        if (*close != ']') {
            *open = ';';
        }
        open = close;  // no later "[" of this line starts it
    }
}

// One parsed profile, owned by the call that reads it.
class LoadedProfile {
  public:
    // Loads file_name (UTF-8 or GBK); loaded() tells whether that succeeded. A
    // null name is a file that cannot be loaded.
    // \throws boost::locale::conv::invalid_charset_error, std::bad_alloc
    explicit LoadedProfile(const char* file_name)
        : parser_(/*is_utf8=*/false, /*multi_key=*/false, /*multi_line=*/false) {
        parser_.SetSpaces(true);
        parser_.SetQuotes(false);
        parser_.SetAllowKeyOnly(false);
        loaded_ = file_name != nullptr && load(file_name);
    }

    bool loaded() const { return loaded_; }

    // The stored value, or fallback when the section or the key is missing.
    const char* value(const char* section, const char* key, const char* fallback) const {
        return parser_.GetValue(section, key, fallback);
    }

  private:
    // A file that cannot be read in full, or is no regular file, is not loaded.
    bool load(const char* file_name) {
        const profile_internal::FileBytes bytes = profile_internal::read_profile(file_name).bytes;
        if (bytes.failure != profile_internal::Failure::kNone) {
            return false;
        }
        if (bytes.size == 0) {
            return true;
        }
        comment_out_unclosed_sections(bytes.data.get(), bytes.size);
        return parser_.LoadData(bytes.data.get(), bytes.size) == SI_OK;
    }

    Parser parser_;
    bool loaded_ = false;
};

// The length of text as an int; a text longer than INT_MAX reports INT_MAX.
int length_as_int(std::size_t length) {
    return length < static_cast<std::size_t>(INT_MAX) ? static_cast<int>(length) : INT_MAX;
}

// Copies text into buffer[0, size), cut to size - 1 bytes, always terminated;
// the cut falls at a byte count. Returns the full length of text. size >= 1.
int copy_cut(const char* text, char* buffer, int size) {
    const std::size_t length = std::strlen(text);
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    const std::size_t copied = length < room ? length : room;
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return length_as_int(length);
}

// A stored value as the number readers see it, scanned no further than they
// look: a view of Limit bytes is refused as too long.
template <std::size_t Limit>
std::string_view number_text(const char* value) {
    return {value, ::strnlen(value, Limit)};
}

// The non-empty stored value of [section] key, or null.
const char* non_empty_value(const LoadedProfile& profile, const char* section, const char* key) {
    if (!profile.loaded() || section == nullptr || key == nullptr) {
        return nullptr;
    }
    const char* value = profile.value(section, key, nullptr);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

int GetPrivateProfileString(const char* section, const char* key, const char* default_value,
                            char* buffer, int size, const char* file_name) {
    if (size < 1) {
        return 0;
    }
    const LoadedProfile profile(file_name);
    if (!profile.loaded()) {
        if (default_value != nullptr) {
            copy_cut(default_value, buffer, size);
        }
        return 0;
    }
    const char* text = section != nullptr && key != nullptr
                           ? profile.value(section, key, default_value)
                           : default_value;
    if (text == nullptr) {
        return 0;
    }
    return copy_cut(text, buffer, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int default_value,
                         const char* file_name) {
    const LoadedProfile profile(file_name);
    const char* value = non_empty_value(profile, section, key);
    if (value == nullptr) {
        return default_value;
    }
    return profile_internal::integer_reading(number_text<profile_internal::kIntegerLimit>(value))
        .value_or(default_value);
}

std::string ReadCfg_String(const std::string& file_name, const std::string& section,
                           const std::string& key, std::string default_value) {
    char buffer[kAccessorBufferSize] = {};
    GetPrivateProfileString(section.c_str(), key.c_str(), default_value.c_str(), buffer,
                            kAccessorBufferSize, file_name.c_str());
    return std::string(buffer);
}

int ReadCfg_Int(const std::string& file_name, const std::string& section, const std::string& key,
                int default_value) {
    return GetPrivateProfileInt(section.c_str(), key.c_str(), default_value, file_name.c_str());
}

bool ReadCfg_Bool(const std::string& file_name, const std::string& section, const std::string& key,
                  int default_value) {
    return ReadCfg_Int(file_name, section, key, default_value) == 1;
}

double ReadCfg_Double(const std::string& file_name, const std::string& section,
                      const std::string& key, double default_value) {
    const LoadedProfile profile(file_name.c_str());
    const char* value = non_empty_value(profile, section.c_str(), key.c_str());
    if (value == nullptr) {
        return default_value;
    }
    return profile_internal::double_reading(number_text<profile_internal::kDoubleLimit>(value))
        .value_or(default_value);
}
