// GBK to UTF-8 and back in one Boost.Locale call over the whole text, skipping
// what cannot be converted: what the library's conversions in pieces and its
// exported conversions must give, for the tests, the fuzz targets and the
// benchmarks alike. Boost.Locale only; nothing here calls the library.
#ifndef PCA_TESTS_ONE_CALL_CONVERSION_H
#define PCA_TESTS_ONE_CALL_CONVERSION_H

#include <boost/locale/encoding.hpp>
#include <string>

namespace one_call {

inline std::string gbk_to_utf8(const std::string& text) {
    return boost::locale::conv::to_utf<char>(text.data(), text.data() + text.size(), "GBK",
                                             boost::locale::conv::skip);
}

inline std::string utf8_to_gbk(const std::string& text) {
    return boost::locale::conv::from_utf<char>(text.data(), text.data() + text.size(), "GBK",
                                               boost::locale::conv::skip);
}

}  // namespace one_call

#endif  // PCA_TESTS_ONE_CALL_CONVERSION_H
