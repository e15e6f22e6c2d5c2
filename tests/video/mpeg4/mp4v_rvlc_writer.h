// A test stream writer for MPEG-4 Part 2 error-resilient video: data-partitioned I-, P-
// and S-VOPs (GMC) whose texture is coded with reversible VLCs (or the ordinary VLCs),
// cut into video packets, made from coefficients the writer chooses itself (no encoder
// can write these streams). Next to the stream it computes the pictures a decoder must
// show: it follows the decoding rules (DC and AC prediction, H.263 dequantisation, vector
// prediction, half-sample motion compensation) with the decoder's plain inverse DCT. It
// does not model the warp: pictures end at the first S-VOP, and a reference decoder's
// output is what S-VOPs are checked against.
//
// Every codeword of the reversible-VLC table is spent in intra blocks and in inter blocks
// before events are drawn at random, and some events take the escape. The writer records
// where each packet's partitions lie so that tests can damage one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mp4vtest {

struct RvlcWriterOptions {
    int mbw = 5;                    // picture size in macroblocks
    int mbh = 3;
    const char* vopTypes = "IPPIPP";  // one VOP per letter, I, P or S (needs spritePoints)
    int mbsPerPacket = 4;
    int intraDcVlcThr = -1;         // every VOP's intra_dc_vlc_thr; -1: 0 and 7 in turn
    uint32_t seed = 1;
    bool reversibleVlc = true;
    // GMC (sprite_enable 2, an Advanced Simple VOL) with 0 to 3 warping points; -1: none.
    int spritePoints = -1;
    int spriteAccuracy = 1;
    // In S-VOPs: the share (percent) of warp packets, whose coded inter macroblocks set
    // mcsel (the others send vectors).
    int mcselPercent = 50;
};

struct RvlcPacket {
    int firstMb = 0;
    int mbCount = 0;
    size_t markerBit = 0;           // stream bit position of the DC or motion marker
    size_t textureBit = 0;          // stream bit position of the texture partition
    int firstTextureMb = -1;        // first macroblock with bits in the texture partition
};

struct RvlcPlanes {
    std::vector<uint8_t> y;         // width x height
    std::vector<uint8_t> u;         // (width / 2) x (height / 2)
    std::vector<uint8_t> v;
};

struct RvlcStream {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;                 // VOL, then the VOPs
    int vops = 0;
    std::vector<RvlcPlanes> pictures;           // one per VOP before the first S-VOP, in stream order
    std::vector<std::vector<RvlcPacket>> packets;   // per VOP
    // Uses of each codeword (rows in the order of RvlcCodewords()) in intra and inter blocks.
    std::vector<int> intraUses;
    std::vector<int> interUses;
    int escapes = 0;
    int lastEscapes = 0;            // escapes that end a block
    int intraMbsInPVops = 0;
    int skippedMbs = 0;
    int halfSampleVectors = 0;
    int gmcNotCodedMbs = 0;         // S-VOPs: not-coded macroblocks (warped)
    int mcselMbs = 0;               // S-VOPs: coded macroblocks with mcsel
    int vectorMbsInSVops = 0;       // S-VOPs: coded inter macroblocks with a vector
};

// The codewords of the reversible-VLC table as the decoder's tables hold them: value and
// length (without the sign bit) and the packed events (run | last << 6 | level << 7),
// [0] inter, [1] intra.
struct RvlcCodeword {
    int value;
    int length;
    int event[2];
};
const std::vector<RvlcCodeword>& RvlcCodewords();

RvlcStream WriteRvlcStream(const RvlcWriterOptions& options);

}  // namespace mp4vtest
