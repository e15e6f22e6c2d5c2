// The kernel table, built once.
#include "engine/video/h264/h264_kernels.h"

#include "engine/video/h264/h264_intra_pred_kernels.h"

namespace {

H264KernelTable BuildKernels() {
    H264KernelTable table{};
    H264FillIntraKernels(&table);
    H264FillInterKernels(&table);
    return table;
}

}  // namespace

const H264KernelTable* H264GetKernels() {
    static const H264KernelTable table = BuildKernels();
    return &table;
}
