// The ASF reader's content-encryption record, handed to the engine with the media
// description of a protected file.
#pragma once

#include <cstdint>

// The ASF reader's content-encryption record: five (data block, length) pairs.
struct AsfEncryptionInfo {
    struct Part {
        uint8_t* data;
        uint32_t length;
    } parts[5];
};
// Sum of the five lengths plus 20.
uint32_t AsfEncryptionInfoSize(const AsfEncryptionInfo* info);
// Frees the five data blocks (not the record); null is ignored.
void AsfEncryptionInfoFree(AsfEncryptionInfo* info);
