// JSON output of the commonapi tool.
#ifndef COMMONAPI_JSON_H
#define COMMONAPI_JSON_H

#include <string>
#include <string_view>

namespace commonapi {

// text as a JSON string, quotes included: '"', '\' and control characters
// escaped, UTF-8 characters as they are, and every byte that is not part of a
// well-formed UTF-8 character (a GBK file name, say) as U+FFFD, so that the
// output is always valid JSON in UTF-8.
std::string json_string(std::string_view text);

}  // namespace commonapi

#endif  // COMMONAPI_JSON_H
