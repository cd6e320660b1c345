// Plain references of the string tools, shared by the tests and the fuzz targets.
#ifndef PCA_TESTS_REFERENCE_STRINGS_H
#define PCA_TESTS_REFERENCE_STRINGS_H

#include <cstddef>
#include <string>
#include <vector>

namespace reference_strings {

// The scan spelt out position by position, as slow and plain as it can be, to check
// the shortcuts of the library's scan on every small text.
inline std::vector<std::string> find_position_by_position(const std::string& text,
                                                          const std::string& start_marker,
                                                          const std::string& end_marker) {
    std::vector<std::string> pieces;
    if (text.empty() || end_marker.empty()) {
        return pieces;
    }
    std::size_t start = std::string::npos;
    std::size_t scan = 0;
    while (scan < text.size()) {
        const std::size_t found_start = text.find(start_marker, scan);
        const std::size_t found_end = text.find(end_marker, scan);
        if (found_start != std::string::npos) {
            start = found_start;
        }
        if (found_end != std::string::npos && start == std::string::npos) {
            scan = found_end + end_marker.size();
        } else if (found_end != std::string::npos && start < found_end) {
            const std::size_t begin = start + start_marker.size();
            pieces.push_back(begin <= found_end ? text.substr(begin, found_end - begin)
                                                : text.substr(begin));
            scan = found_end + end_marker.size();
        } else {
            ++scan;
        }
    }
    return pieces;
}

}  // namespace reference_strings

#endif  // PCA_TESTS_REFERENCE_STRINGS_H
