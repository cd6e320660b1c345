/* Transcoders between UTF-8, UTF-16 and UTF-32 over caller-owned buffers.
 *
 * Every converter reads [*source, source_end) and writes [*target, target_end),
 * one whole character at a time, and on return leaves *source on the first unit
 * not converted and *target one past the last unit written, so a later call can
 * go on from the moved cursors. Nothing is allocated; the functions are
 * reentrant. Units are in the machine's byte order; no byte-order mark is read
 * or written. */
#ifndef PUBLIC_COMMONAPI_LINUX_CONVERTUTF_H
#define PUBLIC_COMMONAPI_LINUX_CONVERTUTF_H

#include <stdint.h>

#if defined(PUBLIC_COMMONAPI_BUILDING)
#define PCA_C_API __attribute__((visibility("default")))
#else
#define PCA_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    utfConvOk = 0,        /* the whole source was converted; *source == source_end */
    utfSourcePartial = 1, /* the source ends inside a character; *source on its first unit */
    utfTargetFull = 2,    /* the next character does not fit; *source on its first unit */
    utfSourceBad = 3      /* an illegal unit or sequence; *source on it when it stopped
                             the call, at source_end when a UTF-32 value above 0x10FFFF
                             was passed over */
} UtfConvStatus;

typedef int UtfConvMode; /* 0 is strict, any other value lenient */
enum { utfStrict = 0, utfLenient = 1 };

PCA_C_API UtfConvStatus ConvertUTF32toUTF16(const uint32_t** source, const uint32_t* source_end,
                                            uint16_t** target, uint16_t* target_end,
                                            UtfConvMode mode);
PCA_C_API UtfConvStatus ConvertUTF16toUTF32(const uint16_t** source, const uint16_t* source_end,
                                            uint32_t** target, uint32_t* target_end,
                                            UtfConvMode mode);
PCA_C_API UtfConvStatus ConvertUTF16toUTF8(const uint16_t** source, const uint16_t* source_end,
                                           uint8_t** target, uint8_t* target_end,
                                           UtfConvMode mode);
PCA_C_API UtfConvStatus ConvertUTF8toUTF16(const uint8_t** source, const uint8_t* source_end,
                                           uint16_t** target, uint16_t* target_end,
                                           UtfConvMode mode);
PCA_C_API UtfConvStatus ConvertUTF32toUTF8(const uint32_t** source, const uint32_t* source_end,
                                           uint8_t** target, uint8_t* target_end,
                                           UtfConvMode mode);
PCA_C_API UtfConvStatus ConvertUTF8toUTF32(const uint8_t** source, const uint8_t* source_end,
                                           uint32_t** target, uint32_t* target_end,
                                           UtfConvMode mode);

/* Returns 1 when the UTF-8 sequence opened by *source lies wholly before
 * source_end and is well formed, else 0 (an empty range included). */
PCA_C_API unsigned char isLegalUTF8Sequence(const uint8_t* source, const uint8_t* source_end);

#ifdef __cplusplus
}
#endif

#endif /* PUBLIC_COMMONAPI_LINUX_CONVERTUTF_H */
