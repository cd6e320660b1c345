// Charset sniffing and the GBK/UTF-8 conversions on arbitrary bytes.
//
// Input: the text itself. The sniffer gets an exact-size copy without a NUL; the
// conversions, which take C strings, get the bytes before the first NUL.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "coding_conv.h"
#include "fuzz_support.h"
#include "public_common.h"

namespace {

using fuzz_support::check;

void sniff_exact(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz_support::exact_copy(reinterpret_cast<const char*>(data), size);
    const int length = static_cast<int>(size);
    const int coding = coding_conv_ns::GetCoding(text.get(), length);
    check(coding == coding_conv_ns::CODING_GBK || coding == coding_conv_ns::CODING_UTF8 ||
              coding == coding_conv_ns::CODING_OTHER,
          "GetCoding gives one of the three codes");
    // Any ASCII prefix is UTF-8, however the rest would sniff.
    std::size_t ascii = 0;
    while (ascii < size && data[ascii] < 0x80) ++ascii;
    check(coding_conv_ns::GetCoding(text.get(), static_cast<int>(ascii)) ==
              coding_conv_ns::CODING_UTF8,
          "an ASCII prefix is UTF-8");
}

void convert(const std::string& text) {
    const auto c_text = fuzz_support::exact_c_string(text);
    const int coding = coding_conv_ns::GetCoding(c_text.get(), static_cast<int>(text.size()));
    const bool utf8 = coding == coding_conv_ns::CODING_UTF8;

    const std::string to_utf8 = GBK2UTF8(c_text.get());
    if (utf8) {
        check(to_utf8 == text, "GBK2UTF8 leaves UTF-8 text unchanged");
    } else {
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
        check(to_gbk.size() <= text.size(), "UTF8_2_GBK never lengthens");
        check(to_gbk.find('\0') == std::string::npos, "UTF8_2_GBK adds no NUL");
    } else {
        check(to_gbk == text, "UTF8_2_GBK leaves text that is not UTF-8 unchanged");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sniff_exact(data, size);
    const auto* chars = reinterpret_cast<const char*>(data);
    convert(std::string(chars, strnlen(chars, size)));
    return 0;
}
