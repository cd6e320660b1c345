// The scalar level (the frame alone, one character at a time) and the choice of
// each level's converters.

#include "transcode_level.h"

namespace transcode_paths {

const converters& scalar_converters() {
    // Built at compile time, so the reference returned needs no first-call setup and stays valid
    // for the whole run.
    static constexpr converters table = transcode_level::table_of<utf_frame::no_blocks>();
    return table;
}

const converters& converters_of(cpu_level::level wanted) {
    switch (wanted) {
#if defined(__x86_64__)
        case cpu_level::level::sse2:
            return sse2_converters();
        case cpu_level::level::sse4:
            return sse4_converters();
        case cpu_level::level::avx2:
            return avx2_converters();
        case cpu_level::level::avx512:
            return avx512_converters();
#elif defined(__aarch64__)
        case cpu_level::level::neon:
            return neon_converters();
#endif
        // Takes every value without a case above, those the preprocessor left out included, so a
        // caller gets a callable table whatever it asks for.
        default:
            return scalar_converters();
    }
}

const converters& chosen_converters() {
    // The level is looked up on the first call alone; later calls return the same table, and the
    // language makes that first initialization safe across threads.
    static const converters& chosen = converters_of(cpu_level::chosen_level());
    return chosen;
}

unsigned char is_legal_utf8_sequence(const uint8_t* source, const uint8_t* source_end) {
    return utf_frame::is_legal_sequence(source, source_end);
}

}  // namespace transcode_paths
