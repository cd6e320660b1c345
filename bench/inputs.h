// Deterministic inputs of the benchmark suite, built once on first use.
#ifndef PCA_BENCH_INPUTS_H
#define PCA_BENCH_INPUTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace pca_bench {

constexpr std::size_t kLongText = std::size_t{1} << 20;  // the 1 MiB texts

const std::string& ascii_text();         // printable ASCII in lines
const std::string& chinese_utf8_text();  // Chinese characters and punctuation, UTF-8
const std::string& mixed_utf8_text();    // 80 % ASCII, 20 % Chinese characters, UTF-8
// Chinese prose with ASCII tokens (train numbers, times) about every 30 characters
// and line feeds, UTF-8.
const std::string& chinese_tokens_utf8_text();
// Interface text: Chinese phrases between format specifiers, option names and
// paths, about half its characters Chinese, UTF-8.
const std::string& interface_utf8_text();
// Chinese prose with a character of CJK Extension B (four bytes in UTF-8, a
// surrogate pair in UTF-16) about every 40 characters, UTF-8.
const std::string& supplementary_utf8_text();
const std::string& gbk_prose_text();  // Chinese prose in GBK: double-byte codes only
const std::string& gbk_log_text();    // log lines in GBK: Chinese, digits, blanks
const std::string& utf8_log_text();   // the same log lines in UTF-8

// Texts of 20 to 60 bytes, file names and log lines, in GBK and the same in UTF-8.
const std::vector<std::string>& short_gbk_texts();
const std::vector<std::string>& short_utf8_texts();

// glibc iconv over the whole text with an ample output buffer, skipping one input
// byte wherever the converter refuses one, as Boost.Locale's skip method does.
std::string iconv_convert(const std::string& text, const char* from, const char* to);

}  // namespace pca_bench

#endif  // PCA_BENCH_INPUTS_H
