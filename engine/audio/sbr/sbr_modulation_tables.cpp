// The QMF modulation matrices, computed once per process from their formulas
// (ISO/IEC 14496-3 SBR analysis and synthesis filterbanks, complex and low-power forms).
#include <cmath>
#include <mutex>

#include "engine/audio/sbr/sbr_tables.h"

namespace {

SbrModulationTables g_tables;
std::once_flag g_once;

int32_t Q24(double v) {
    return static_cast<int32_t>(std::lround(v * 16777216.0));
}

void Build() {
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < 32; ++k) {
        for (int n = 0; n < 64; ++n) {
            double a = pi * (k + 0.5) * (2.0 * n - 0.5) / 64.0;
            g_tables.analysis_cos[k][n] = Q24(2.0 * std::cos(a));
            g_tables.analysis_sin[k][n] = Q24(2.0 * std::sin(a));
            g_tables.analysis_real[k][n] = Q24(2.0 * std::cos(pi * (k + 0.5) * (2.0 * n - 96.0) / 64.0));
        }
    }
    // The synthesis rows are built from their first halves so that the mirrored rows are
    // exact negations or copies (the fast kernels rely on it): complex row 127 - n has
    // the negated cosines and the same sines as row n; real row 64 - n equals row n, and
    // real row 192 - n is the negation of row n.
    for (int n = 0; n < 64; ++n) {
        for (int k = 0; k < 64; ++k) {
            double a = pi * (k + 0.5) * (2.0 * n - 255.0) / 128.0;
            g_tables.synthesis_cos[n][k] = Q24(std::cos(a));
            g_tables.synthesis_sin[n][k] = Q24(std::sin(a));
            g_tables.synthesis_cos[127 - n][k] = -g_tables.synthesis_cos[n][k];
            g_tables.synthesis_sin[127 - n][k] = g_tables.synthesis_sin[n][k];
        }
    }
    for (int n = 0; n <= 96; ++n) {
        if (n > 32 && n < 65) continue;
        for (int k = 0; k < 64; ++k)
            g_tables.synthesis_real[n][k] = Q24(2.0 * std::cos(pi * (k + 0.5) * (2.0 * n - 64.0) / 128.0));
    }
    for (int n = 0; n < 64; ++n) {
        for (int k = 0; k < 32; ++k) {
            double a = pi * (k + 0.5) * (2.0 * n - 127.5) / 64.0;
            g_tables.down_cos[n][k] = Q24(std::cos(a));
            g_tables.down_sin[n][k] = Q24(std::sin(a));
            g_tables.down_real[n][k] = Q24(2.0 * std::cos(pi * (k + 0.5) * (2.0 * n - 32.0) / 64.0));
        }
    }
    for (int k = 0; k < 64; ++k) {
        g_tables.synthesis_real[96][k] = 0;
        for (int n = 33; n < 65; ++n) g_tables.synthesis_real[n][k] = g_tables.synthesis_real[64 - n][k];
        for (int n = 97; n < 128; ++n) g_tables.synthesis_real[n][k] = -g_tables.synthesis_real[192 - n][k];
    }
}

}  // namespace

const SbrModulationTables& SbrGetModulationTables() {
    std::call_once(g_once, Build);
    return g_tables;
}
