// Fillers of the kernel table: each kernel file installs its plain C++ kernels.
#pragma once

#include "engine/video/h264/h264_kernels.h"

void H264FillIntraKernels(H264KernelTable* table);
void H264FillInterKernels(H264KernelTable* table);
