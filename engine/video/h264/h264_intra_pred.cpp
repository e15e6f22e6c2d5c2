// Intra prediction kernels (ITU-T H.264 clause 8.3): Intra_4x4, Intra_16x16 and the
// 8x8 chroma predictions of 4:2:0 pictures. Plain loops over small blocks.
#include "engine/video/h264/h264_kernel_fillers.h"

namespace {

inline uint8_t Clip255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Edge of a 4x4 block as one array: e[0..3] = left samples bottom to top, e[4] the
// top-left sample, e[5..12] the top and top-right samples. P(x, -1) = e[5 + x] and
// P(-1, y) = e[3 - y], so P(-1, -1) = e[4] either way.
struct Edge4 {
    int e[13];
};

// Written out element by element: GCC 12 at -O2 miscompiles the equivalent reversed
// copy loop into this small struct.
inline Edge4 MakeEdge(const uint8_t* top, const uint8_t* left) {
    Edge4 edge;
    edge.e[0] = left[3];
    edge.e[1] = left[2];
    edge.e[2] = left[1];
    edge.e[3] = left[0];
    edge.e[4] = top[-1];
    edge.e[5] = top[0];
    edge.e[6] = top[1];
    edge.e[7] = top[2];
    edge.e[8] = top[3];
    edge.e[9] = top[4];
    edge.e[10] = top[5];
    edge.e[11] = top[6];
    edge.e[12] = top[7];
    return edge;
}

inline int PTop(const Edge4& g, int x) {
    return g.e[5 + x];
}
inline int PLeft(const Edge4& g, int y) {
    return g.e[3 - y];
}

void Pred4x4Vertical(uint8_t* dst, int stride, const uint8_t* top, const uint8_t*, int) {
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            dst[y * stride + x] = top[x];
        }
    }
}

void Pred4x4Horizontal(uint8_t* dst, int stride, const uint8_t*, const uint8_t* left, int) {
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            dst[y * stride + x] = left[y];
        }
    }
}

void Pred4x4Dc(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left, int avail) {
    int sumT = top[0] + top[1] + top[2] + top[3];
    int sumL = left[0] + left[1] + left[2] + left[3];
    int dc = 128;
    if ((avail & 3) == 3) {
        dc = (sumT + sumL + 4) >> 3;
    } else if (avail & kH264AvailLeft) {
        dc = (sumL + 2) >> 2;
    } else if (avail & kH264AvailTop) {
        dc = (sumT + 2) >> 2;
    }
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            dst[y * stride + x] = static_cast<uint8_t>(dc);
        }
    }
}

void Pred4x4DiagDownLeft(uint8_t* dst, int stride, const uint8_t* top, const uint8_t*, int) {
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            int v;
            if (x == 3 && y == 3) {
                v = (top[6] + 3 * top[7] + 2) >> 2;
            } else {
                v = (top[x + y] + 2 * top[x + y + 1] + top[x + y + 2] + 2) >> 2;
            }
            dst[y * stride + x] = static_cast<uint8_t>(v);
        }
    }
}

void Pred4x4DiagDownRight(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left, int) {
    Edge4 g = MakeEdge(top, left);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            int k = 4 + x - y;
            dst[y * stride + x] = static_cast<uint8_t>((g.e[k - 1] + 2 * g.e[k] + g.e[k + 1] + 2) >> 2);
        }
    }
}

void Pred4x4VerticalRight(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left, int) {
    Edge4 g = MakeEdge(top, left);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            int z = 2 * x - y;
            int v;
            int xs = x - (y >> 1);
            if (z >= 0 && (z & 1) == 0) {
                v = (PTop(g, xs - 1) + PTop(g, xs) + 1) >> 1;
            } else if (z >= 0) {
                v = (PTop(g, xs - 2) + 2 * PTop(g, xs - 1) + PTop(g, xs) + 2) >> 2;
            } else if (z == -1) {
                v = (PLeft(g, 0) + 2 * PLeft(g, -1) + PTop(g, 0) + 2) >> 2;
            } else {
                v = (PLeft(g, y - 1) + 2 * PLeft(g, y - 2) + PLeft(g, y - 3) + 2) >> 2;
            }
            dst[y * stride + x] = static_cast<uint8_t>(v);
        }
    }
}

void Pred4x4HorizontalDown(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left, int) {
    Edge4 g = MakeEdge(top, left);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            int z = 2 * y - x;
            int v;
            int ys = y - (x >> 1);
            if (z >= 0 && (z & 1) == 0) {
                v = (PLeft(g, ys - 1) + PLeft(g, ys) + 1) >> 1;
            } else if (z >= 0) {
                v = (PLeft(g, ys - 2) + 2 * PLeft(g, ys - 1) + PLeft(g, ys) + 2) >> 2;
            } else if (z == -1) {
                v = (PLeft(g, 0) + 2 * PLeft(g, -1) + PTop(g, 0) + 2) >> 2;
            } else {
                v = (PTop(g, x - 1) + 2 * PTop(g, x - 2) + PTop(g, x - 3) + 2) >> 2;
            }
            dst[y * stride + x] = static_cast<uint8_t>(v);
        }
    }
}

void Pred4x4VerticalLeft(uint8_t* dst, int stride, const uint8_t* top, const uint8_t*, int) {
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            int i = x + (y >> 1);
            int v;
            if ((y & 1) == 0) {
                v = (top[i] + top[i + 1] + 1) >> 1;
            } else {
                v = (top[i] + 2 * top[i + 1] + top[i + 2] + 2) >> 2;
            }
            dst[y * stride + x] = static_cast<uint8_t>(v);
        }
    }
}

void Pred4x4HorizontalUp(uint8_t* dst, int stride, const uint8_t*, const uint8_t* left, int) {
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            int z = x + 2 * y;
            int i = y + (x >> 1);
            int v;
            if (z > 5) {
                v = left[3];
            } else if (z == 5) {
                v = (left[2] + 3 * left[3] + 2) >> 2;
            } else if ((z & 1) == 0) {
                v = (left[i] + left[i + 1] + 1) >> 1;
            } else {
                v = (left[i] + 2 * left[i + 1] + left[i + 2] + 2) >> 2;
            }
            dst[y * stride + x] = static_cast<uint8_t>(v);
        }
    }
}

void Pred16x16Vertical(uint8_t* dst, int stride, const uint8_t* top, const uint8_t*, int) {
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            dst[y * stride + x] = top[x];
        }
    }
}

void Pred16x16Horizontal(uint8_t* dst, int stride, const uint8_t*, const uint8_t* left, int) {
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            dst[y * stride + x] = left[y];
        }
    }
}

void Pred16x16Dc(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left, int avail) {
    int sumT = 0;
    int sumL = 0;
    for (int i = 0; i < 16; ++i) {
        sumT += top[i];
        sumL += left[i];
    }
    int dc = 128;
    if ((avail & 3) == 3) {
        dc = (sumT + sumL + 16) >> 5;
    } else if (avail & kH264AvailLeft) {
        dc = (sumL + 8) >> 4;
    } else if (avail & kH264AvailTop) {
        dc = (sumT + 8) >> 4;
    }
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            dst[y * stride + x] = static_cast<uint8_t>(dc);
        }
    }
}

void Pred16x16Plane(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left, int) {
    int h = 0;
    int v = 0;
    for (int i = 0; i < 8; ++i) {
        h += (i + 1) * (top[8 + i] - top[6 - i]);
        int below = left[8 + i];
        int above = (6 - i >= 0) ? left[6 - i] : top[-1];
        v += (i + 1) * (below - above);
    }
    int a = 16 * (left[15] + top[15]);
    int b = (5 * h + 32) >> 6;
    int c = (5 * v + 32) >> 6;
    for (int y = 0; y < 16; ++y) {
        int base = a + c * (y - 7) + 16;
        for (int x = 0; x < 16; ++x) {
            dst[y * stride + x] = Clip255((base + b * (x - 7)) >> 5);
        }
    }
}

void PredChromaDc(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left, int avail) {
    const bool hasLeft = (avail & kH264AvailLeft) != 0;
    const bool hasTop = (avail & kH264AvailTop) != 0;
    for (int qy = 0; qy < 2; ++qy) {
        for (int qx = 0; qx < 2; ++qx) {
            int sumT = top[4 * qx] + top[4 * qx + 1] + top[4 * qx + 2] + top[4 * qx + 3];
            int sumL = left[4 * qy] + left[4 * qy + 1] + left[4 * qy + 2] + left[4 * qy + 3];
            int dc = 128;
            if (qx == qy) {
                if (hasLeft && hasTop) {
                    dc = (sumT + sumL + 4) >> 3;
                } else if (hasLeft) {
                    dc = (sumL + 2) >> 2;
                } else if (hasTop) {
                    dc = (sumT + 2) >> 2;
                }
            } else if (qy == 0) {   // top-right quadrant prefers the top
                if (hasTop) {
                    dc = (sumT + 2) >> 2;
                } else if (hasLeft) {
                    dc = (sumL + 2) >> 2;
                }
            } else {                // bottom-left quadrant prefers the left
                if (hasLeft) {
                    dc = (sumL + 2) >> 2;
                } else if (hasTop) {
                    dc = (sumT + 2) >> 2;
                }
            }
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) {
                    dst[(4 * qy + y) * stride + 4 * qx + x] = static_cast<uint8_t>(dc);
                }
            }
        }
    }
}

void PredChromaHorizontal(uint8_t* dst, int stride, const uint8_t*, const uint8_t* left, int) {
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            dst[y * stride + x] = left[y];
        }
    }
}

void PredChromaVertical(uint8_t* dst, int stride, const uint8_t* top, const uint8_t*, int) {
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            dst[y * stride + x] = top[x];
        }
    }
}

void PredChromaPlane(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left, int) {
    int h = 0;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        h += (i + 1) * (top[4 + i] - top[2 - i]);
        int above = (2 - i >= 0) ? left[2 - i] : top[-1];
        v += (i + 1) * (left[4 + i] - above);
    }
    int a = 16 * (left[7] + top[7]);
    int b = (34 * h + 32) >> 6;
    int c = (34 * v + 32) >> 6;
    for (int y = 0; y < 8; ++y) {
        int base = a + c * (y - 3) + 16;
        for (int x = 0; x < 8; ++x) {
            dst[y * stride + x] = Clip255((base + b * (x - 3)) >> 5);
        }
    }
}

}  // namespace

void H264FillIntraKernels(H264KernelTable* table) {
    table->intra4x4[0] = Pred4x4Vertical;
    table->intra4x4[1] = Pred4x4Horizontal;
    table->intra4x4[2] = Pred4x4Dc;
    table->intra4x4[3] = Pred4x4DiagDownLeft;
    table->intra4x4[4] = Pred4x4DiagDownRight;
    table->intra4x4[5] = Pred4x4VerticalRight;
    table->intra4x4[6] = Pred4x4HorizontalDown;
    table->intra4x4[7] = Pred4x4VerticalLeft;
    table->intra4x4[8] = Pred4x4HorizontalUp;
    table->intraChroma[0] = PredChromaDc;
    table->intraChroma[1] = PredChromaHorizontal;
    table->intraChroma[2] = PredChromaVertical;
    table->intraChroma[3] = PredChromaPlane;
    table->intra16x16[0] = Pred16x16Vertical;
    table->intra16x16[1] = Pred16x16Horizontal;
    table->intra16x16[2] = Pred16x16Dc;
    table->intra16x16[3] = Pred16x16Plane;
}
