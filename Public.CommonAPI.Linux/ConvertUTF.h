/** \file
 * Transcoders between UTF-8, UTF-16 and UTF-32 over caller-owned buffers.
 *
 * Every converter reads [*source, source_end) and writes [*target, target_end),
 * one whole character at a time, and on return leaves *source on the first unit
 * not converted and *target one past the last unit written, so a later call can
 * go on from the moved cursors. Nothing is allocated; the functions are
 * reentrant. Units are in the machine's byte order; no byte-order mark is read
 * or written. Source and target must not overlap; an end at or before its cursor
 * is an empty source or a target without room.
 *
 * What a resumed loop sees: the two UTF-32 readers report a value above 0x10FFFF
 * (utfSourceBad) only at the end of the call that passed over it, and any later
 * stop of that call returns its own status instead. A call that passed over such
 * a value and then stopped with utfTargetFull has moved *source beyond it, so the
 * call that resumes never reports it again. Source {0x41, 0x110000, 0x42, 0x43},
 * strict ConvertUTF32toUTF16: one call with room for 3 units or more returns
 * utfSourceBad and writes 3 units (41 42 43); with room for 2, then for 8, the
 * calls return utfTargetFull (41 42) and utfConvOk (43), and the dropped value is
 * never told. A caller who must know either runs strict ConvertUTF32toUTF16 over
 * the whole source first (into a target of one unit per source unit, which never
 * fills), or converts in lenient mode and looks for 0xFFFD in the output (EF BF BD
 * for ConvertUTF32toUTF8, which writes it in both modes); 0xFFFD that stood in
 * the source is found as well. */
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

/** The result of every converter. Each status leaves *target one past the last
 * whole character written; no character is ever written in part. Where a status
 * names "the character", *source is on its first unit and none of its units
 * counts as consumed. */
typedef enum {
    /** The whole source was converted: *source == source_end. An empty source
        (source_end at or before *source) returns this at once, cursors unmoved. */
    utfConvOk = 0,
    /** The source ends inside the character: a UTF-16 high surrogate is the last
        unit, or a UTF-8 opening byte announces more bytes than remain (tested before
        legality, so even a byte that never opens a legal sequence gives this). */
    utfSourcePartial = 1,
    /** The character does not fit into the room left; a later call with more room
        goes on from both cursors. */
    utfTargetFull = 2,
    /** The source holds an illegal unit or sequence, and *source is on it. The
        UTF-32 readers pass over values above 0x10FFFF instead of stopping: they
        return this with *source == source_end, unless a later stop returns its own
        status. */
    utfSourceBad = 3
} UtfConvStatus;

typedef int UtfConvMode; /**< 0 is strict, any other value lenient */
/** The two usual values of UtfConvMode. */
enum {
    utfStrict = 0, /**< stop at an illegal unit with utfSourceBad */
    utfLenient = 1 /**< keep or replace what strict mode refuses, as each converter says */
};

/** UTF-32 to UTF-16, values above 0xFFFF as surrogate pairs. Values above
 * 0x10FFFF: strict drops them (utfSourceBad at the end, unless a later stop
 * returns its own status, so a resumed loop may never see it: see above),
 * lenient writes 0xFFFD.
 * Surrogate values: strict stops with utfSourceBad, lenient writes 0xFFFD. */
PCA_C_API UtfConvStatus ConvertUTF32toUTF16(const uint32_t** source, const uint32_t* source_end,
                                            uint16_t** target, uint16_t* target_end,
                                            UtfConvMode mode);

/** UTF-16 to UTF-32; a high surrogate as the last unit gives utfSourcePartial. A
 * lone surrogate: strict stops with utfSourceBad, lenient writes its own value. */
PCA_C_API UtfConvStatus ConvertUTF16toUTF32(const uint16_t** source, const uint16_t* source_end,
                                            uint32_t** target, uint32_t* target_end,
                                            UtfConvMode mode);

/** UTF-16 to UTF-8, 1 to 4 bytes a character. A lone surrogate: strict stops with
 * utfSourceBad, lenient writes the three bytes of its own value (ED A0 80 to
 * ED BF BF). */
PCA_C_API UtfConvStatus ConvertUTF16toUTF8(const uint16_t** source, const uint16_t* source_end,
                                           uint8_t** target, uint8_t* target_end, UtfConvMode mode);

/** UTF-8 to UTF-16, values above 0xFFFF as surrogate pairs. Accepts only
 * well-formed UTF-8 and stops with utfSourceBad at anything else (overlong,
 * surrogate, above U+10FFFF, five or six bytes), in either mode (the mode is not
 * used). */
PCA_C_API UtfConvStatus ConvertUTF8toUTF16(const uint8_t** source, const uint8_t* source_end,
                                           uint16_t** target, uint16_t* target_end,
                                           UtfConvMode mode);

/** UTF-32 to UTF-8. Values above 0x10FFFF: written as EF BF BD and reported as
 * utfSourceBad at the end, in either mode (a later stop replaces that status, as
 * set out above). Surrogate values: strict stops with
 * utfSourceBad, lenient writes the three bytes of the value itself. */
PCA_C_API UtfConvStatus ConvertUTF32toUTF8(const uint32_t** source, const uint32_t* source_end,
                                           uint8_t** target, uint8_t* target_end, UtfConvMode mode);

/** UTF-8 to UTF-32, one unit a character. Accepts only well-formed UTF-8, like
 * ConvertUTF8toUTF16. */
PCA_C_API UtfConvStatus ConvertUTF8toUTF32(const uint8_t** source, const uint8_t* source_end,
                                           uint32_t** target, uint32_t* target_end,
                                           UtfConvMode mode);

/** Returns 1 when the UTF-8 sequence opened by *source lies wholly before
 * source_end and is well formed, else 0 (an empty range included). Moves
 * nothing. */
PCA_C_API unsigned char isLegalUTF8Sequence(const uint8_t* source, const uint8_t* source_end);

#ifdef __cplusplus
}
#endif

#endif /* PUBLIC_COMMONAPI_LINUX_CONVERTUTF_H */
