// The engine's decoder wrappers driven as the player's video and audio tasks drive them,
// for the fuzz targets.
//
// VideoFeeder creates the video decoder (VideoDec with the plug-in of the track's FourCC)
// on the first packet, then probes and decodes every packet, again while the packet holds
// more pictures, until a decode fails (which ends the player's video track too).
// AudioFeeder creates the audio decoder on the first packet, decodes every packet block
// by block and, at the end of the stream, drains what the decoder holds back. Both copy
// each packet into a padded buffer (the decoders may write a few bytes past a packet's
// end), read every sample of what they are given back (so that the sanitizers see a
// picture or block that is smaller than it claims), and keep to the bounds of
// fuzz_limits.h: past a bound, once the decoder cannot be made, or after a failure, Feed
// does nothing and answers false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/audio/audio_dec.h"
#include "engine/video/video_dec.h"

namespace fuzz {

class VideoFeeder {
public:
    // The track as the reader described it (its configuration, size and FourCC).
    explicit VideoFeeder(const VideoTrackInfo& track) : track_(track) {}
    ~VideoFeeder();
    VideoFeeder(const VideoFeeder&) = delete;
    VideoFeeder& operator=(const VideoFeeder&) = delete;

    bool Feed(const uint8_t* data, size_t size, uint32_t time, uint32_t key);
    // After a seek: the decoder waits for a key frame again.
    void Reset();
    uint32_t pictures() const { return pictures_; }

private:
    void Touch(const VideoPicture& picture) const;

    VideoTrackInfo track_;
    VideoDec* dec_ = nullptr;
    bool stopped_ = false;
    uint32_t packets_ = 0;
    uint32_t pictures_ = 0;
    std::vector<uint8_t> packet_;
};

class AudioFeeder {
public:
    explicit AudioFeeder(const AudioTrackInfo& track) : track_(track) {}
    ~AudioFeeder();
    AudioFeeder(const AudioFeeder&) = delete;
    AudioFeeder& operator=(const AudioFeeder&) = delete;

    bool Feed(const uint8_t* data, size_t size, uint32_t time);
    // After a seek: the decoder forgets its state.
    void Reset();
    // At the end of the stream: takes what the decoder still holds back.
    void Drain();

private:
    AudioTrackInfo track_;
    AudioDec* dec_ = nullptr;
    bool stopped_ = false;
    uint32_t packets_ = 0;
    uint32_t calls_ = 0;
    std::vector<uint8_t> packet_;
    std::vector<int16_t> planes_[2];
};

}  // namespace fuzz
