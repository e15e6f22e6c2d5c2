// The ASF content-encryption record (asf_encryption.h).
#include "engine/readers/asf/asf_encryption.h"

#include "engine/base/mem.h"

uint32_t AsfEncryptionInfoSize(const AsfEncryptionInfo* info) {
    uint32_t size = 20;
    for (const auto& part : info->parts)
        size += part.length;
    return size;
}

void AsfEncryptionInfoFree(AsfEncryptionInfo* info) {
    if (!info)
        return;
    for (auto& part : info->parts) {
        MemFree(part.data);
        part.data = nullptr;
        part.length = 0;
    }
}
