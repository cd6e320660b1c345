// JSON output of the commonapi tool.
#ifndef COMMONAPI_JSON_H
#define COMMONAPI_JSON_H

#include <string>
#include <string_view>

namespace commonapi {

// text as a JSON string, quotes included: '"', '\' and control characters
// (C0, 0x7F and the C1 controls U+0080 to U+009F) escaped, UTF-8 characters as they are, and every
// byte that is not part of a well-formed UTF-8 character (a GBK file name, say) as U+FFFD, so that
// the output is always valid JSON in UTF-8.
std::string json_string(std::string_view text);

// A name as the members of a JSON object: "field": text, and, when name is not
// UTF-8 (a GBK name, invalid bytes), "field_bytes": its exact bytes as hex digits,
// two a byte ("B3B5D5BE" for GBK 车站), so that the name reads back losslessly.
// For a UTF-8 name the text is the name itself, else `text`, which tells it in
// UTF-8 as far as it can (bytes that are not UTF-8 there become U+FFFD).
std::string json_name(std::string_view field, std::string_view name, std::string_view text);

}  // namespace commonapi

#endif  // COMMONAPI_JSON_H
