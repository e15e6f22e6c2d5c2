// Fillers of the kernel tables: each kernel file installs its plain reference kernels,
// and the files with faster versions replace entries of a level's table. The SSE2
// fillers are portable (plain C++ where SSE2 is missing); the SSE4.1 and AVX2 fillers live
// in files compiled for those instruction sets and install nothing where the compiler
// cannot target them.
#pragma once

#include "engine/video/h264/h264_kernels.h"

void H264FillIntraKernels(H264KernelTable* table);
void H264FillInterKernels(H264KernelTable* table);
void H264FillDeblockKernels(H264KernelTable* table);

void H264FillFastInterKernels(H264KernelTable* table);
void H264FillFastTransformKernels(H264KernelTable* table);
void H264FillFastDeblockKernels(H264KernelTable* table);

void H264FillSse41Kernels(H264KernelTable* table);
void H264FillAvx2Kernels(H264KernelTable* table);
