// Charset sniffing and the GBK/UTF-8 conversions on arbitrary bytes.
//
// Input: the text itself. The sniffer gets exact-size copies without a NUL, and is
// held against plain byte-by-byte scans on every block-scan path that the CPU runs;
// the conversion in pieces, at a window taken from the first byte, is held against
// one Boost.Locale call over all the bytes; the exported conversions, which take C
// strings, get the bytes before the first NUL, and give what one call gives too.
#include <boost/locale/encoding.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "coding_conv.h"
#include "fuzz_support.h"
#include "public_common.h"

namespace {

using fuzz_support::check;

// The two scans one byte at a time, from the rules by byte ranges.
bool plain_utf8_scan(const std::uint8_t* bytes, std::size_t length) {
    std::size_t pos = 0;
    while (pos < length) {
        const std::uint8_t lead = bytes[pos];
        std::size_t n = 0;
        while (n < 8 && (lead & (0x80u >> n)) != 0) ++n;
        if (n == 0) {
            ++pos;
            continue;
        }
        if (n < 3 || n > length - pos) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if (bytes[pos + k] < 0x80 || bytes[pos + k] > 0xBF) return false;
        }
        pos += n;
    }
    return true;
}

bool plain_gbk_scan(const std::uint8_t* bytes, std::size_t length) {
    std::size_t pos = 0;
    while (pos < length) {
        if (bytes[pos] < 0x80) {
            ++pos;
            continue;
        }
        if (bytes[pos] == 0x80 || bytes[pos] == 0xFF || pos + 1 >= length) return false;
        const std::uint8_t trail = bytes[pos + 1];
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
        pos += 2;
    }
    return true;
}

int plain_coding(const std::uint8_t* bytes, std::size_t length) {
    if (plain_utf8_scan(bytes, length)) return coding_conv_ns::CODING_UTF8;
    return plain_gbk_scan(bytes, length) ? coding_conv_ns::CODING_GBK
                                         : coding_conv_ns::CODING_OTHER;
}

// The sniffer on the whole text and on prefixes of it, each in a copy of exactly
// the bytes counted, against the plain scans.
void sniff_exact(const std::uint8_t* data, std::size_t size) {
    for (const std::size_t length : {size, size - size / 3, size / 2, size > 0 ? size - 1 : 0}) {
        const auto text = fuzz_support::exact_copy(reinterpret_cast<const char*>(data), length);
        const int counted = static_cast<int>(length);
        check(coding_conv_ns::isUtf8(text.get(), counted) == plain_utf8_scan(data, length),
              "isUtf8 agrees with the plain scan");
        check(coding_conv_ns::isGBK(text.get(), counted) == plain_gbk_scan(data, length),
              "isGBK agrees with the plain scan");
        check(coding_conv_ns::GetCoding(text.get(), counted) == plain_coding(data, length),
              "GetCoding agrees with the plain scans");
        for (const coding_conv_ns::ScanPath& path : coding_conv_ns::kScanPaths) {
            if (!path.supported()) continue;
            check(coding_conv_ns::isUtf8_on(path, text.get(), counted) ==
                      plain_utf8_scan(data, length),
                  "isUtf8 on every path agrees with the plain scan");
            check(
                coding_conv_ns::isGBK_on(path, text.get(), counted) == plain_gbk_scan(data, length),
                "isGBK on every path agrees with the plain scan");
            check(coding_conv_ns::GetCoding_on(path, text.get(), counted) ==
                      plain_coding(data, length),
                  "GetCoding on every path agrees with the plain scans");
        }
    }
}

std::string one_call_to_utf8(const std::string& text) {
    return boost::locale::conv::to_utf<char>(text.data(), text.data() + text.size(), "GBK",
                                             boost::locale::conv::skip);
}

std::string one_call_to_gbk(const std::string& text) {
    return boost::locale::conv::from_utf<char>(text.data(), text.data() + text.size(), "GBK",
                                               boost::locale::conv::skip);
}

// All the bytes, NULs included, in pieces of a window from 1 to 64 bytes, so that
// short inputs meet many cuts; and at the library's own window.
void pieces(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto exact = fuzz_support::exact_copy(text.data(), size);
    const std::size_t window = size > 0 ? 1 + data[0] % 64 : 1;
    const std::string to_utf8 = one_call_to_utf8(text);
    const std::string to_gbk = one_call_to_gbk(text);
    for (const std::size_t each : {window, coding_conv_ns::kConversionPiece}) {
        check(coding_conv_ns::convert_gbk_in_pieces(exact.get(), size, each, "GBK") == to_utf8,
              "GBK to UTF-8 in pieces gives what one call gives");
        check(coding_conv_ns::convert_utf8_in_pieces(exact.get(), size, each, "GBK") == to_gbk,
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
        check(to_utf8 == one_call_to_utf8(text), "GBK2UTF8 gives what one call gives");
        // iconv writes well-formed UTF-8 only; what it could not convert is left out.
        check(fuzz_support::is_well_formed_utf8(to_utf8), "GBK2UTF8 gives well-formed UTF-8");
        check(to_utf8.find('\0') == std::string::npos, "GBK2UTF8 adds no NUL");
    }
    check(coding_conv_ns::check_str_to_default(c_text.get()) == to_utf8,
          "file names are made ready as GBK2UTF8 converts");

    const std::string to_gbk = UTF8_2_GBK(c_text.get());
    if (utf8) {
        // Every non-ASCII character the scan lets through has three or more bytes,
        // and none takes more than two in GBK.
        check(to_gbk == one_call_to_gbk(text), "UTF8_2_GBK gives what one call gives");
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
