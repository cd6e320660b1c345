// What each level's unit (transcode_<level>.cpp) builds its table of converters
// from: the frame over the fast paths of the level's six directions.
//
// Internal linkage, like the frame (utf_frame.h): each unit instantiates it with
// its own instructions.
#ifndef PUBLIC_COMMONAPI_LINUX_TRANSCODE_LEVEL_H
#define PUBLIC_COMMONAPI_LINUX_TRANSCODE_LEVEL_H

#include "transcode_paths.h"
#include "utf_frame.h"

namespace transcode_level {
namespace {

// The six converters of the frame over FastPath, whose run() overloads convert
// what they can of each direction before the frame goes on.
template <class FastPath>
constexpr transcode_paths::converters table_of() {
    using level = utf_frame::frame_converters<FastPath>;
    return {level::utf32_to_utf16, level::utf16_to_utf32, level::utf16_to_utf8,
            level::utf8_to_utf16,  level::utf32_to_utf8,  level::utf8_to_utf32};
}

}  // namespace
}  // namespace transcode_level

#endif  // PUBLIC_COMMONAPI_LINUX_TRANSCODE_LEVEL_H
