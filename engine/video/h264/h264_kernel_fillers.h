// Fillers of the kernel tables: each kernel file installs its plain reference kernels,
// and the files with faster versions replace entries of the decoder's table.
#pragma once

#include "engine/video/h264/h264_kernels.h"

void H264FillIntraKernels(H264KernelTable* table);
void H264FillInterKernels(H264KernelTable* table);
void H264FillDeblockKernels(H264KernelTable* table);

void H264FillFastInterKernels(H264KernelTable* table);
void H264FillFastTransformKernels(H264KernelTable* table);
void H264FillFastDeblockKernels(H264KernelTable* table);
