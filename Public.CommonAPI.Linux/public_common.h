/// \file
/// Public.CommonAPI.Linux: common utilities shared by the rail traffic applications.
///
/// Every function here runs to completion in the caller's thread, keeps nothing
/// between calls and takes no lock, so any number of threads may call any of them
/// at once. Functions that edit a caller's object in place (String_ReplaceAll,
/// delete_space, Trim_string, SetByteBitH, SetByteBitL) leave guarding that object
/// to the caller. The library throws nothing of its own; the few dependency
/// exceptions that reach a caller are named with the functions that let them
/// through, and std::bad_alloc reaches the caller of any function that returns
/// or builds a string or a parsed profile when memory runs out (Str_Format
/// excepted, which gives the empty string). Strings are returned by value and
/// belong to the caller; nothing is to be released through the library.
#ifndef PUBLIC_COMMONAPI_LINUX_PUBLIC_COMMON_H
#define PUBLIC_COMMONAPI_LINUX_PUBLIC_COMMON_H

#include <cstdint>
#include <string>
#include <vector>

/// Marks an exported function: default visibility while the library is built
/// (everything else in it is hidden), nothing for its callers.
#if defined(PUBLIC_COMMONAPI_BUILDING)
#define PCA_API __attribute__((visibility("default")))
#else
#define PCA_API
#endif

/// Lets the compiler check the arguments of a printf-style function against its
/// format: the format is parameter format_index, the arguments start at first_arg.
#define PCA_PRINTF_LIKE(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))

// ---------------------------------------------------------------------------
/// \name Charset: GBK / UTF-8
/// Text is sniffed as UTF-8 or not by the library's loose scan; text must not be null.
/// @{
// ---------------------------------------------------------------------------

/// Returns text unchanged when it sniffs as UTF-8 (pure ASCII and "" included),
/// otherwise its conversion from GBK; bytes that cannot be converted are dropped.
/// \throws boost::locale::conv::invalid_charset_error when no GBK converter opens.
PCA_API std::string GBK2UTF8(const char* text);

/// Returns the GBK form of text when it sniffs as UTF-8, otherwise text unchanged;
/// characters that GBK lacks are dropped.
/// \throws boost::locale::conv::invalid_charset_error when no GBK converter opens.
PCA_API std::string UTF8_2_GBK(const char* text);

/// @}

// ---------------------------------------------------------------------------
/// \name Profile readers (INI files; file names in UTF-8 or GBK)
/// Every call opens, reads and parses the file anew and keeps nothing. A file
/// name that sniffs as GBK and converts in full is looked for under its UTF-8
/// form, then, when no file has that name, as given; any other name is opened
/// exactly as given, and a null name is a file that cannot be loaded. A file
/// rewritten while it is read is read again, at growing intervals, for about
/// 0.1 s in all: a call waits at most that long plus the time of one reading,
/// and a file that changed during every reading in that time is one that cannot
/// be loaded (the default stands). A file written within the last step of its
/// file system's clock (one or two seconds where times keep whole seconds) is
/// read twice and taken when both readings agree, as is a file whose size does
/// not tell its length (sysfs). A call holds the file's bytes once, plus the
/// parsed entries (some 80 bytes each); files under 1 MiB are first read
/// into a buffer of the call, so they are held twice. There is no size limit.
/// Section and key names are compared
/// ignoring ASCII case and never converted; numbers are read as in the C locale.
/// boost::locale::conv::invalid_charset_error passes through when a name needs
/// converting and no GBK converter opens, std::bad_alloc when memory runs out.
/// @{
// ---------------------------------------------------------------------------

/// Copies the value of [section] key into buffer, cut to size - 1 bytes and
/// NUL-terminated. Returns the full length of the value (or of the default that
/// stands in for a missing section, key or null name); returns 0 when the file
/// cannot be loaded (the default is still copied), when nothing was found and
/// default_value is null (buffer untouched), or when size < 1 (nothing written).
PCA_API int GetPrivateProfileString(const char* section, const char* key,
                                    const char* default_value, char* buffer, int size,
                                    const char* file_name);

/// Returns the value of [section] key as an integer (decimal, or hex after "0x";
/// blanks removed, cut at ";" or "#"), or default_value when the file, section
/// or key is missing, the value is empty, 128 bytes or longer, or not a number.
PCA_API int GetPrivateProfileInt(const char* section, const char* key, int default_value,
                                 const char* file_name);

/// Returns the value as a string of at most 1023 bytes (an empty value gives ""),
/// or default_value, cut the same way, when the file, section or key is missing.
PCA_API std::string ReadCfg_String(const std::string& file_name, const std::string& section,
                                   const std::string& key, std::string default_value);

/// Returns what GetPrivateProfileInt returns for the same arguments.
PCA_API int ReadCfg_Int(const std::string& file_name, const std::string& section,
                        const std::string& key, int default_value);

/// Returns true exactly when GetPrivateProfileInt gives 1 (the default included).
PCA_API bool ReadCfg_Bool(const std::string& file_name, const std::string& section,
                          const std::string& key, int default_value);

/// Returns the value as a double (strtod after the same cleaning), or default_value
/// when the file, section or key is missing, or the value is empty, 64 bytes or
/// longer, or not wholly a number.
PCA_API double ReadCfg_Double(const std::string& file_name, const std::string& section,
                              const std::string& key, double default_value);

/// @}

// ---------------------------------------------------------------------------
/// \name Clock: local time and packed numbers
/// Each function reads the system clock once, converts with localtime_r under the
/// process's time zone, and reports no error.
/// @{
// ---------------------------------------------------------------------------

/// Local date and time, field for field as on Windows.
struct SYSTEMTIME {
    uint16_t wYear;          ///< the year, all digits (e.g. 2024)
    uint16_t wMonth;         ///< 1 January .. 12 December
    uint16_t wDayOfWeek;     ///< 0 Sunday .. 6 Saturday
    uint16_t wDay;           ///< 1 .. 31
    uint16_t wHour;          ///< 0 .. 23
    uint16_t wMinute;        ///< 0 .. 59
    uint16_t wSecond;        ///< 0 .. 59 (60 in a leap second the C library reports)
    uint16_t wMilliseconds;  ///< 0 .. 999, truncated from the clock reading
};

/// Fills record with the current local date and time from one clock reading;
/// milliseconds are truncated, never rounded. record must not be null.
PCA_API void GetLocalTime(SYSTEMTIME* record);

/// Returns the time since 1970-01-01 00:00:00 UTC with its fraction: in
/// milliseconds when flag is exactly 1, in seconds otherwise.
PCA_API double GetNowTime(unsigned char flag);

/// Returns today's local date as yyyymmdd (2024-02-09 gives 20240209).
PCA_API int Get_Number_Date_2();
/// Returns the seconds since local midnight, 0 .. 86399 (86400 in a leap second).
PCA_API int GetSys_SecondTime_2();
/// Returns the local time of day as hhmmss (09:05:07 gives 90507).
PCA_API int GetNumTime_Second_2();
/// Returns the local time of day as hhmmssmmm (09:05:07.004 gives 90507004).
PCA_API int GetNumTime_MillSec_2();
/// Returns today's local day of the week, 0 Sunday .. 6 Saturday.
PCA_API int GetDay_Of_Week_2();

/// @}

// ---------------------------------------------------------------------------
/// \name Calendar: packed dates
/// A packed date is year * 10000 + month * 100 + day in an int.
/// @{
// ---------------------------------------------------------------------------

/// Returns tomorrow's local date as yyyymmdd (after 2024-02-28 comes 20240229).
PCA_API int Get_Number_Date_Next_2();

/// Returns date (yyyymmdd) as the text `"%04d-%02d-%02d"` of its year, month and
/// day; nothing is range-checked (20240209 gives "2024-02-09", -1 "0000-00--1").
PCA_API std::string IntData_To_StrDate_2(int date);

/// Returns the packed date spelt by text split at "-" (empty pieces dropped, each
/// piece read as strtol reads it), or -1 when it has not exactly three pieces or
/// the result leaves the int range.
PCA_API int StrDate_To_IntDate_2(std::string text);

/// @}

// ---------------------------------------------------------------------------
/// \name Formatting and composite keys
/// Each key builder returns Str_Format of its arguments, in their order, with the
/// format shown; a string argument takes part up to its first NUL byte.
/// @{
// ---------------------------------------------------------------------------

/// Returns printf-style output cut to 4094 bytes and at its first NUL byte; the
/// empty string if memory runs out. Never throws.
PCA_API std::string Str_Format(const char* format, ...) PCA_PRINTF_LIKE(1, 2);

/// Zeroes buffer[0, size) and copies the first min(text.size(), size) bytes of
/// text into it (no NUL when text fills it). A size of 0 or below writes nothing.
PCA_API void Str_To_CharBuf_2(std::string text, char* buffer, int size);

/// Returns the key `"%06d_%06d"`: 12 and 345 give `000012_000345`.
PCA_API std::string Make2IntKey_2(int first, int second);
/// Returns the key `"%s_%05d"`: K12 and 7 give `K12_00007`.
PCA_API std::string MakeCStr_IntKey_2(std::string text, int number);
/// Returns the key `"%10s_%10s"`: each text right-aligned in 10 bytes with spaces
/// (21 bytes for short texts; a longer text is written whole).
PCA_API std::string Make2StrKey_2(std::string first, std::string second);
/// Returns the key `"%05d_%05d_%05d"`: 1, 22 and 333 give `00001_00022_00333`.
PCA_API std::string Make3IntKey_2(int first, int second, int third);
/// Returns the key `"%05d_%05d_%05s"`: 1, 22 and K12 give `00001_00022_  K12`
/// (the 0 flag pads a text with spaces).
PCA_API std::string Make2Int1CStrKey_2(int first, int second, std::string text);
/// Returns the key `"%d_%d"` of a track and a train number: 3 and 1024 give `3_1024`.
PCA_API std::string Make_Track_TrainNum_2(int track, int train_number);
/// Returns the key `"%05d_%05d_%05s_%05d"`: 1, 22, K12 and 4 give
/// `00001_00022_  K12_00004`.
PCA_API std::string Make2Int_CStr_IntKey_2(int first, int second, std::string text, int third);
/// Returns the key `"%05s_%05d_%05d"`: K12, 1 and -2 give `  K12_00001_-0002`.
PCA_API std::string MakeCStr_Int_IntKey_2(std::string text, int first, int second);

/// @}

// ---------------------------------------------------------------------------
/// \name String editing and splitting
/// Byte by byte, knowing nothing of charsets; a NUL byte is an ordinary byte.
/// @{
// ---------------------------------------------------------------------------

/// Replaces every match of pattern, left to right, never searching inserted text;
/// an empty pattern changes nothing.
PCA_API void String_ReplaceAll(std::string& text, const std::string& pattern,
                               const std::string& replacement);

/// Returns true when text is non-empty and every byte is one of '0'..'9'.
PCA_API bool IsNumeric(const std::string& text);

/// Removes leading and trailing spaces (0x20 only; tabs and line ends stay) in place.
PCA_API void delete_space(std::string& text);

/// Trims text in place as delete_space does and returns a copy of the result.
PCA_API std::string Trim_string(std::string& text);

/// Returns the non-empty pieces of text between matches of delimiter; an empty
/// delimiter gives the whole text as one piece (and "" gives no pieces).
PCA_API std::vector<std::string> str_split_2(std::string text, std::string delimiter);

/// Returns every piece between a start marker and the next end marker, empty
/// pieces included; an empty end marker gives no pieces.
PCA_API std::vector<std::string> str_find_2(std::string text, std::string start_marker,
                                            std::string end_marker);

/// @}

// ---------------------------------------------------------------------------
/// \name Byte bits and running direction
/// @{
// ---------------------------------------------------------------------------

/// Sets (value != 0) or clears bit `bit` of byte, bit 0 being the most
/// significant (0x80); a bit above 7 leaves byte unchanged.
PCA_API void SetByteBitH(unsigned char& byte, unsigned char bit, unsigned char value);

/// As SetByteBitH, bit 0 being the least significant (0x01).
PCA_API void SetByteBitL(unsigned char& byte, unsigned char bit, unsigned char value);

/// Returns 2 for 1, 1 for 2 and -1 for any other direction code.
PCA_API int GetReverse_Direct(int direction);

/// @}

// ---------------------------------------------------------------------------
/// \name Program folders and directory creation
/// @{
// ---------------------------------------------------------------------------

/// Returns the folder of the running executable without a trailing separator,
/// or "" when /proc/self/exe cannot be read or holds no separator.
PCA_API std::string GetFolder_AppEXE_2();

/// Returns the folder this library was loaded from, with its trailing '/', as
/// the loader spells it; "" when the loader cannot name the file.
PCA_API std::string GetFolder_Module_2();

/// Creates every missing directory before the last '/' of path. Returns false
/// (touching nothing) when path holds no '/', true otherwise.
/// \throws boost::filesystem::filesystem_error when a directory cannot be created
///         (also for "/name", whose directory name is empty: invalid argument).
PCA_API bool CreateESDirectory(std::string path);

/// @}

// ---------------------------------------------------------------------------
/// \name Debug output
/// @{
// ---------------------------------------------------------------------------

/// Formats like printf (cut to 4094 bytes), converts GBK text to UTF-8 and writes
/// it to stdout in one unflushed write, adding nothing. A message that memory
/// does not suffice to format is left empty.
/// \throws boost::locale::conv::invalid_charset_error when no GBK converter opens,
///         std::bad_alloc when memory runs out while the message is converted.
PCA_API void OutDebugString(const char* format, ...) PCA_PRINTF_LIKE(1, 2);

/// @}

#endif  // PUBLIC_COMMONAPI_LINUX_PUBLIC_COMMON_H
