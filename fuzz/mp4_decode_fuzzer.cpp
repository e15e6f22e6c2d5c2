// Fuzzes the MP4 reader feeding both decoders as the player does: the first video track
// goes through the video decoder wrapper (the H.264 plug-in for AVC tracks) and the
// selected audio track through the audio decoder wrapper (the AAC plug-in), samples of
// the two kinds taken in turn. Half-way the source is sought to a time taken from the
// input and both decoders are reset, as after the user moves the position; at the end the
// audio decoder is drained.
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_decoders.h"
#include "fuzz/fuzz_hash.h"
#include "fuzz/fuzz_limits.h"
#include "fuzz/fuzz_source.h"

namespace {

// Reads and decodes up to `rounds` samples of each kind.
void DecodeRounds(const fuzz::MemorySource& src, fuzz::VideoFeeder* video, fuzz::AudioFeeder* audio, uint32_t rounds,
                  std::vector<uint8_t>* buffer) {
    bool video_on = video != nullptr, audio_on = audio != nullptr;
    for (uint32_t n = 0; n < rounds && (video_on || audio_on); n++) {
        SampleRequest request;
        if (video_on) {
            video_on = !SdkFailed(fuzz::ReadSample(src.reader(), kTrackVideo, 0, buffer, &request)) &&
                       video->Feed(request.buffer, request.length, request.time, request.key);
        }
        if (audio_on) {
            audio_on = !SdkFailed(fuzz::ReadSample(src.reader(), kTrackAudio, 0, buffer, &request)) &&
                       audio->Feed(request.buffer, request.length, request.time);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemorySource src(data, size);
    if (!src.ok())
        return 0;
    const MediaInfo& info = src.info();
    std::unique_ptr<fuzz::VideoFeeder> video;
    std::unique_ptr<fuzz::AudioFeeder> audio;
    if (info.video_count)
        video = std::make_unique<fuzz::VideoFeeder>(info.video[0]);
    if (info.audio_count)
        audio = std::make_unique<fuzz::AudioFeeder>(info.audio[0]);
    if (!video && !audio)
        return 0;
    std::vector<uint8_t> buffer;
    const uint32_t half = fuzz::kMaxVideoPackets / 2;
    DecodeRounds(src, video.get(), audio.get(), half, &buffer);
    auto ms = static_cast<uint32_t>(fuzz::InputHash(data, size) % (uint64_t{info.duration} + 1));
    if (ReaderSeek(src.reader(), &ms, 0)) {
        if (video)
            video->Reset();
        if (audio)
            audio->Reset();
    }
    DecodeRounds(src, video.get(), audio.get(), half, &buffer);
    // The end of the stream, as the player's audio task reaches it.
    if (audio)
        audio->Drain();
    return 0;
}
