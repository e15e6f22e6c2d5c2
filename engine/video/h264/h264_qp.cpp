// QP-derived values: the scaling of the residual (clause 8.5.9 with flat scaling
// matrices) and the chroma QP (Table 8-15), recomputed whenever QP changes.
#include "engine/video/h264/h264_cavlc_tables.h"
#include "engine/video/h264/h264_context.h"

void H264SetQp(H264Decoder* dec, int32_t qp) {
    dec->qp = qp;
    const int q6 = qp / 6;
    const int r6 = qp - 6 * q6;
    for (int c = 0; c < 3; ++c) {
        dec->lumaScale[c] = kH264LevelScale[r6][c] << q6;
    }
    dec->lumaDcScale = dec->lumaScale[0];
    int qpi = qp + dec->pps.chromaQpOffset;
    qpi = qpi < 0 ? 0 : (qpi > 51 ? 51 : qpi);
    const int qpc = kH264ChromaQp[qpi];
    dec->chromaQp = qpc;
    const int c6 = qpc / 6;
    const int cr6 = qpc - 6 * c6;
    for (int c = 0; c < 3; ++c) {
        dec->chromaScale[c] = kH264LevelScale[cr6][c] << c6;
    }
    dec->chromaDcScale = dec->chromaScale[0];
}
