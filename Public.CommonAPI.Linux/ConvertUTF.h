/** \file
 * Transcoders between UTF-8, UTF-16 and UTF-32 over caller-owned buffers.
 *
 * Every converter reads [*source, source_end) and writes [*target, target_end),
 * one whole character at a time, and on return leaves *source on the first unit
 * not converted and *target one past the last unit written, so a later call can
 * go on from the moved cursors. Nothing is allocated; the functions are
 * reentrant. Units are in the machine's byte order; no byte-order mark is read
 * or written. Source and target must not overlap; an end at or before its cursor
 * is an empty source or a target without room. */
#ifndef PUBLIC_COMMONAPI_LINUX_CONVERTUTF_H
#define PUBLIC_COMMONAPI_LINUX_CONVERTUTF_H

#include <stdint.h>

/** Marks an exported transcoder: default visibility while the library is built,
 * nothing for its callers. */
#if defined(PUBLIC_COMMONAPI_BUILDING)
#define PCA_C_API __attribute__((visibility("default")))
#else
#define PCA_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** The result of every converter. */
typedef enum {
    utfConvOk = 0,        /**< the whole source was converted; *source == source_end */
    utfSourcePartial = 1, /**< the source ends inside a character; *source on its first unit */
    utfTargetFull = 2,    /**< the next character does not fit; *source on its first unit */
    utfSourceBad = 3      /**< an illegal unit or sequence; *source on it when it stopped
                               the call, at source_end when a UTF-32 value above 0x10FFFF
                               was passed over */
} UtfConvStatus;

typedef int UtfConvMode; /**< 0 is strict, any other value lenient */
/** The two usual values of UtfConvMode. */
enum {
    utfStrict = 0, /**< stop at an illegal unit with utfSourceBad */
    utfLenient = 1 /**< keep or replace what strict mode refuses, as each converter says */
};

/** UTF-32 to UTF-16, values above 0xFFFF as surrogate pairs. Strict: a surrogate
 * value stops the call with utfSourceBad, a value above 0x10FFFF is dropped and
 * reported at the end; lenient: both are written as U+FFFD. */
PCA_C_API UtfConvStatus ConvertUTF32toUTF16(const uint32_t** source, const uint32_t* source_end,
                                            uint16_t** target, uint16_t* target_end,
                                            UtfConvMode mode);

/** UTF-16 to UTF-32; a high surrogate as the last unit gives utfSourcePartial.
 * A lone surrogate stops the call with utfSourceBad in strict mode and is kept as
 * its own value in lenient mode. */
PCA_C_API UtfConvStatus ConvertUTF16toUTF32(const uint16_t** source, const uint16_t* source_end,
                                            uint32_t** target, uint32_t* target_end,
                                            UtfConvMode mode);

/** UTF-16 to UTF-8, 1 to 4 bytes a character, surrogates as in
 * ConvertUTF16toUTF32 (a lone one kept in lenient mode takes three bytes). */
PCA_C_API UtfConvStatus ConvertUTF16toUTF8(const uint16_t** source, const uint16_t* source_end,
                                           uint8_t** target, uint8_t* target_end,
                                           UtfConvMode mode);

/** Well-formed UTF-8 to UTF-16, values above 0xFFFF as surrogate pairs. In either
 * mode a sequence cut by source_end gives utfSourcePartial and an ill-formed one
 * (overlong, surrogate, above U+10FFFF, five or six bytes) utfSourceBad. */
PCA_C_API UtfConvStatus ConvertUTF8toUTF16(const uint8_t** source, const uint8_t* source_end,
                                           uint16_t** target, uint16_t* target_end,
                                           UtfConvMode mode);

/** UTF-32 to UTF-8. Strict: a surrogate value stops the call with utfSourceBad;
 * lenient: it is written as its own three bytes. A value above 0x10FFFF becomes
 * U+FFFD and is reported as utfSourceBad at the end, in either mode. */
PCA_C_API UtfConvStatus ConvertUTF32toUTF8(const uint32_t** source, const uint32_t* source_end,
                                           uint8_t** target, uint8_t* target_end,
                                           UtfConvMode mode);

/** Well-formed UTF-8 to UTF-32, one unit a character; fails as ConvertUTF8toUTF16. */
PCA_C_API UtfConvStatus ConvertUTF8toUTF32(const uint8_t** source, const uint8_t* source_end,
                                           uint32_t** target, uint32_t* target_end,
                                           UtfConvMode mode);

/** Returns 1 when the UTF-8 sequence opened by *source lies wholly before
 * source_end and is well formed, else 0 (an empty range included). Moves nothing. */
PCA_C_API unsigned char isLegalUTF8Sequence(const uint8_t* source, const uint8_t* source_end);

#ifdef __cplusplus
}
#endif

#endif /* PUBLIC_COMMONAPI_LINUX_CONVERTUTF_H */
