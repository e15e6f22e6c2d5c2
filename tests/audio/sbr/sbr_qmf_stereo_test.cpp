// Stereo synthesis through parametric stereo: without parameters both outputs are the
// mono synthesis (within the rounding of the mixing), frame after frame; with ICC 7
// (fully anti-correlated) right is minus left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/audio/sbr/ps_params.h"
#include "engine/audio/sbr/sbr_qmf_stereo.h"

namespace {

struct Banks {
    SbrQmfState mono, left, right;
    SbrQmfSlot history[kSbrHistorySlots];
    std::vector<SbrQmfSlot> work = std::vector<SbrQmfSlot>(kSbrFrameSlots);
};

// Fills the frame's slots with noise in the bands below `upper`.
void Fill(std::vector<SbrQmfSlot>& work, int upper, uint32_t* seed) {
    for (SbrQmfSlot& s : work) {
        memset(&s, 0, sizeof(s));
        for (int k = 0; k < upper; ++k) {
            *seed = *seed * 1664525u + 1013904223u;
            s.re[k] = static_cast<int32_t>(*seed) >> 9;
            *seed = *seed * 1664525u + 1013904223u;
            s.im[k] = static_cast<int32_t>(*seed) >> 9;
        }
    }
}

TEST(SbrQmfStereoTest, WithoutParametersBothSidesAreTheMonoSynthesis) {
    for (int icc : {0, 7}) {
        auto b = std::make_unique<Banks>();
        SbrQmfReset(&b->mono);
        SbrQmfReset(&b->left);
        SbrQmfReset(&b->right);
        memset(b->history, 0, sizeof(b->history));
        AacPsState ps;
        AacPsInit(&ps);
        SbrKernelTable k;
        SbrSelectKernels(&k, 1);
        uint32_t seed = 3;
        std::vector<int16_t> mono(2048), l(2048), r(2048);
        int worst_equal = 0, worst_opposite = 0;
        for (int frame = 0; frame < 4; ++frame) {
            Fill(b->work, 40, &seed);
            SbrQmfSlot copy[kSbrMatrixSlots];
            SbrQmfSlot* slots[kSbrMatrixSlots];
            SbrQmfSlot* mono_slots[kSbrMatrixSlots];
            for (int i = 0; i < kSbrMatrixSlots; ++i) {
                slots[i] = i < kSbrHistorySlots ? &b->history[i] : &b->work[static_cast<size_t>(i - kSbrHistorySlots)];
                copy[i] = *slots[i];
                mono_slots[i] = &copy[i];
            }
            SbrQmfSynthesis(&b->mono, mono_slots, mono.data(), &k, 40);
            ps.enable_icc = 1;
            ps.icc_mode = 1;
            ps.num_env = 1;
            ps.frame_class = 0;
            memset(ps.icc[0], 0, sizeof(ps.icc[0]));
            ps.icc[0][0] = static_cast<int8_t>(icc);
            ps.data_valid = 1;
            AacPsDecodeParameters(&ps);
            SbrQmfSynthesisStereo(&b->left, &b->right, slots, 40, 40, false, l.data(), r.data(), &k, &ps, AacPsGetKernels());
            memcpy(b->history, &b->work[kSbrFrameSlots - kSbrHistorySlots], sizeof(b->history));
            if (frame == 0) continue;
            for (int i = 0; i < 2048; ++i) {
                if (icc == 0) {
                    worst_equal = std::max(worst_equal, std::abs(l[static_cast<size_t>(i)] - mono[static_cast<size_t>(i)]));
                    worst_equal = std::max(worst_equal, std::abs(r[static_cast<size_t>(i)] - mono[static_cast<size_t>(i)]));
                } else if (frame >= 2) {
                    worst_opposite = std::max(worst_opposite, std::abs(l[static_cast<size_t>(i)] + r[static_cast<size_t>(i)]));
                }
            }
        }
        EXPECT_LE(worst_equal, 2) << "icc " << icc;
        EXPECT_LE(worst_opposite, 2) << "icc " << icc;
    }
}

}  // namespace
