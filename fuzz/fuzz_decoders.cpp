#include "fuzz/fuzz_decoders.h"

#include <cstring>

#include "fuzz/fuzz_limits.h"

namespace fuzz {

namespace {

constexpr uint32_t kI420 = FourccFromText("I420");
constexpr uint32_t kYv12 = FourccFromText("YV12");
// Larger PCM blocks than this mean the decoder reported a format no stream has.
constexpr uint32_t kMaxPcmBlock = 1u << 16;

// Reads every byte of a plane, so that a plane shorter than its size reads out of bounds.
uint32_t SumPlane(const uint8_t* plane, uint32_t stride, uint32_t width, uint32_t height) {
    uint32_t sum = 0;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            sum += plane[static_cast<size_t>(y) * stride + x];
    return sum;
}

// Reads every sample the block says it holds.
uint32_t SumBlock(const PcmBlock& block) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < block.filled; i++) {
        sum += static_cast<uint16_t>(block.plane[0][i]);
        if (block.plane[1])
            sum += static_cast<uint16_t>(block.plane[1][i]);
    }
    return sum;
}

void Keep(uint32_t value) {
    static volatile uint32_t sink;
    sink = sink + value;
}

}  // namespace

VideoFeeder::~VideoFeeder() {
    VideoDecDestroy(dec_);
}

void VideoFeeder::Reset() {
    if (dec_)
        VideoDecReset(dec_);
}

bool VideoFeeder::Feed(const uint8_t* data, size_t size, uint32_t time, uint32_t key) {
    if (stopped_ || packets_ >= kMaxVideoPackets || pictures_ >= kMaxPictures || size > kMaxSampleBytes)
        return false;
    packets_++;
    packet_.assign(data, data + size);
    packet_.resize(size + kPacketPadding, 0);
    SampleRequest sample{};
    sample.buffer = packet_.data();
    sample.length = static_cast<uint32_t>(size);
    sample.capacity = static_cast<uint32_t>(size);
    sample.time = time;
    sample.kind = kTrackVideo;
    sample.key = key;
    if (!dec_) {
        if (static_cast<uint64_t>(track_.width) * track_.height > kMaxPictureArea ||
            SdkFailed(VideoDecCreate(&dec_, &sample, &track_, 1))) {
            stopped_ = true;
            return false;
        }
    }
    if (VideoDecProbe(dec_, &sample) == kSdkErrNoPicture)
        return true;
    for (uint32_t calls = 0; calls < kMaxPictures; calls++) {
        VideoPicture picture{};
        const SdkStatus status = VideoDecDecode(dec_, &sample, &picture);
        if (picture.y) {
            Touch(picture);
            pictures_++;
        }
        if (status == kSdkErrOutputFullInputLeft && pictures_ < kMaxPictures)
            continue;
        // A failure ends the track, as it ends the player's video (a stream that changes
        // its picture size, say).
        if (SdkFailed(status) && status != kSdkErrOutputFullInputLeft) {
            stopped_ = true;
            return false;
        }
        break;
    }
    return true;
}

void VideoFeeder::Touch(const VideoPicture& picture) const {
    if (dec_->output_fourcc != kI420 && dec_->output_fourcc != kYv12)
        return;
    // The planes point at the window that is shown; the strides are the decoded picture's.
    const uint32_t w = dec_->crop_width, h = dec_->crop_height;
    Keep(SumPlane(picture.y, picture.stride, w, h));
    // A grey picture comes without chroma planes.
    for (const uint8_t* chroma : {picture.u, picture.v}) {
        if (chroma)
            Keep(SumPlane(chroma, picture.stride / 2, (w + 1) / 2, (h + 1) / 2));
    }
}

AudioFeeder::~AudioFeeder() {
    AudioDecDestroy(dec_);
}

void AudioFeeder::Reset() {
    AudioDecReset(dec_);
}

void AudioFeeder::Drain() {
    if (!dec_)
        return;
    PcmBlock block{};
    block.plane[0] = planes_[0].data();
    block.plane[1] = track_.channels >= 2 ? planes_[1].data() : nullptr;
    block.capacity = track_.pcm_block_size;
    for (int calls = 0; calls < 4; calls++) {
        const SdkStatus status = AudioDecDecode(dec_, nullptr, &block);
        Keep(SumBlock(block));
        if (status != kSdkErrOutputFullInputLeft)
            break;
    }
}

bool AudioFeeder::Feed(const uint8_t* data, size_t size, uint32_t time) {
    if (stopped_ || packets_ >= kMaxAudioPackets || calls_ >= kMaxAudioCalls || size > kMaxSampleBytes)
        return false;
    packets_++;
    packet_.assign(data, data + size);
    packet_.resize(size + kPacketPadding, 0);
    SampleRequest sample{};
    sample.buffer = packet_.data();
    sample.length = static_cast<uint32_t>(size);
    sample.capacity = static_cast<uint32_t>(size);
    sample.time = time;
    sample.kind = kTrackAudio;
    if (!dec_) {
        if (SdkFailed(AudioDecCreate(&dec_, &sample, &track_)) || track_.pcm_block_size > kMaxPcmBlock) {
            stopped_ = true;
            return false;
        }
        planes_[0].assign(track_.pcm_block_size, 0);
        planes_[1].assign(track_.pcm_block_size, 0);
    }
    PcmBlock block{};
    block.plane[0] = planes_[0].data();
    block.plane[1] = track_.channels >= 2 ? planes_[1].data() : nullptr;
    block.capacity = track_.pcm_block_size;
    while (calls_ < kMaxAudioCalls) {
        calls_++;
        const SdkStatus status = AudioDecDecode(dec_, &sample, &block);
        Keep(SumBlock(block));
        if (status != kSdkErrOutputFullInputLeft)
            break;
    }
    return true;
}

}  // namespace fuzz
