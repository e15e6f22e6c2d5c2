// mediatool info FILE: the source's description as one JSON object.
#include <cstdio>

#include "engine/core/player.h"
#include "tools/mediatool/mediatool.h"

namespace mediatool {

int RunInfo(const Args& args) {
    if (args.size() != 1) {
        std::fputs("usage: mediatool info FILE\n", stderr);
        return 2;
    }
    const std::u16string path = WidePath(args[0]);
    PlayerOpenParams params{};
    params.path = path.c_str();
    PlayerMediaInfo info{};
    const SdkStatus status = PlayerExGetMediaInfo(&params, &info, nullptr);
    if (SdkFailed(status)) {
        ReportError(args[0], status);
        return 1;
    }
    std::printf("{\"container\":\"%s\",\"container_type\":%u,\"duration_ms\":%u,\"audio\":[",
                ContainerName(info.container_type), info.container_type, info.duration);
    for (uint32_t i = 0; i < info.audio_count; i++) {
        const PlayerAudioEntry& a = info.audio[i];
        std::printf("%s{\"codec\":%u,\"rate\":%u,\"channels\":%u,\"bit_rate\":%u,\"config_bytes\":%u}",
                    i ? "," : "", a.codec_id, a.sample_rate, a.channels, a.bit_rate, a.config_length);
    }
    std::printf("],\"video\":[");
    for (uint32_t i = 0; i < info.video_count; i++) {
        const PlayerVideoEntry& v = info.video[i];
        std::printf("%s{\"fourcc\":\"%s\",\"width\":%u,\"height\":%u,\"frame_rate\":%u,\"bit_rate\":%u,"
                    "\"config_bytes\":%u}",
                    i ? "," : "", FourccText(v.fourcc).c_str(), v.width, v.height, v.frame_rate, v.bit_rate,
                    v.config_length);
    }
    std::printf("],\"text\":[");
    for (uint32_t i = 0; i < info.text_count; i++) {
        const PlayerTextEntry& t = info.text[i];
        std::printf("%s{\"fourcc\":\"%s\",\"bit_rate\":%u}", i ? "," : "", FourccText(t.fourcc).c_str(),
                    t.bit_rate);
    }
    std::printf("]}\n");
    return 0;
}

}  // namespace mediatool
