// Camera recordings whose sound is HE-AAC (tests/data/mp4/rec_heaac.mp4) and HE-AAC v2
// (rec_he2.mp4) play in the viewer with pictures and with sound at the full 44.1 kHz in
// two channels: the replicated high band (above the core's 11 kHz) reaches the sound
// device, and the v2 recording's two channels differ (its stereo image is rebuilt, not
// the mono core copied to both sides).
#include <cmath>
#include <mutex>
#include <ostream>
#include <vector>

#include "platform/audio/audio_virtual.h"
#include "tests/viewer/one_recording_card.h"

namespace {

using rrtest::PumpUntil;

// What the virtual sink plays, kept for the checks.
struct SoundLog {
    std::mutex lock;
    std::vector<int16_t> samples;  // interleaved
    uint32_t channels = 0, rate = 0;

    static void Tap(void* user, const int16_t* s, uint32_t frames, uint32_t channels, uint32_t rate) {
        auto* log = static_cast<SoundLog*>(user);
        std::lock_guard<std::mutex> hold(log->lock);
        log->channels = channels;
        log->rate = rate;
        log->samples.insert(log->samples.end(), s, s + static_cast<size_t>(frames) * channels);
    }
};

// Share of the energy of channel `ch` above `hz`, from plain DFTs of 512-frame blocks.
double EnergyShareAbove(const std::vector<int16_t>& s, uint32_t channels, uint32_t ch, uint32_t rate, double hz) {
    constexpr size_t kN = 512;
    const size_t frames = s.size() / channels;
    const size_t first_bin = static_cast<size_t>(hz * kN / rate);
    double high = 0, all = 0;
    for (size_t start = 0; start + kN <= frames; start += 8 * kN) {
        for (size_t k = 1; k < kN / 2; ++k) {
            double re = 0, im = 0;
            for (size_t n = 0; n < kN; ++n) {
                const double a = 2 * M_PI * static_cast<double>(k * n) / kN;
                const double x = s[(start + n) * channels + ch];
                re += x * std::cos(a);
                im -= x * std::sin(a);
            }
            const double e = re * re + im * im;
            all += e;
            if (k >= first_bin)
                high += e;
        }
    }
    return all > 0 ? high / all : 0;
}

struct Recording {
    const char* path;
    bool stereo_image;  // the two channels carry different sound
};

void PrintTo(const Recording& r, std::ostream* os) { *os << r.path; }

class ViewerHeAacPlayback : public rrtest::OneRecordingCardTest, public testing::WithParamInterface<Recording> {
protected:
    void SetUp() override {
        audio::SetVirtualTap(&SoundLog::Tap, &log_);
        SetUpCard(GetParam().path);
    }
    void TearDown() override {
        OneRecordingCardTest::TearDown();
        audio::SetVirtualTap(nullptr, nullptr);
    }
    SoundLog log_;
};

TEST_P(ViewerHeAacPlayback, PlaysWithPicturesAndTheFullBandInStereo) {
    ASSERT_TRUE(PlayTheRecording());
    ASSERT_TRUE(PumpUntil([this] { return frame_.VideoArea()->FramesPainted() >= 5; }, 5000));
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_PLAYER_STOPPED) >= 1; }, 20000));
    audio::SetVirtualTap(nullptr, nullptr);
    std::lock_guard<std::mutex> hold(log_.lock);
    ASSERT_EQ(log_.rate, 44100u);
    ASSERT_EQ(log_.channels, 2u);
    ASSERT_GT(log_.samples.size(), 2u * 44100u);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        EXPECT_GT(EnergyShareAbove(log_.samples, 2, ch, log_.rate, 11500), 1e-4) << "channel " << ch;
    }
    size_t differing = 0;
    for (size_t i = 0; i + 1 < log_.samples.size(); i += 2)
        differing += std::abs(log_.samples[i] - log_.samples[i + 1]) > 64;
    if (GetParam().stereo_image) {
        EXPECT_GT(differing, log_.samples.size() / 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, ViewerHeAacPlayback,
                         testing::Values(Recording{"mp4/rec_heaac.mp4", false}, Recording{"mp4/rec_he2.mp4", true}),
                         [](const testing::TestParamInfo<Recording>& p) {
                             return std::string(p.param.stereo_image ? "HeAacV2" : "HeAac");
                         });

}  // namespace
