// MD5 (RFC 1321) for comparing decoded output with recorded hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rrtest {

class Md5 {
public:
    Md5();
    void Update(const uint8_t* data, size_t length);
    // Hex digest; the object must not be updated afterwards.
    std::string Finish();

private:
    void Block(const uint8_t* block);
    uint32_t state_[4];
    uint64_t length_ = 0;
    uint8_t buffer_[64];
    size_t used_ = 0;
};

}  // namespace rrtest
