// SBR element data: sbr_single_channel_element and sbr_channel_pair_element after the
// header flag (ISO/IEC 14496-3 subpart 4 syntax): grid, delta directions, inverse
// filtering, Huffman-coded envelope and noise-floor values, sinusoid flags and the
// extended data, whose ps_data goes to the parametric-stereo parser (ps_bitstream.h).
//
// The parsers read the payload's own copy (sbr_bitstream.h), so reading past a corrupt
// payload's end only gives zero bits; the caller rejects the payload when the reader's
// budget is negative or more than 7 bits are left afterwards.
#pragma once

#include <cstdint>

#include "engine/audio/aac/aac_bitreader.h"
#include "engine/audio/sbr/ps_state.h"
#include "engine/audio/sbr/sbr_decoder.h"
#include "engine/audio/sbr/sbr_frame_data.h"

// A Huffman tree: node n is the pair tree[n]; entry 0 is followed on a 0 bit, entry 1 on
// a 1 bit; a non-negative entry is the next node, a negative one a leaf of value
// entry + 64.
using SbrHuffmanTree = const int8_t (*)[2];

// The ten trees of the envelope and noise-floor values.
struct SbrHuffmanTrees {
    SbrHuffmanTree env_1_5dB[2];      // [0] time direction, [1] frequency direction
    SbrHuffmanTree env_bal_1_5dB[2];
    SbrHuffmanTree env_3_0dB[2];
    SbrHuffmanTree env_bal_3_0dB[2];
    SbrHuffmanTree noise_3_0dB;       // time direction (frequency uses env_3_0dB[1])
    SbrHuffmanTree noise_bal_3_0dB;   // time direction (frequency uses env_bal_3_0dB[1])
};

// The standard's ten trees (sbr_huffman_tables.cpp, written by the table generator).
extern const SbrHuffmanTrees kSbrHuffmanTrees;

// One value; a walk longer than any codeword (a damaged tree) gives 0.
int SbrHuffmanDecode(SbrHuffmanTree tree, AacBitReader* r);

// Returns 1 on success, 0 on a syntax error (the frame is then concealed). A single
// channel element hands its ps_data to the parametric-stereo state `ps` (the element
// mode becomes 4); without one (a second single channel element, the mono downmix) it
// is read past. ps_data that reads beyond its extension sets the error flag and fails.
int SbrReadSingleChannelElement(SbrHeaderData* h, const SbrFreqBandData* fb, const SbrHuffmanTrees* trees,
                                SbrFrameData* fd, AacBitReader* r, AacPsState* ps = nullptr);
int SbrReadChannelPairElement(SbrHeaderData* h, const SbrFreqBandData* fb, const SbrHuffmanTrees* trees,
                              SbrFrameData* fd0, SbrFrameData* fd1, AacBitReader* r);
