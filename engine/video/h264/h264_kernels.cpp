// The kernel table, built once.
#include "engine/video/h264/h264_kernels.h"

#include "engine/video/h264/h264_kernel_fillers.h"
#include "engine/video/h264/h264_transform.h"

namespace {

H264KernelTable BuildReferenceKernels() {
    H264KernelTable table{};
    H264FillIntraKernels(&table);
    H264FillInterKernels(&table);
    H264FillDeblockKernels(&table);
    table.idctAdd = H264IdctAdd4x4;
    table.idctDcAdd = H264IdctDcAdd4x4;
    return table;
}

H264KernelTable BuildKernels() {
    H264KernelTable table = BuildReferenceKernels();
    H264FillFastInterKernels(&table);
    H264FillFastTransformKernels(&table);
    H264FillFastDeblockKernels(&table);
    return table;
}

}  // namespace

const H264KernelTable* H264GetKernels() {
    static const H264KernelTable table = BuildKernels();
    return &table;
}

const H264KernelTable* H264GetReferenceKernels() {
    static const H264KernelTable table = BuildReferenceKernels();
    return &table;
}
