// The sniffer's byte scans, the loop that lets the block scans of the chosen level
// skip what they can, and the choice of those block scans.
#include "charset_scan.h"

#include <cstdint>
#include <cstring>

#include "charset_scan_kernels.h"

namespace charset_scan {
namespace {

// One character of the UTF-8 scan at pos, a character boundary: moves pos past it,
// or returns false where the scan fails. Deliberately loose: sequences need three
// or more leading one-bits (two-byte forms are refused, so GBK pairs such as C3 A9
// stay GBK), and only the presence of continuation bytes is checked, never the
// value.
inline bool utf8_step(const unsigned char* bytes, int length, int& pos) {
    const unsigned char lead = bytes[pos];
    if (lead < 0x80) {
        ++pos;
        return true;
    }
    const int n = leading_ones(lead);
    if (n < 3) {
        return false;
    }
    // A sequence cut short by the end of the counted bytes fails before any byte
    // past them is read, whatever follows (for a C string, the NUL).
    if (n > length - pos) {
        return false;
    }
    for (int k = 1; k < n; ++k) {
        if ((bytes[pos + k] & 0xC0u) != 0x80u) {
            return false;
        }
    }
    pos += n;
    return true;
}

// One character of the GBK scan at pos: a byte below 0x80 alone, or a lead
// 0x81-0xFE with a trail 0x40-0xFE other than 0x7F.
inline bool gbk_step(const unsigned char* bytes, int length, int& pos) {
    const unsigned char lead = bytes[pos];
    if (lead < 0x80) {
        ++pos;
        return true;
    }
    if (lead == 0x80 || lead == 0xFF || pos + 1 >= length) {
        return false;
    }
    const unsigned char trail = bytes[pos + 1];
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) {
        return false;
    }
    pos += 2;
    return true;
}

inline bool is_ascii_word(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return (word & 0x8080808080808080u) == 0;
}

// The block scans of one level.
struct ScanPath {
    cpu_level::level level;
    BlockScan utf8_blocks;
    BlockScan gbk_blocks;
    Utf8ShortScan utf8_short;
    GbkShortScan gbk_short;
};

int no_blocks(const unsigned char*, int) { return 0; }
ShortVerdict no_utf8_short(const unsigned char*, int) { return kShortUnknown; }
bool no_gbk_short(const unsigned char*, int) { return false; }

constexpr ScanPath kByteScans = {cpu_level::level::scalar, no_blocks, no_blocks, no_utf8_short,
                                 no_gbk_short};

#if defined(__x86_64__)
constexpr ScanPath kSse2Scans = {cpu_level::level::sse2, sse2_utf8_blocks, sse2_gbk_blocks,
                                 sse2_utf8_short, sse2_gbk_short};
// A short text takes at most four 16-byte parts, so AVX2 gains nothing there.
constexpr ScanPath kAvx2Scans = {cpu_level::level::avx2, avx2_utf8_blocks, avx2_gbk_blocks,
                                 sse2_utf8_short, sse2_gbk_short};
// The GBK blocks take the AVX2 scan (see charset_scan_avx512.cpp).
constexpr ScanPath kAvx512Scans = {cpu_level::level::avx512, avx512_utf8_blocks, avx2_gbk_blocks,
                                   avx512_utf8_short, avx512_gbk_short};
#elif defined(__aarch64__)
constexpr ScanPath kNeonScans = {cpu_level::level::neon, neon_utf8_blocks, neon_gbk_blocks,
                                 neon_utf8_short, neon_gbk_short};
#endif

const ScanPath& path_at(cpu_level::level level) {
    switch (level) {
#if defined(__x86_64__)
        case cpu_level::level::sse2:
        case cpu_level::level::sse4:
            return kSse2Scans;
        case cpu_level::level::avx2:
            return kAvx2Scans;
        case cpu_level::level::avx512:
            return kAvx512Scans;
#elif defined(__aarch64__)
        case cpu_level::level::neon:
            return kNeonScans;
#endif
        default:
            return kByteScans;
    }
}

// The scan loop shared by both charsets: runs of whole blocks where the masks allow,
// eight ASCII bytes at a time in the tail, else one character at a time.
template <class Step>
bool scan(const char* text, int length, BlockScan blocks, Step step) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int pos = 0;
    while (pos < length) {
        if (length - pos >= kScanBlock) {
            const int skip = blocks(bytes + pos, length - pos);
            if (skip > 0) {
                pos += skip;
                continue;
            }
            for (const int block_end = pos + kScanBlock; pos < block_end;) {
                if (!step(bytes, length, pos)) {
                    return false;
                }
            }
            continue;
        }
        if (length - pos >= 8 && is_ascii_word(bytes + pos)) {
            pos += 8;
            continue;
        }
        if (!step(bytes, length, pos)) {
            return false;
        }
    }
    return true;
}

bool utf8_on(const ScanPath& path, const char* text, int length) {
    return scan(text, length, path.utf8_blocks, utf8_step);
}

bool gbk_on(const ScanPath& path, const char* text, int length) {
    return scan(text, length, path.gbk_blocks, gbk_step);
}

// A short text is tried as one padded block first; the byte scan decides the rest.
int short_coding(const ScanPath& path, const char* text, int length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const ShortVerdict utf8 = path.utf8_short(bytes, length);
    if (utf8 == kShortPasses || (utf8 == kShortUnknown && utf8_on(path, text, length))) {
        return kCodingUtf8;
    }
    if (path.gbk_short(bytes, length) || gbk_on(path, text, length)) {
        return kCodingGbk;
    }
    return kCodingOther;
}

int coding_on(const ScanPath& path, const char* text, int length) {
    if (length <= 0) {
        return kCodingUtf8;
    }
    if (length < kScanBlock) {
        return short_coding(path, text, length);
    }
    if (utf8_on(path, text, length)) {
        return kCodingUtf8;
    }
    if (gbk_on(path, text, length)) {
        return kCodingGbk;
    }
    return kCodingOther;
}

// cpu_level's choice, looked up once: a short text costs only a few nanoseconds.
const ScanPath& chosen_path() {
    static const ScanPath& chosen = path_at(cpu_level::chosen_level());
    return chosen;
}

}  // namespace

int leading_ones(unsigned char byte) {
    int count = 0;
    while (count < 8 && (byte & (0x80u >> count)) != 0) {
        ++count;
    }
    return count;
}

bool is_utf8(const char* text, int length) { return utf8_on(chosen_path(), text, length); }
bool is_gbk(const char* text, int length) { return gbk_on(chosen_path(), text, length); }
int coding_of(const char* text, int length) { return coding_on(chosen_path(), text, length); }

bool is_utf8_at(cpu_level::level level, const char* text, int length) {
    return utf8_on(path_at(level), text, length);
}
bool is_gbk_at(cpu_level::level level, const char* text, int length) {
    return gbk_on(path_at(level), text, length);
}
int coding_at(cpu_level::level level, const char* text, int length) {
    return coding_on(path_at(level), text, length);
}

cpu_level::level scan_level(cpu_level::level level) { return path_at(level).level; }

int sniff_length(std::size_t length) {
    constexpr std::size_t kMax = 0x7FFFFFFF;
    return static_cast<int>(length < kMax ? length : kMax);
}

}  // namespace charset_scan
