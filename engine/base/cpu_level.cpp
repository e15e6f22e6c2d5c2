// Processor level detection and the RIRUVUZI_CPU_LEVEL cap.
#include "engine/base/cpu_level.h"

#include <cstdlib>
#include <cstring>

namespace {

CpuLevel Detect() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // AVX2 also needs the operating system to save the YMM state; the compiler's check
    // covers both the CPUID bit and XGETBV.
    if (__builtin_cpu_supports("avx2"))
        return kCpuLevelAvx2;
    if (__builtin_cpu_supports("sse4.1"))
        return kCpuLevelSse41;
    if (__builtin_cpu_supports("sse2"))
        return kCpuLevelSse2;
#endif
    return kCpuLevelReference;
}

}  // namespace

bool CpuLevelParse(const char* text, CpuLevel* level) {
    if (!text)
        return false;
    static const struct {
        const char* name;
        CpuLevel level;
    } kNames[] = {
        {"reference", kCpuLevelReference}, {"c", kCpuLevelReference}, {"sse2", kCpuLevelSse2},
        {"sse41", kCpuLevelSse41},         {"sse4.1", kCpuLevelSse41}, {"avx2", kCpuLevelAvx2},
    };
    for (const auto& n : kNames) {
        if (std::strcmp(text, n.name) == 0) {
            *level = n.level;
            return true;
        }
    }
    return false;
}

const char* CpuLevelName(CpuLevel level) {
    switch (level) {
    case kCpuLevelReference: return "reference";
    case kCpuLevelSse2: return "sse2";
    case kCpuLevelSse41: return "sse41";
    case kCpuLevelAvx2: return "avx2";
    }
    return "reference";
}

CpuLevel CpuDetectedLevel() {
    static const CpuLevel detected = Detect();
    return detected;
}

CpuLevel CpuUsableLevel(CpuLevel requested) {
    const CpuLevel top = CpuDetectedLevel();
    if (requested > top)
        return top;
    return requested < kCpuLevelReference ? kCpuLevelReference : requested;
}

CpuLevel CpuActiveLevel() {
    static const CpuLevel active = [] {
        CpuLevel level = CpuDetectedLevel();
        CpuLevel wanted;
        if (CpuLevelParse(std::getenv("RIRUVUZI_CPU_LEVEL"), &wanted) && wanted < level)
            level = wanted;
        return level;
    }();
    return active;
}
