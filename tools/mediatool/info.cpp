// mediatool info FILE: the source's description, as the reader host gives it, as one
// JSON object with every track.
#include <cstdio>

#include "engine/base/media_types.h"
#include "engine/player/reader_host.h"
#include "tools/mediatool/mediatool.h"

namespace mediatool {

int RunInfo(const Args& args) {
    if (args.size() != 1) {
        std::fputs("usage: mediatool info FILE\n", stderr);
        return 2;
    }
    Reader* reader = nullptr;
    MediaInfo info;
    if (!OpenReader(args[0], &reader, &info))
        return 1;
    ReaderClose(reader);
    std::printf("{\"container\":\"%s\",\"container_type\":%u,\"duration_ms\":%u,\"audio\":[",
                ContainerName(info.container_type), info.container_type, info.duration);
    for (uint32_t i = 0; i < info.audio_count; i++) {
        const AudioTrackInfo& a = info.audio[i];
        std::printf("%s{\"codec\":%u,\"rate\":%u,\"channels\":%u,\"bits\":%u,\"bit_rate\":%u,\"config_bytes\":%u,"
                    "\"max_sample_size\":%u,\"duration_ms\":%u}",
                    i ? "," : "", a.codec_id, a.sample_rate, a.channels, a.bits_per_sample, a.bit_rate,
                    a.config_length, a.max_sample_size, a.duration);
    }
    std::printf("],\"video\":[");
    for (uint32_t i = 0; i < info.video_count; i++) {
        const VideoTrackInfo& v = info.video[i];
        std::printf("%s{\"fourcc\":\"%s\",\"width\":%u,\"height\":%u,\"frame_rate\":%u,\"bit_rate\":%u,"
                    "\"config_bytes\":%u,\"max_sample_size\":%u,\"duration_ms\":%u}",
                    i ? "," : "", FourccText(v.fourcc).c_str(), v.width, v.height, v.frame_rate, v.bit_rate,
                    v.config_length, v.max_sample_size, v.duration);
    }
    std::printf("],\"text\":[");
    for (uint32_t i = 0; i < info.text_count; i++) {
        const TextTrackInfo& t = info.text[i];
        std::printf("%s{\"fourcc\":\"%s\",\"bit_rate\":%u,\"max_sample_size\":%u,\"duration_ms\":%u}", i ? "," : "",
                    FourccText(t.fourcc).c_str(), t.bit_rate, t.max_sample_size, t.duration);
    }
    std::printf("]}\n");
    return 0;
}

}  // namespace mediatool
