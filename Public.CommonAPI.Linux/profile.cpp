// Profile readers and typed configuration accessors over INI files.
//
// Every call loads its file anew (profile_load.h): the file is looked for
// under its name (a GBK name under its UTF-8 form first), the bytes are read,
// mended and parsed by SimpleIni into a parser object of the call, one key is
// looked up, and everything is released before the call returns. Numbers are
// converted by the number readers there, never by the parser's getters.
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "profile_load.h"
#include "public_common.h"

namespace {

using profile_internal::LoadedProfile;

constexpr int kAccessorBufferSize = 1024;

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
    return profile_internal::integer_setting(profile.value(section, key, nullptr))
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
    return profile_internal::double_setting(profile.value(section.c_str(), key.c_str(), nullptr))
        .value_or(default_value);
}
