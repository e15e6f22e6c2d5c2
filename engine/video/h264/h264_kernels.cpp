// The kernel tables, one per processor level, built once.
#include "engine/video/h264/h264_kernels.h"

#include "engine/video/h264/h264_kernel_fillers.h"
#include "engine/video/h264/h264_transform.h"

namespace {

constexpr int kLevelCount = kCpuLevelAvx2 + 1;

struct LevelTables {
    H264KernelTable byLevel[kLevelCount];
};

LevelTables BuildTables() {
    LevelTables t{};
    H264KernelTable& ref = t.byLevel[kCpuLevelReference];
    H264FillIntraKernels(&ref);
    H264FillInterKernels(&ref);
    H264FillDeblockKernels(&ref);
    ref.idctAdd = H264IdctAdd4x4;
    ref.idctDcAdd = H264IdctDcAdd4x4;

    H264KernelTable& sse2 = t.byLevel[kCpuLevelSse2];
    sse2 = ref;
    H264FillFastInterKernels(&sse2);
    H264FillFastTransformKernels(&sse2);
    H264FillFastDeblockKernels(&sse2);

    t.byLevel[kCpuLevelSse41] = sse2;
    H264FillSse41Kernels(&t.byLevel[kCpuLevelSse41]);

    t.byLevel[kCpuLevelAvx2] = t.byLevel[kCpuLevelSse41];
    H264FillAvx2Kernels(&t.byLevel[kCpuLevelAvx2]);
    return t;
}

const LevelTables& Tables() {
    static const LevelTables tables = BuildTables();
    return tables;
}

}  // namespace

const H264KernelTable* H264GetKernelsForLevel(CpuLevel level) {
    return &Tables().byLevel[CpuUsableLevel(level)];
}

const H264KernelTable* H264GetKernels() {
    static const H264KernelTable* const table = H264GetKernelsForLevel(CpuActiveLevel());
    return table;
}

const H264KernelTable* H264GetReferenceKernels() {
    return &Tables().byLevel[kCpuLevelReference];
}
