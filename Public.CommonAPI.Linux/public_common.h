// Public.CommonAPI.Linux: common utilities shared by the rail traffic applications.
//
// Every function here runs to completion in the caller's thread, keeps nothing
// between calls and takes no lock, so any number of threads may call any of them
// at once. Functions that edit a caller's object in place (String_ReplaceAll,
// delete_space, Trim_string, SetByteBitH, SetByteBitL) leave guarding that object
// to the caller. The library throws nothing of its own; the few dependency
// exceptions that reach a caller are named below with \throws.
#ifndef PUBLIC_COMMONAPI_LINUX_PUBLIC_COMMON_H
#define PUBLIC_COMMONAPI_LINUX_PUBLIC_COMMON_H

#include <cstdint>
#include <string>
#include <vector>

#if defined(PUBLIC_COMMONAPI_BUILDING)
#define PCA_API __attribute__((visibility("default")))
#else
#define PCA_API
#endif

#define PCA_PRINTF_LIKE(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))

// ---------------------------------------------------------------------------
// Charset: GBK / UTF-8
// ---------------------------------------------------------------------------

// Returns text unchanged when it sniffs as UTF-8 (pure ASCII and "" included),
// otherwise its conversion from GBK; bytes that cannot be converted are dropped.
// \throws boost::locale::conv::invalid_charset_error when no GBK converter opens.
PCA_API std::string GBK2UTF8(const char* text);

// Returns the GBK form of text when it sniffs as UTF-8, otherwise text unchanged;
// characters that GBK lacks are dropped.
// \throws boost::locale::conv::invalid_charset_error when no GBK converter opens.
PCA_API std::string UTF8_2_GBK(const char* text);

// ---------------------------------------------------------------------------
// Profile readers (INI files; file names in UTF-8 or GBK)
// ---------------------------------------------------------------------------

// Copies the value of [section] key into buffer, cut to size - 1 bytes and
// NUL-terminated. Returns the full length of the value (or of the default that
// stands in for a missing section, key or null name); returns 0 when the file
// cannot be loaded (the default is still copied), when nothing was found and
// default_value is null (buffer untouched), or when size < 1 (nothing written).
PCA_API int GetPrivateProfileString(const char* section, const char* key,
                                    const char* default_value, char* buffer, int size,
                                    const char* file_name);

// Returns the value of [section] key as an integer (decimal, or hex after "0x";
// blanks removed, cut at ";" or "#"), or default_value when the file, section
// or key is missing, the value is empty, 128 bytes or longer, or not a number.
PCA_API int GetPrivateProfileInt(const char* section, const char* key, int default_value,
                                 const char* file_name);

// Returns the value as a string of at most 1023 bytes, or default_value (cut the
// same way) when the file, section or key is missing.
PCA_API std::string ReadCfg_String(const std::string& file_name, const std::string& section,
                                   const std::string& key, std::string default_value);

// Returns what GetPrivateProfileInt returns for the same arguments.
PCA_API int ReadCfg_Int(const std::string& file_name, const std::string& section,
                        const std::string& key, int default_value);

// Returns true exactly when GetPrivateProfileInt gives 1 (the default included).
PCA_API bool ReadCfg_Bool(const std::string& file_name, const std::string& section,
                          const std::string& key, int default_value);

// Returns the value as a double (strtod after the same cleaning, 64-byte limit),
// or default_value when the file, section or key is missing or the value is not
// wholly a number.
PCA_API double ReadCfg_Double(const std::string& file_name, const std::string& section,
                              const std::string& key, double default_value);

// ---------------------------------------------------------------------------
// Clock: local time and packed numbers
// ---------------------------------------------------------------------------

struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;  // 0 Sunday .. 6 Saturday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// Fills record with the current local date and time from one clock reading;
// milliseconds are truncated, never rounded. record must not be null.
PCA_API void GetLocalTime(SYSTEMTIME* record);

// Returns the time since 1970-01-01 00:00:00 UTC with its fraction: in
// milliseconds when flag is exactly 1, in seconds otherwise.
PCA_API double GetNowTime(unsigned char flag);

// Today's local date as yyyymmdd.
PCA_API int Get_Number_Date_2();
// Seconds since local midnight.
PCA_API int GetSys_SecondTime_2();
// The local time of day as hhmmss.
PCA_API int GetNumTime_Second_2();
// The local time of day as hhmmssmmm.
PCA_API int GetNumTime_MillSec_2();
// Today's day of the week, 0 Sunday .. 6 Saturday.
PCA_API int GetDay_Of_Week_2();

// ---------------------------------------------------------------------------
// Calendar: packed dates
// ---------------------------------------------------------------------------

// Tomorrow's local date as yyyymmdd.
PCA_API int Get_Number_Date_Next_2();

// Returns date (yyyymmdd) as text "%04d-%02d-%02d"; nothing is range-checked.
PCA_API std::string IntData_To_StrDate_2(int date);

// Returns the packed date spelt by text split at "-" (empty pieces dropped), or
// -1 when it has not exactly three pieces or the result leaves the int range.
PCA_API int StrDate_To_IntDate_2(std::string text);

// ---------------------------------------------------------------------------
// Formatting and composite keys
// ---------------------------------------------------------------------------

// Returns printf-style output cut to 4094 bytes and at its first NUL byte; the
// empty string if memory runs out. Never throws.
PCA_API std::string Str_Format(const char* format, ...) PCA_PRINTF_LIKE(1, 2);

// Zeroes buffer[0, size) and copies the first min(text.size(), size) bytes of
// text into it (no NUL when text fills it). A size of 0 or below writes nothing.
PCA_API void Str_To_CharBuf_2(std::string text, char* buffer, int size);

// Key builders: each returns Str_Format of its arguments with the format shown.
PCA_API std::string Make2IntKey_2(int first, int second);                      // "%06d_%06d"
PCA_API std::string MakeCStr_IntKey_2(std::string text, int number);           // "%s_%05d"
PCA_API std::string Make2StrKey_2(std::string first, std::string second);      // "%10s_%10s"
PCA_API std::string Make3IntKey_2(int first, int second, int third);           // "%05d_%05d_%05d"
PCA_API std::string Make2Int1CStrKey_2(int first, int second, std::string text);  // "%05d_%05d_%05s"
PCA_API std::string Make_Track_TrainNum_2(int track, int train_number);        // "%d_%d"
PCA_API std::string Make2Int_CStr_IntKey_2(int first, int second, std::string text,
                                           int third);                         // "%05d_%05d_%05s_%05d"
PCA_API std::string MakeCStr_Int_IntKey_2(std::string text, int first, int second);  // "%05s_%05d_%05d"

// ---------------------------------------------------------------------------
// String editing and splitting
// ---------------------------------------------------------------------------

// Replaces every match of pattern, left to right, never searching inserted text;
// an empty pattern changes nothing.
PCA_API void String_ReplaceAll(std::string& text, const std::string& pattern,
                               const std::string& replacement);

// True when text is non-empty and every byte is one of '0'..'9'.
PCA_API bool IsNumeric(const std::string& text);

// Removes leading and trailing spaces (0x20 only) in place.
PCA_API void delete_space(std::string& text);

// Trims text in place as delete_space does and returns a copy of the result.
PCA_API std::string Trim_string(std::string& text);

// Returns the non-empty pieces of text between matches of delimiter; an empty
// delimiter gives the whole text as one piece (and "" gives no pieces).
PCA_API std::vector<std::string> str_split_2(std::string text, std::string delimiter);

// Returns every piece between a start marker and the next end marker, empty
// pieces included; an empty end marker gives no pieces.
PCA_API std::vector<std::string> str_find_2(std::string text, std::string start_marker,
                                            std::string end_marker);

// ---------------------------------------------------------------------------
// Byte bits and running direction
// ---------------------------------------------------------------------------

// Sets (value != 0) or clears bit `bit` of byte, bit 0 being the most
// significant; a bit above 7 leaves byte unchanged.
PCA_API void SetByteBitH(unsigned char& byte, unsigned char bit, unsigned char value);

// As SetByteBitH, bit 0 being the least significant.
PCA_API void SetByteBitL(unsigned char& byte, unsigned char bit, unsigned char value);

// Returns 2 for 1, 1 for 2 and -1 for any other direction code.
PCA_API int GetReverse_Direct(int direction);

// ---------------------------------------------------------------------------
// Program folders and directory creation
// ---------------------------------------------------------------------------

// Returns the folder of the running executable without a trailing separator,
// or "" when /proc/self/exe cannot be read or holds no separator.
PCA_API std::string GetFolder_AppEXE_2();

// Returns the folder this library was loaded from, with its trailing '/', as
// the loader spells it; "" when the loader cannot name the file.
PCA_API std::string GetFolder_Module_2();

// Creates every missing directory before the last '/' of path. Returns false
// (touching nothing) when path holds no '/', true otherwise.
// \throws boost::filesystem::filesystem_error when a directory cannot be created
//         (also for "/name", whose directory name is empty: invalid argument).
PCA_API bool CreateESDirectory(std::string path);

// ---------------------------------------------------------------------------
// Debug output
// ---------------------------------------------------------------------------

// Formats like printf (cut to 4094 bytes), converts GBK text to UTF-8 and writes
// it to stdout in one unflushed write, adding nothing.
// \throws boost::locale::conv::invalid_charset_error when no GBK converter opens.
PCA_API void OutDebugString(const char* format, ...) PCA_PRINTF_LIKE(1, 2);

#endif  // PUBLIC_COMMONAPI_LINUX_PUBLIC_COMMON_H
