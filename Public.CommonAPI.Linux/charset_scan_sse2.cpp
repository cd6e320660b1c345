// The sniffer's block scans with the x86-64 baseline, SSE2: a block is four 16-byte
// registers.
#include <emmintrin.h>

#include <cstdint>

#include "charset_blocks.h"
#include "simd_sse2.h"

namespace charset_scan {
namespace {

// The sse2 vocabulary with its masks taken as the instruction gives them: pmovmskb
// already clears all but the low 16 bits, and a cast to 16 bits costs one more
// instruction per mask, a tenth of the time of a short text's sniff.
struct sse2_masks : simd::sse2 {
    static PCA_ALWAYS_INLINE std::uint64_t movemask8(reg value) {
        return static_cast<unsigned>(_mm_movemask_epi8(value));
    }
};

}  // namespace

int sse2_utf8_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, utf8_classes<sse2_masks>, skip_ascii<sse2_masks>,
                      utf8_next_two_blocks, utf8_next_block, utf8_resume);
}

int sse2_gbk_blocks(const unsigned char* bytes, int length) {
    return run_blocks(bytes, length, gbk_classes<sse2_masks>, skip_ascii<sse2_masks>,
                      gbk_next_two_blocks, gbk_next_block, gbk_resume);
}

ShortVerdict sse2_utf8_short(const unsigned char* bytes, int length) {
    return utf8_whole_block(
        short_classes<sse2_masks, Utf8Classes>(bytes, length, utf8_part<sse2_masks>));
}

bool sse2_gbk_short(const unsigned char* bytes, int length) {
    return gbk_whole_block(
        short_classes<sse2_masks, GbkClasses>(bytes, length, gbk_part<sse2_masks>));
}

}  // namespace charset_scan
