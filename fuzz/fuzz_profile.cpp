// The profile readers on arbitrary file contents and arbitrary section and key
// names, at every buffer size from 1 to 64, against a line-by-line reading of
// the INI dialect (tests/reference/ini_dialect.h) and of the number rules written
// here from their description.
//
// Input (FuzzedDataProvider): the section, the key and the default as strings (a
// backslash followed by any other byte ends one), then the file's contents as
// the remaining bytes; the last byte is taken first, as flags: bit 0 a null
// section, bit 1 a null key, bit 2 a null default.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "ini_dialect.h"
#include "public_common.h"
#include "temp_folder.h"

namespace {

using fuzz_support::check;
using fuzz_support::GuardedBuffer;

// ---------------------------------------------------------------------------
// The number rules: blanks deleted, cut at ";" or "#", refused from `limit`
// bytes on; then strtol (base 16 after "0x") or strtod, which must read it all.

std::optional<std::string> cleaned_number(const std::string& value, std::size_t limit) {
    if (value.size() >= limit) return std::nullopt;
    std::string cleaned;
    for (const char c : value) {
        if (c == ';' || c == '#') break;
        if (c != ' ' && c != '\t') cleaned += c;
    }
    return cleaned;
}

int integer_setting(const std::string* value, int fallback) {
    if (value == nullptr || value->empty()) return fallback;
    const std::optional<std::string> cleaned = cleaned_number(*value, 128);
    if (!cleaned) return fallback;
    std::string digits = *cleaned;
    int base = 10;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.erase(0, 2);
        base = 16;
        if (digits.empty()) return fallback;
    }
    char* end = nullptr;
    const long number = std::strtol(digits.c_str(), &end, base);
    const long result = *end == '\0' ? number : fallback;
    return static_cast<int>(static_cast<std::uint32_t>(result));
}

double double_setting(const std::string* value, double fallback) {
    if (value == nullptr || value->empty()) return fallback;
    const std::optional<std::string> cleaned = cleaned_number(*value, 64);
    if (!cleaned) return fallback;
    char* end = nullptr;
    const double number = std::strtod(cleaned->c_str(), &end);
    return *end == '\0' ? number : fallback;
}

bool same_double(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// ---------------------------------------------------------------------------

// The profile file of this run, in a folder removed when the run ends.
const std::string& profile_file() {
    static const TempFolder folder;
    static const std::string file = folder.str() + "/profile.ini";
    return file;
}

void write_file(const std::string& contents) {
    FILE* file = std::fopen(profile_file().c_str(), "wb");
    check(file != nullptr, "cannot write the profile file");
    check(std::fwrite(contents.data(), 1, contents.size(), file) == contents.size(),
          "cannot write the profile file");
    std::fclose(file);
}

// Reads section/key at every size from 1 to 64, each into a buffer of exactly
// that size between poisoned guards, and checks it against the expected text
// (null: the buffer stays untouched and 0 comes back).
void check_string_reads(const char* section, const char* key, const char* default_value,
                        const std::string* expected) {
    for (int size = 1; size <= 64; ++size) {
        GuardedBuffer<char> buffer(size);
        const int result = GetPrivateProfileString(section, key, default_value, buffer.data(), size,
                                                   profile_file().c_str());
        if (expected == nullptr) {
            check(result == 0, "nothing found and no default: returns 0");
            check(buffer.untouched_from(0), "nothing found and no default: buffer untouched");
            continue;
        }
        check(result == static_cast<int>(expected->size()), "returns the full length");
        const std::size_t kept = std::min(expected->size(), static_cast<std::size_t>(size) - 1);
        check(std::memcmp(buffer.data(), expected->data(), kept) == 0, "the text's first bytes");
        check(buffer.data()[kept] == '\0', "terminated after the bytes kept");
        check(buffer.untouched_from(kept + 1), "nothing written after the terminator");
    }
}

void check_numbers(const char* section, const char* key, const std::string* value) {
    const std::string& file = profile_file();
    check(GetPrivateProfileInt(section, key, 7, file.c_str()) == integer_setting(value, 7),
          "GetPrivateProfileInt");
    if (section == nullptr || key == nullptr) return;
    const int as_int = ReadCfg_Int(file, section, key, -3);
    check(as_int == integer_setting(value, -3), "ReadCfg_Int");
    check(ReadCfg_Bool(file, section, key, 1) == (integer_setting(value, 1) == 1), "ReadCfg_Bool");
    check(same_double(ReadCfg_Double(file, section, key, 9.5), double_setting(value, 9.5)),
          "ReadCfg_Double");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto flags = input.ConsumeIntegral<std::uint8_t>();
    const std::string section = input.ConsumeRandomLengthString(64);
    const std::string key = input.ConsumeRandomLengthString(64);
    const std::string default_value = input.ConsumeRandomLengthString(64);
    const std::string contents = input.ConsumeRemainingBytesAsString();
    write_file(contents);
    const ini_reference::Document document = ini_reference::read_dialect(contents);

    // The fuzzed names, any of them null.
    const char* section_name = (flags & 1) != 0 ? nullptr : section.c_str();
    const char* key_name = (flags & 2) != 0 ? nullptr : key.c_str();
    const char* default_text = (flags & 4) != 0 ? nullptr : default_value.c_str();
    const std::string* value = ini_reference::find_value(document, section_name, key_name);
    const std::string default_copy = default_text != nullptr ? default_text : "";
    check_string_reads(section_name, key_name, default_text,
                       value != nullptr          ? value
                       : default_text != nullptr ? &default_copy
                                                 : nullptr);
    check_numbers(section_name, key_name, value);

    // Every entry the file holds, asked for with its name in upper case.
    int asked = 0;
    for (const auto& [folded_section, entries] : document) {
        for (const auto& [folded_key, stored] : entries) {
            if (++asked > 8) return 0;
            std::string upper_section = folded_section;
            std::string upper_key = folded_key;
            for (std::string* name : {&upper_section, &upper_key}) {
                for (char& c : *name) {
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
                }
            }
            // Names with a NUL cannot be asked for; a NUL ends the document anyway.
            GuardedBuffer<char> buffer(4096);
            const int result =
                GetPrivateProfileString(upper_section.c_str(), upper_key.c_str(), nullptr,
                                        buffer.data(), 4096, profile_file().c_str());
            check(result == static_cast<int>(stored.size()) &&
                      std::memcmp(buffer.data(), stored.c_str(), stored.size() + 1) == 0,
                  "an entry of the file, asked for in upper case");
            check_numbers(upper_section.c_str(), upper_key.c_str(), &stored);
        }
    }
    return 0;
}
