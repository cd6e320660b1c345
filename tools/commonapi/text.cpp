// The tool's view of the sniffer, apart from text.h so that the units that only
// print bytes or numbers do not compile the charset headers.
#include "text.h"

#include "coding_conv.h"

namespace commonapi {

int sniff(const std::string& text) {
    return coding_conv_ns::GetCoding(text.c_str(), charset_scan::sniff_length(text.size()));
}

const char* coding_name(int coding) {
    switch (coding) {
        case coding_conv_ns::CODING_GBK:
            return "GBK";
        case coding_conv_ns::CODING_UTF8:
            return "UTF-8";
        default:
            return "OTHER";
    }
}

}  // namespace commonapi
