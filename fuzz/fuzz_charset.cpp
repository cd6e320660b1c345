// Charset sniffing and the GBK/UTF-8 conversions on arbitrary bytes.
//
// Input: the text itself. The sniffer gets exact-size copies without a NUL, and is
// held against plain byte-by-byte scans at every instruction-set level that the CPU
// runs;
// the conversion in pieces, at a window taken from the first byte, is held against
// one Boost.Locale call over all the bytes; the exported conversions, which take C
// strings, get the bytes before the first NUL, and give what one call gives too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "charset_scan.h"
#include "coding_conv.h"
#include "cpu_level.h"
#include "fuzz_support.h"
#include "gbk_pieces.h"
#include "one_call_conversion.h"
#include "public_common.h"
#include "sniff_oracle.h"
#include "well_formed.h"

namespace {

using fuzz_support::check;

// The sniffer on the whole text and on prefixes of it, each in a copy of exactly
// the bytes counted, against the plain scans of tests/reference/sniff_oracle.h.
void sniff_exact(const std::uint8_t* data, std::size_t size) {
    for (const std::size_t length : {size, size - size / 3, size / 2, size > 0 ? size - 1 : 0}) {
        const auto text = fuzz_support::exact_copy(reinterpret_cast<const char*>(data), length);
        const int counted = static_cast<int>(length);
        const bool utf8 = sniff_reference::utf8_scan(data, length);
        const bool gbk = sniff_reference::gbk_scan(data, length);
        const int coding = sniff_reference::coding(data, length);
        check(coding_conv_ns::isUtf8(text.get(), counted) == utf8,
              "isUtf8 agrees with the plain scan");
        check(coding_conv_ns::isGBK(text.get(), counted) == gbk,
              "isGBK agrees with the plain scan");
        check(coding_conv_ns::GetCoding(text.get(), counted) == coding,
              "GetCoding agrees with the plain scans");
        for (const cpu_level::level level : cpu_level::kBuiltLevels) {
            if (!cpu_level::level_supported(level)) continue;
            check(charset_scan::is_utf8_at(level, text.get(), counted) == utf8,
                  "isUtf8 at every level agrees with the plain scan");
            check(charset_scan::is_gbk_at(level, text.get(), counted) == gbk,
                  "isGBK at every level agrees with the plain scan");
            check(charset_scan::coding_at(level, text.get(), counted) == coding,
                  "GetCoding at every level agrees with the plain scans");
        }
    }
}

// All the bytes, NULs included, in pieces of a window from 1 to 64 bytes, so that
// short inputs meet many cuts; and at the library's own window.
void pieces(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto exact = fuzz_support::exact_copy(text.data(), size);
    const std::size_t window = size > 0 ? 1 + data[0] % 64 : 1;
    const std::string to_utf8 = one_call::gbk_to_utf8(text);
    const std::string to_gbk = one_call::utf8_to_gbk(text);
    for (const std::size_t each : {window, gbk_pieces::kConversionPiece}) {
        check(gbk_pieces::convert_gbk_in_pieces(exact.get(), size, each, "GBK") == to_utf8,
              "GBK to UTF-8 in pieces gives what one call gives");
        check(gbk_pieces::convert_utf8_in_pieces(exact.get(), size, each, "GBK") == to_gbk,
              "UTF-8 to GBK in pieces gives what one call gives");
    }
}

void convert(const std::string& text) {
    const auto c_text = fuzz_support::exact_c_string(text);
    const int coding = coding_conv_ns::GetCoding(c_text.get(), static_cast<int>(text.size()));
    const bool utf8 = coding == coding_conv_ns::CODING_UTF8;

    const std::string to_utf8 = GBK2UTF8(c_text.get());
    if (utf8) {
        check(to_utf8 == text, "GBK2UTF8 leaves UTF-8 text unchanged");
    } else {
        check(to_utf8 == one_call::gbk_to_utf8(text), "GBK2UTF8 gives what one call gives");
        // iconv writes well-formed UTF-8 only; what it could not convert is left out.
        check(unicode_reference::is_well_formed_utf8(to_utf8), "GBK2UTF8 gives well-formed UTF-8");
        check(to_utf8.find('\0') == std::string::npos, "GBK2UTF8 adds no NUL");
    }
    check(coding_conv_ns::check_str_to_default(c_text.get()) == to_utf8,
          "file names are made ready as GBK2UTF8 converts");

    const std::string to_gbk = UTF8_2_GBK(c_text.get());
    if (utf8) {
        // Every non-ASCII character the scan lets through has three or more bytes,
        // and none takes more than two in GBK.
        check(to_gbk == one_call::utf8_to_gbk(text), "UTF8_2_GBK gives what one call gives");
        check(to_gbk.size() <= text.size(), "UTF8_2_GBK never lengthens");
        check(to_gbk.find('\0') == std::string::npos, "UTF8_2_GBK adds no NUL");
    } else {
        check(to_gbk == text, "UTF8_2_GBK leaves text that is not UTF-8 unchanged");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sniff_exact(data, size);
    pieces(data, size);
    const auto* chars = reinterpret_cast<const char*>(data);
    convert(std::string(chars, strnlen(chars, size)));
    return 0;
}
