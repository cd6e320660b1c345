/* A C caller of the transcoders: UTF-8 to UTF-16 and back, strict, and the
 * well-formedness check. Exits 1 with a message when a result is not the
 * documented one. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "ConvertUTF.h"

int main(void) {
    /* "A" U+4E2D U+1F600 */
    static const uint8_t text[] = {0x41, 0xE4, 0xB8, 0xAD, 0xF0, 0x9F, 0x98, 0x80};
    static const uint16_t wanted[] = {0x0041, 0x4E2D, 0xD83D, 0xDE00};
    uint16_t units[8];
    uint8_t back[16];
    const uint8_t* source = text;
    uint16_t* target = units;
    UtfConvStatus status =
        ConvertUTF8toUTF16(&source, text + sizeof text, &target, units + 8, utfStrict);
    if (status != utfConvOk || target - units != 4 || memcmp(units, wanted, sizeof wanted) != 0) {
        fprintf(stderr, "c_consumer: ConvertUTF8toUTF16 gave status %d\n", (int)status);
        return 1;
    }
    const uint16_t* unit = units;
    uint8_t* byte = back;
    status = ConvertUTF16toUTF8(&unit, units + 4, &byte, back + sizeof back, utfStrict);
    if (status != utfConvOk || byte - back != (long)sizeof text ||
        memcmp(back, text, sizeof text) != 0) {
        fprintf(stderr, "c_consumer: ConvertUTF16toUTF8 gave status %d\n", (int)status);
        return 1;
    }
    static const uint8_t surrogate[] = {0xED, 0xA0, 0x80};
    if (!isLegalUTF8Sequence(text + 1, text + 4) ||
        isLegalUTF8Sequence(surrogate, surrogate + sizeof surrogate)) {
        fprintf(stderr, "c_consumer: isLegalUTF8Sequence misjudges\n");
        return 1;
    }
    printf("c_consumer: the transcoders answer C as documented\n");
    return 0;
}
