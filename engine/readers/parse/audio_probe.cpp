// Codec recognition from a stream's first bytes and frame finding by codec id.
#include "engine/readers/parse/audio_probe.h"

namespace {

bool IsVorbis(uint32_t id) {
    return (id >= 26447 && id <= 26449) || (id >= 26479 && id <= 26481);
}

}  // namespace

const uint8_t* AudioProbeConfirmed(const uint8_t* bytes, size_t length, AudioTrackInfo* track,
                                   uint32_t* samples_per_frame) {
    uint32_t mpa_samples = 0;
    const uint8_t* frame = nullptr;
    for (size_t at = 0; at < length && !frame; at++) {
        const uint8_t* p = bytes + at;
        const size_t left = length - at;
        if (MpaStartsStream(p, left))
            frame = MpaProbe(p, left, track, &mpa_samples);
        else if (Ac3StartsStream(p, left))
            frame = Ac3Probe(p, left, track);
        else if (AdtsStartsStream(p, left))
            frame = AdtsProbe(p, left, track);
    }
    if (frame && samples_per_frame) {
        const uint32_t codec = track->codec_id;
        *samples_per_frame =
            (codec == kCodecMpegAudio || codec == kCodecMp3) ? mpa_samples : AudioSamplesPerFrame(codec);
    }
    return frame;
}

const uint8_t* AudioProbeHeader(const uint8_t* bytes, size_t length, AudioTrackInfo* track,
                                uint32_t* samples_per_frame) {
    const uint32_t id = track->codec_id;
    const uint8_t* frame = nullptr;
    uint32_t mpa_samples = 0;
    if (id == kCodecMpegAudio || id == kCodecMp3) {
        frame = MpaProbe(bytes, length, track, &mpa_samples);
    } else if (id == kCodecAc3 || id == kCodecAc3Alt) {
        frame = Ac3Probe(bytes, length, track);
    } else if (id >= kCodecAacAlt1 && id <= kCodecAac) {
        frame = AdtsProbe(bytes, length, track);
    } else if (id == kCodecAmr) {
        frame = AmrProbe(bytes, length, track);
    } else if (id == kCodecQcelp) {
        frame = QcelpProbe(bytes, length, track);
    } else if (id == kCodecEvrc) {
        frame = EvrcProbe(bytes, length, track);
    } else if (id == kCodecAmrWb) {
        frame = AmrWbProbe(bytes, length, track);
    } else if (IsVorbis(id)) {
        frame = VorbisProbe(bytes, length, track);
    } else {
        // The magic numbers (found only at the first byte) first; then the first stream
        // confirmed by a second frame where its first frame's length says, which wins
        // over a lone frame header that a probe earlier in the order would take or find
        // by searching: a stray sync word in the frames of another codec, or one damaged
        // header at the start, would otherwise decide. Only without either do the frame
        // probes run in their order.
        if (!(frame = AmrProbe(bytes, length, track)) && !(frame = AmrWbProbe(bytes, length, track)) &&
            !(frame = VorbisProbe(bytes, length, track)) && !(frame = AdifProbe(bytes, length, track)) &&
            !(frame = AudioProbeConfirmed(bytes, length, track, &mpa_samples)) &&
            !(frame = MpaProbe(bytes, length, track, &mpa_samples)) && !(frame = Ac3Probe(bytes, length, track)) &&
            !(frame = AdtsProbe(bytes, length, track)) && !(frame = EvrcProbe(bytes, length, track)))
            frame = QcelpProbe(bytes, length, track);
    }
    if (samples_per_frame) {
        const uint32_t codec = track->codec_id;
        *samples_per_frame =
            (codec == kCodecMpegAudio || codec == kCodecMp3) ? mpa_samples : AudioSamplesPerFrame(codec);
    }
    return frame;
}

const uint8_t* AudioFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size,
                              uint32_t* samples_per_frame, uint32_t codec_id) {
    if (samples_per_frame)
        *samples_per_frame = AudioSamplesPerFrame(codec_id);
    switch (codec_id) {
    case kCodecAmr: return AmrFindFrame(bytes, length, frame_size);
    case kCodecMpegAudio:
    case kCodecMp3: return MpaFindFrame(bytes, length, frame_size, nullptr);
    case kCodecAc3:
    case kCodecAc3Alt: return Ac3FindFrame(bytes, length, frame_size);
    case kCodecAacAlt1:
    case kCodecAacAlt2:
    case kCodecAac: return AdtsFindFrame(bytes, length, frame_size);
    case kCodecQcelp: return QcelpFindFrame(bytes, length, frame_size);
    case kCodecEvrc: return EvrcFindFrame(bytes, length, frame_size);
    case kCodecAmrWb: return AmrWbFindFrame(bytes, length, frame_size);
    default: return nullptr;
    }
}
