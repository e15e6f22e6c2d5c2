// H.264 Baseline (CAVLC) decoder core: public interface.
//
// Contract:
// - The core allocates nothing. The caller asks for the sizes of four memory blocks
//   (AvcCheckParams / AvcDecGetMemSizes), allocates them zero-filled together with
//   reference frame count + 1 frame buffers, and hands everything to AvcDecInit.
//   AvcDecGetMemBlocks gives the block pointers back for freeing.
// - Input is either an Annex B byte stream (first byte 0) or length-prefixed NAL units
//   described by an avcC-style configuration record.
// - The decoder edits the caller's sample in place while it decodes (it removes
//   emulation-prevention bytes and writes a temporary start code over the three bytes
//   after the data) and restores it before it returns. Sample buffers must therefore
//   allow writes to three bytes past their end.
// - AvcDecFrame decodes one access unit and returns a bit set; 0 means that a picture
//   was decoded and every macroblock of it is clean. The core decodes pictures of the
//   size of the first SPS it activated; a slice whose SPS has another size sets
//   kAvcBitSizeChange and is not decoded. Pictures come out in decoding order
//   with the full coded size (the crop window is reported, never applied).
// - The core decodes pictures of at most kVideoMaxDimension luma samples a side and
//   kAvcMaxFrameMbs macroblocks, with at most as many reference frames as kAvcMaxDpbMbs
//   holds: level 5.1's frame size and decoded picture buffer (ITU-T H.264 Table A-1),
//   beyond which a Baseline stream never goes. AvcParseSps refuses an SPS that asks for
//   more (size refusal 0x800, reference frames 0x400), so AvcParseConfig fails on it.
// - Frame buffers: every Y buffer holds at least width x height + 16 bytes and every
//   chroma buffer width x height / 4 + 16 bytes (maximum width and height).
#pragma once

#include <cstdint>

// One input: the configuration at init, one access unit at decode.
struct AvcDecInput {
    uint32_t length;
    uint8_t* data;
};

// Frame buffer triple (Y, U, V).
struct AvcFrameBuffer {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
};

struct AvcDecConfig {
    AvcDecInput* parameterSets;     // configuration (Annex B or avcC-style record)
    AvcFrameBuffer* frameBuffers;   // reference frame count + 1 entries
    uint32_t maxWidth;              // luma samples, multiple of 16
    uint32_t maxHeight;             // luma samples, multiple of 16
    uint32_t refFrameCount;         // 1 to 16
    uint32_t highestSpsSlot;        // 0 to 31: keeps highestSpsSlot + 1 SPSs
    uint32_t highestPpsSlot;        // 0 to 255: keeps highestPpsSlot + 1 PPSs
};

// Size and pointer of one memory block.
struct AvcMemBlock {
    uint32_t size;
    void* pointer;
};

inline constexpr int kAvcMemBlockCount = 4;

// Level 5.1's MaxFS and MaxDpbMbs, in macroblocks.
inline constexpr uint32_t kAvcMaxFrameMbs = 36864;
inline constexpr uint32_t kAvcMaxDpbMbs = 184320;

// Picture-size record of an SPS, in luma samples.
struct AvcPictureSize {
    int32_t codedWidth;     // pic_width_in_mbs x 16
    int32_t codedHeight;    // pic_height_in_map_units x 16
    int32_t cropLeft;
    int32_t cropTop;
    int32_t cropRight;      // right edge (exclusive)
    int32_t cropBottom;     // bottom edge (exclusive)
};

// Stream information from AvcParseConfig.
struct AvcStreamInfo {
    AvcPictureSize size;
    int32_t profileIdc;     // always recorded as 66
    int32_t levelIdc;       // level 1b recorded as 10
    int32_t numRefFrames;
    int32_t hasSliceGroups; // 1 when a PPS has num_slice_groups_minus1 != 0
};

struct H264Decoder;

struct AvcDecInstance {
    H264Decoder* handle;            // written by AvcDecInit
    int32_t errorMode;              // 0, 1, or 2 and above (see AvcDecFrame)
    int32_t patchPosition;          // >= 0: clear the aligned word at data + position
    AvcDecInput* input;             // the access unit of each AvcDecFrame call
    uint8_t* outY;                  // planes of the picture decoded by the last call
    uint8_t* outU;
    uint8_t* outV;
    const AvcPictureSize* pictureSize;  // active SPS's picture-size record
    uint32_t bytesWalked;           // input bytes the last call walked
};

// AvcDecFrame result bits.
inline constexpr int kAvcResultShortInput = 12;    // input of 4 bytes or fewer
inline constexpr int kAvcBitNoPps = 2;             // slice header error with no active PPS
inline constexpr int kAvcBitError = 4;             // syntax error in a slice or NAL header
inline constexpr int kAvcBitNoPicture = 8;         // no picture, or too few clean macroblocks
inline constexpr int kAvcBitUnclean = 16;          // picture ended with the pending-error flag
inline constexpr int kAvcBitSizeChange = 32;       // a slice refers to an SPS of another picture
                                                   // size than the decoder's (it decodes one size)

// Stream information of the configuration: result of the last SPS (0, 1 or 2) or -1.
int AvcParseConfig(AvcDecInput* config, AvcStreamInfo* info);
// Checks the limits and fills the four block sizes: 4, or 0 when a limit fails.
int AvcCheckParams(const AvcDecConfig* config, AvcMemBlock* blocks);
void AvcDecGetMemSizes(const AvcDecConfig* config, AvcMemBlock* blocks);
// Bit set of parameter-set results, or -1 for a malformed avcC-style record.
int AvcDecInit(AvcDecInstance* instance, AvcMemBlock* blocks, const AvcDecConfig* config);
// Decodes one access unit from instance->input; returns the result bit set.
int AvcDecFrame(AvcDecInstance* instance);
// Writes the four block pointers recorded at init; returns 4.
int AvcDecGetMemBlocks(AvcDecInstance* instance, AvcMemBlock* blocks);
