#include "tests/support/heard_and_shown.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/os/os_time.h"

namespace rrtest {

namespace {

// A beep begins where sound follows this much silence, and is loud soon after.
constexpr uint32_t kQuietBefore = kProbeRate * 3 / 10;
constexpr int kQuietLevel = 300;
constexpr int kLoudLevel = 2000;
// Its pitch is counted over this stretch, a little after its onset.
constexpr uint32_t kPitchSkip = kProbeRate / 200;
constexpr uint32_t kPitchSpan = kProbeRate / 20;

}  // namespace

bool RunQuiet(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string NumberedPictures(uint32_t seconds) {
    // Ten bars number 40 s of pictures; a longer recording gets twenty in a flat picture
    // (its dump stays small).
    const std::string size = seconds <= 40 ? "160x96" : "320x16";
    return "color=c=gray:s=" + size + ":r=25:d=" + std::to_string(seconds) +
           ",format=gray,geq=lum='if(mod(floor(N/pow(2,floor(X/16))),2),235,16)'";
}

std::string ToneExpression() {
    return "0.4*sin(2*PI*(400+100*floor(t))*t)";
}

std::string BeepExpression() {
    return "0.4*sin(2*PI*(400+100*mod(floor(t)," + std::to_string(kBeepCycle) + "))*t)*lt(t-floor(t),0.3)";
}

bool MakeNumberedRecording(const std::string& out, uint32_t seconds, const std::string& sound_filter) {
    const std::string tone = "aevalsrc='" + ToneExpression() + "':s=48000:d=" + std::to_string(seconds);
    return RunQuiet("ffmpeg -nostdin -v error -y -f lavfi -i \"" + NumberedPictures(seconds) + "\" -f lavfi -i \"" +
                    tone + "\" " + sound_filter +
                    " -c:v libx264 -profile:v baseline -g 25 -pix_fmt yuv420p -c:a aac -b:a 96k '" + out +
                    "'");
}

void HeardLog::Tap(void* user, const int16_t* s, uint32_t frames, uint32_t channels, uint32_t rate) {
    auto* h = static_cast<HeardLog*>(user);
    const uint32_t now = os::TickMs();
    std::lock_guard<std::mutex> lock(h->mutex_);
    for (uint32_t i = 0; i < frames; i++) {
        if (h->keep_samples_)
            h->left_.push_back(s[i * channels]);
        // The last sample of the stretch is the one playing now.
        const uint32_t behind = static_cast<uint32_t>(uint64_t{frames - 1 - i} * 1000 / (rate ? rate : kProbeRate));
        h->Scan(s[i * channels], now - behind);
    }
    h->played_ += frames;
    h->passes_.emplace_back(now, h->played_);
}

void HeardLog::Scan(int16_t sample, uint32_t tick) {
    const int level = std::abs(int{sample});
    if (measuring_) {
        measuring_--;
        if (measuring_ < kPitchSpan)
            crossings_ += (sample < 0) != (last_ < 0);
        peak_ = std::max(peak_, level);
        if (measuring_ == 0) {
            const int pitch = static_cast<int>(crossings_) * 10;
            if (pitch >= 350 && peak_ >= kLoudLevel) {
                // The pitches come round again after a cycle of seconds.
                const auto step = static_cast<uint32_t>((pitch - 400 + 50) / 100);
                const uint32_t last = onsets_.empty() ? 0 : onsets_.back().second;
                uint32_t second = last / kBeepCycle * kBeepCycle + step;
                if (!onsets_.empty() && second + kBeepCycle / 2 < last)
                    second += kBeepCycle;
                onsets_.push_back({onset_tick_, second});
            }
        }
    } else if (level >= kQuietLevel && quiet_ >= kQuietBefore) {
        // The first sample out of the silence; the beep is loud in what follows.
        onset_tick_ = tick;
        crossings_ = 0;
        peak_ = 0;
        measuring_ = kPitchSkip + kPitchSpan;
    }
    quiet_ = level < kQuietLevel ? quiet_ + 1 : 0;
    last_ = sample;
}

int HeardLog::PitchAt(uint32_t t) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto pass = std::lower_bound(passes_.begin(), passes_.end(), std::make_pair(t, uint64_t{0}));
    if (pass == passes_.end())
        return -1;
    const uint64_t behind = uint64_t{pass->first - t} * kProbeRate / 1000;
    if (behind > pass->second)
        return -1;
    const uint64_t at = pass->second - behind;
    const uint64_t half = kProbeRate / 20;
    if (at < half || at + half > left_.size())
        return -1;
    int peak = 0, crossings = 0;
    for (uint64_t i = at - half; i < at + half; i++) {
        peak = std::max(peak, std::abs(int{left_[i]}));
        crossings += (left_[i] < 0) != (left_[i + 1] < 0);
    }
    return peak < 500 ? 0 : crossings * 10 / 2;
}

std::vector<HeardOnset> HeardLog::Onsets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return onsets_;
}

std::vector<uint32_t> ShownTimes(const std::string& y4m) {
    std::ifstream in(y4m, std::ios::binary);
    std::string header;
    std::getline(in, header);
    uint32_t w = 0, h = 0;
    if (std::sscanf(header.c_str(), "YUV4MPEG2 W%u H%u", &w, &h) != 2)
        return {};
    std::vector<uint32_t> times;
    std::vector<char> frame(static_cast<size_t>(w) * h * 3 / 2);
    std::string tag;
    while (std::getline(in, tag) && in.read(frame.data(), static_cast<std::streamsize>(frame.size()))) {
        const unsigned char* row = reinterpret_cast<const unsigned char*>(frame.data()) + static_cast<size_t>(h / 2) * w;
        uint32_t n = 0;
        for (uint32_t k = 0; k < 20 && k * 16 + 8 < w; k++)
            n |= (row[k * 16 + 8] > 128 ? 1u : 0u) << k;
        times.push_back(n * kProbeFrameMs);
    }
    return times;
}

}  // namespace rrtest
