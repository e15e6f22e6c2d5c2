// Start-code searches (start_codes.h).
#include "engine/readers/parse/start_codes.h"

int FindStartCode(const uint8_t** bytes, size_t* length, uint32_t* code) {
    const uint8_t* p = *bytes;
    size_t left = *length;
    while (left >= 5) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
            *bytes = p;
            *length = left;
            *code = 0x100u | p[3];
            return 1;
        }
        p++;
        left--;
    }
    *bytes = p;
    *length = left;
    return 0;
}

int FindCode32(const uint8_t** bytes, size_t* length, uint32_t code) {
    const uint8_t* p = *bytes;
    size_t left = *length;
    while (left >= 5) {
        const uint32_t word = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3];
        if (word == code) {
            *bytes = p;
            *length = left;
            return 1;
        }
        p++;
        left--;
    }
    *bytes = p;
    *length = left;
    return 0;
}
