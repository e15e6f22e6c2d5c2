// MCU writers of the JPEG decoder and the kernel tables. Each writer places the blocks
// of one MCU (in the layout's block order: Y blocks left to right, top to bottom, then
// Cb, then Cr) into the planar output area.
#include "engine/video/jpeg/jpeg_kernels.h"

#include <cstddef>

#include "engine/video/jpeg/jpeg_kernel_fillers.h"

void JpegPutBlock(const int16_t* block, uint8_t* dst, uint32_t stride) {
    for (int r = 0; r < 8; r++, dst += stride)
        for (int c = 0; c < 8; c++)
            dst[c] = static_cast<uint8_t>(block[8 * r + c]);
}

namespace {

inline uint8_t* At(uint8_t* plane, uint32_t stride, uint32_t x, uint32_t y) {
    return plane + static_cast<size_t>(y) * stride + x;
}

template <JpegPutBlockKernel Put>
void JpegPutMcuGray(const int16_t* mcu, uint8_t* out, uint32_t col, uint32_t row, uint32_t wa, uint32_t) {
    Put(mcu, At(out, wa, 8 * col, 8 * row), wa);
}

template <JpegPutBlockKernel Put>
void JpegPutMcu420(const int16_t* mcu, uint8_t* out, uint32_t col, uint32_t row, uint32_t wa, uint32_t ha) {
    const size_t luma = static_cast<size_t>(wa) * ha;
    Put(mcu, At(out, wa, 16 * col, 16 * row), wa);
    Put(mcu + 64, At(out, wa, 16 * col + 8, 16 * row), wa);
    Put(mcu + 128, At(out, wa, 16 * col, 16 * row + 8), wa);
    Put(mcu + 192, At(out, wa, 16 * col + 8, 16 * row + 8), wa);
    Put(mcu + 256, At(out + luma, wa / 2, 8 * col, 8 * row), wa / 2);
    Put(mcu + 320, At(out + luma + luma / 4, wa / 2, 8 * col, 8 * row), wa / 2);
}

template <JpegPutBlockKernel Put>
void JpegPutMcu422(const int16_t* mcu, uint8_t* out, uint32_t col, uint32_t row, uint32_t wa, uint32_t ha) {
    const size_t luma = static_cast<size_t>(wa) * ha;
    Put(mcu, At(out, wa, 16 * col, 8 * row), wa);
    Put(mcu + 64, At(out, wa, 16 * col + 8, 8 * row), wa);
    Put(mcu + 128, At(out + luma, wa / 2, 8 * col, 8 * row), wa / 2);
    Put(mcu + 192, At(out + luma + luma / 2, wa / 2, 8 * col, 8 * row), wa / 2);
}

template <JpegPutBlockKernel Put>
void JpegPutMcu444(const int16_t* mcu, uint8_t* out, uint32_t col, uint32_t row, uint32_t wa, uint32_t ha) {
    const size_t luma = static_cast<size_t>(wa) * ha;
    Put(mcu, At(out, wa, 8 * col, 8 * row), wa);
    Put(mcu + 64, At(out + luma, wa, 8 * col, 8 * row), wa);
    Put(mcu + 128, At(out + 2 * luma, wa, 8 * col, 8 * row), wa);
}

template <JpegPutBlockKernel Put>
void JpegPutMcu440(const int16_t* mcu, uint8_t* out, uint32_t col, uint32_t row, uint32_t wa, uint32_t ha) {
    const size_t luma = static_cast<size_t>(wa) * ha;
    Put(mcu, At(out, wa, 8 * col, 16 * row), wa);
    Put(mcu + 64, At(out, wa, 8 * col, 16 * row + 8), wa);
    Put(mcu + 128, At(out + luma, wa, 8 * col, 8 * row), wa);
    Put(mcu + 192, At(out + luma + luma / 2, wa, 8 * col, 8 * row), wa);
}

// Any sampling: each component's h x v blocks at (col * 8h + 8bx, row * 8v + 8by) of
// its plane, whose size is the luma plane's times the component's factors over luma's.
template <JpegPutBlockKernel Put, uint32_t HL, uint32_t VL, uint32_t HC, uint32_t VC>
void JpegPutMcuSampled(const int16_t* mcu, uint8_t* out, uint32_t col, uint32_t row, uint32_t wa, uint32_t ha) {
    const uint32_t cw = wa * HC / HL;
    const size_t chroma = static_cast<size_t>(cw) * (ha * VC / VL);
    for (uint32_t by = 0; by < VL; by++)
        for (uint32_t bx = 0; bx < HL; bx++, mcu += 64)
            Put(mcu, At(out, wa, col * 8 * HL + 8 * bx, row * 8 * VL + 8 * by), wa);
    uint8_t* plane = out + static_cast<size_t>(wa) * ha;
    for (int c = 0; c < 2; c++, plane += chroma)
        for (uint32_t by = 0; by < VC; by++)
            for (uint32_t bx = 0; bx < HC; bx++, mcu += 64)
                Put(mcu, At(plane, cw, col * 8 * HC + 8 * bx, row * 8 * VC + 8 * by), cw);
}

template <JpegPutBlockKernel Put>
void FillWriters(JpegKernelTable* t) {
    t->put_mcu_doubled[0] = JpegPutMcuSampled<Put, 1, 2, 1, 2>;
    t->put_mcu_doubled[1] = JpegPutMcuSampled<Put, 2, 2, 1, 2>;
    t->put_mcu_doubled[2] = JpegPutMcuSampled<Put, 2, 1, 2, 1>;
    t->put_mcu_doubled[3] = JpegPutMcuSampled<Put, 2, 2, 2, 1>;
    t->put_mcu_doubled[4] = JpegPutMcuSampled<Put, 2, 2, 2, 2>;
    t->put_block = Put;
    t->put_mcu[0] = JpegPutMcuGray<Put>;
    t->put_mcu[1] = JpegPutMcu420<Put>;
    t->put_mcu[2] = JpegPutMcu422<Put>;
    t->put_mcu[3] = JpegPutMcu444<Put>;
    t->put_mcu[4] = JpegPutMcu440<Put>;
}

JpegKernelTable MakeReference() {
    JpegKernelTable t{};
    t.idct = JpegIdct8x8;
    FillWriters<JpegPutBlock>(&t);
    return t;
}

constexpr int kLevelCount = kCpuLevelAvx2 + 1;

struct LevelTables {
    JpegKernelTable byLevel[kLevelCount];
};

LevelTables MakeTables() {
    LevelTables t{};
    t.byLevel[kCpuLevelReference] = MakeReference();
    JpegKernelTable& sse2 = t.byLevel[kCpuLevelSse2];
    sse2 = t.byLevel[kCpuLevelReference];
#if defined(JPEG_HAVE_SSE2)
    sse2.idct = JpegIdct8x8Sse2;
    FillWriters<JpegPutBlockSse2>(&sse2);
#endif
    // No SSE4.1 or AVX2 kernels yet: those levels run the SSE2 ones.
    t.byLevel[kCpuLevelSse41] = sse2;
    t.byLevel[kCpuLevelAvx2] = sse2;
    return t;
}

const LevelTables& Tables() {
    static const LevelTables tables = MakeTables();
    return tables;
}

}  // namespace

int JpegDoubledIndex(uint32_t hl, uint32_t vl, uint32_t hc, uint32_t vc) {
    struct Set {
        uint32_t hl, vl, hc, vc;
    };
    static constexpr Set kSets[5] = {{1, 2, 1, 2}, {2, 2, 1, 2}, {2, 1, 2, 1}, {2, 2, 2, 1}, {2, 2, 2, 2}};
    for (int i = 0; i < 5; i++)
        if (kSets[i].hl == hl && kSets[i].vl == vl && kSets[i].hc == hc && kSets[i].vc == vc)
            return i;
    return -1;
}

const JpegKernelTable* JpegGetReferenceKernels() {
    return &Tables().byLevel[kCpuLevelReference];
}

const JpegKernelTable* JpegGetKernelsForLevel(CpuLevel level) {
    return &Tables().byLevel[CpuUsableLevel(level)];
}

const JpegKernelTable* JpegGetKernels() {
    static const JpegKernelTable* const table = JpegGetKernelsForLevel(CpuActiveLevel());
    return table;
}
