// ps_data of ISO/IEC 14496-3 (parametric stereo syntax), read from the SBR extended
// data into AacPsState: the header, the envelope borders and the Huffman-coded IID and
// ICC indices of each envelope, as deltas (ps_params.h turns them into values).
#pragma once

#include <cstdint>

#include "engine/audio/aac/aac_bitreader.h"
#include "engine/audio/sbr/ps_state.h"
#include "engine/audio/sbr/sbr_element.h"

// The IID and ICC trees in the form SbrHuffmanDecode walks; [0] time direction, [1]
// frequency direction.
struct AacPsHuffmanTrees {
    SbrHuffmanTree iid_coarse[2];  // values -14..14
    SbrHuffmanTree iid_fine[2];    // values -30..30
    SbrHuffmanTree icc[2];         // values -7..7
};

extern const AacPsHuffmanTrees kAacPsHuffmanTrees;

// Reads one ps_data with `bits_available` bits of the extension left and returns the
// bits it read (it may read more than are available on a damaged payload: the caller
// compares). Reserved IID or ICC modes (bitstream modes 6 and 7) void the frame's data:
// the rest of the available bits is skipped. A null state reads nothing and returns 0.
int32_t AacPsReadData(AacPsState* ps, AacBitReader* r, int32_t bits_available);
