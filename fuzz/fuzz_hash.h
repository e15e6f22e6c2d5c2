// A number taken from the whole input (FNV-1a over its bytes), for the choices a target
// makes besides parsing (a seek time, whether to conceal frames): it moves with every
// mutation, so the fuzzer explores those choices too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

inline uint32_t InputHash(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; i++)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

}  // namespace fuzz
