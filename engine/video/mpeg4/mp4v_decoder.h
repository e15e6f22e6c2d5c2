// MPEG-4 Part 2 video decoder core (ISO/IEC 14496-2 Simple profile tools) that also
// decodes ITU-T H.263 baseline pictures ("short header" mode).
//
// Contract: the decoder allocates nothing. The caller asks for the number of memory
// blocks (Mp4vDecGetMemBlockCount) and their sizes (Mp4vDecGetMemSizes) for its
// configuration, allocates them (zero-filled or not) together with `uFrmBufferNum`
// picture buffers of W16 x H16 luma and two W16/2 x H16/2 chroma planes for the largest
// size, creates the decoder with Mp4vDecInit, feeds one sample per Mp4vDecFrame call and
// frees the blocks itself when done (Mp4vDecGetMemBlocks hands their pointers back).
// Pictures come out with one picture of delay (the reference decoded before the current
// one) unless the stream descriptor asks for low delay; short-header mode always runs
// without delay. A call with length 0 flushes: it returns the last reference picture.
// Corrupt input never fails a call: it yields no picture or a picture with concealed
// macroblocks (see uIntactPercent and the status map).
// Threads: one decoder is used by one thread at a time; instances share only constant
// tables.
#pragma once

#include <cstdint>

struct Mp4vDecoderContext;

struct Mp4vMemBlock {
    void* pointer;
    uint32_t size;
};

struct Mp4vStreamDesc {
    const uint8_t* pConfigData;     // VOL and user data, or null
    uint32_t uConfigLength;
    int32_t iIsShortHdrMode;        // 0 MPEG-4, 1 H.263, -1 decide from the configuration
    int32_t iPostFilter;            // non-zero: deblock the shown pictures (needs a 4th buffer)
    int32_t iLowDelay;              // non-zero: every picture right after decoding it
};

struct Mp4vFrameBuffer {
    uint8_t* y;     // each pointer is rounded up to 16 before use
    uint8_t* u;
    uint8_t* v;
    uint32_t unused;
};

struct Mp4vDecConfig {
    const Mp4vStreamDesc* pStreamDesc;
    Mp4vFrameBuffer* pFrameBuffers;
    uint32_t uFrmBufferNum;             // at least 3
    uint32_t uMaxDecodableWidth;        // multiples of 16
    uint32_t uMaxDecodableHeight;
    void (*pfnMessage)(const char* text);   // null: silence
};

struct Mp4vInitInfo {
    int32_t* pIsShortHeader;    // receives 1 in short-header mode, else 0 (may be null)
    uint32_t width;             // from the VOL; 0 in short-header mode or without a VOL
    uint32_t height;
};

struct Mp4vFrameIn {
    const uint8_t* data;
    uint32_t length;
    int32_t iFrameComplete;     // the buffer ends at a picture boundary
    int32_t iDamaged;           // the data is known to be damaged: mark the picture
};

struct Mp4vFrameInfo {
    int32_t codingType;     // 0 I, 1 P, 2 B, 3 S; -1 when no picture is returned
    int32_t timeStep;       // 90 kHz ticks since the previously returned picture
};

struct Mp4vFrameOut {
    Mp4vFrameInfo* info;
    uint32_t width;
    uint32_t height;
    uint32_t stride;            // W16
    uint8_t* y;                 // all three null when no picture is returned
    uint8_t* u;
    uint8_t* v;
    uint32_t uIntactPercent;
    const uint8_t* statusMap;   // one byte per macroblock: 255 never decoded, 0 intact, 1 damaged
};

inline constexpr uint32_t kMp4vMemBlockCount = 4;

uint32_t Mp4vDecGetMemBlockCount();
// Fills the four sizes (the pointers are left alone); returns 4. Sizes of 0 when the
// configuration is unusable (null, sizes not multiples of 16, or beyond 4096 x 4096).
uint32_t Mp4vDecGetMemSizes(const Mp4vDecConfig* config, Mp4vMemBlock* blocks);
// The decoder handle, or null (messages through pfnMessage say why).
Mp4vDecoderContext* Mp4vDecInit(Mp4vMemBlock* blocks, const Mp4vDecConfig* config, Mp4vInitInfo* info);
// Decodes (part of) the data; returns the number of bytes consumed.
uint32_t Mp4vDecFrame(Mp4vDecoderContext* ctx, const Mp4vFrameIn* in, Mp4vFrameOut* out);
// Writes the four block pointers into the table; returns 4.
uint32_t Mp4vDecGetMemBlocks(Mp4vDecoderContext* ctx, Mp4vMemBlock* blocks);

// After a seek: the references held no longer precede the pictures that follow, so
// B-VOPs are dropped until two references have been decoded again (the B-VOPs of an
// open GOP right after the I-VOP sought to), and a flush returns nothing.
void Mp4vDecForgetReferences(Mp4vDecoderContext* ctx);

// Test hook: 1 forces the general macroblock path for every stream (the simple path is
// chosen otherwise when the stream allows it). Both give identical pictures.
void Mp4vDecForceGeneralPath(Mp4vDecoderContext* ctx, int on);

// Software division helpers used across the decoder (no native division by a value
// that may be zero): UDiv gives 0xFFFFFFFF for b = 0, SDiv truncates toward zero and
// gives 0 for b = 0.
uint32_t UDiv(uint32_t a, uint32_t b);
int32_t SDiv(int32_t a, int32_t b);
