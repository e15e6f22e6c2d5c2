// mediatool info FILE: the source's description, as the reader host gives it, as one
// JSON object with every track, and the descriptive tags PlayerExGetMediaInfo returns.
// A video track's width and height are the size of the pictures shown (the decoder's
// crop window, learnt from its first samples); coded_width and coded_height are the
// reader's size, which whole macroblocks or MCUs may round up (640x368 for 640x360
// H.264). Without a decoder for the track both are the reader's.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/media_tags.h"
#include "engine/base/media_types.h"
#include "engine/player/player.h"
#include "engine/player/reader_host.h"
#include "engine/video/h264/h264_profile.h"
#include "engine/video/video_dec.h"
#include "platform/os/os_file.h"
#include "tools/mediatool/mediatool.h"

namespace mediatool {

namespace {

// Samples tried for the decoder's start (a stream may begin before its parameter sets).
constexpr uint32_t kSizeProbeSamples = 30;
// The longest wait for each of them: a live camera that sends no pictures is described
// with the reader's size.
constexpr uint32_t kSizeProbeWaitMs = 5000;

struct ShownSize {
    uint32_t width, height;
};

// Tries to start a decoder of the track on each sample in turn, until one starts or
// kSizeProbeSamples have been tried.
struct SizeProbe {
    VideoTrackInfo described;
    ShownSize shown;
    uint32_t profile;  // H.264: the profile of the first SPS seen (0 before)
    uint32_t tried = 0;
    std::vector<uint8_t> packet;
};

SdkStatus TryDecoderStart(void* context, const SampleRequest& sample) {
    auto* probe = static_cast<SizeProbe*>(context);
    if (!probe->profile && IsH264Track(probe->described))
        probe->profile = H264FindProfile(sample.buffer, sample.length);
    CopyPadded(sample.buffer, sample.length, &probe->packet);
    SampleRequest request = sample;
    request.buffer = probe->packet.data();
    VideoTrackInfo track = probe->described;
    VideoDec* dec = nullptr;
    if (!SdkFailed(VideoDecCreate(&dec, &request, &track, 1))) {
        VideoDecDestroy(dec);
        if (track.width && track.height)
            probe->shown = {track.width, track.height};
        return kSdkErrEndOfTrack;
    }
    return ++probe->tried < kSizeProbeSamples ? kSdkOk : kSdkErrEndOfTrack;
}

// The size a decoder of the track shows its pictures at, from the first sample it can
// start on; the reader's size when none starts, or when no decoder serves the track's
// codec (its samples are not read: a live source's might never come). The source is
// started at its beginning before the first samples are read, as playback starts it (a
// network session sends nothing before its PLAY); *started says it was.
// *profile: an H.264 track's profile, from its configuration or the samples read.
ShownSize ShownSizeOf(Reader* reader, uint32_t track_index, const VideoTrackInfo& described, bool* started,
                      uint32_t* profile) {
    SizeProbe probe;
    probe.described = described;
    probe.shown = {described.width, described.height};
    probe.profile = IsH264Track(described) ? H264FindProfile(described.config, described.config_length) : 0;
    *profile = probe.profile;
    VideoTrackInfo track = described;
    VideoDec* dec = nullptr;
    if (VideoDecCreate(&dec, nullptr, &track, 0) == kSdkErrUnsupportedVideoCodec)
        return probe.shown;
    VideoDecDestroy(dec);
    if (!*started) {
        if (SdkFailed(StartAtBeginning(reader)))
            return probe.shown;
        *started = true;
    }
    ForEachSample(reader, kTrackVideo, track_index, TryDecoderStart, &probe, kSizeProbeWaitMs);
    *profile = probe.profile;
    return probe.shown;
}

// A JSON string of the text (escaped; control characters as \u00XX).
std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A tag's text in UTF-8: UTF-16 as it is, 8-bit texts as ISO-8859-1 (whose byte values
// are their code points).
std::string TagText(const MediaTagText& tag) {
    if (tag.wide)
        return os::Utf16ToUtf8(static_cast<const char16_t*>(tag.text));
    std::u16string wide;
    for (const char* p = static_cast<const char*>(tag.text); *p; p++)
        wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return os::Utf16ToUtf8(wide);
}

// The tags as a JSON object with the fields present.
std::string TagsJson(const MediaTags& tags) {
    const struct {
        const char* name;
        const MediaTagText& text;
    } fields[] = {{"title", tags.title},     {"artist", tags.artist},   {"album", tags.album},
                  {"composer", tags.composer}, {"year", tags.year},       {"date", tags.date},
                  {"genre", tags.genre},     {"comment", tags.comment}, {"part_of_set", tags.part_of_set},
                  {"track", tags.track},     {"user_link", tags.user_link}};
    std::string out = "{";
    auto add = [&out](const char* name, const std::string& value) {
        out += (out.size() > 1 ? ",\"" : "\"") + std::string(name) + "\":" + value;
    };
    for (const auto& f : fields) {
        if (f.text.text)
            add(f.name, JsonString(TagText(f.text)));
    }
    if (tags.genre_number)
        add("genre_number", std::to_string(tags.genre_number));
    if (tags.picture_size) {
        add("picture", "{\"mime\":" + JsonString(tags.picture_mime ? tags.picture_mime : "") +
                           ",\"size\":" + std::to_string(tags.picture_size) + "}");
    }
    return out + "}";
}

}  // namespace

int RunInfo(const Args& args) {
    if (args.size() != 1)
        return UsageError(args.empty() ? "FILE is missing" : "one argument too many: '" + args[1] + "'",
                          "usage: mediatool info FILE\n");
    // The tags come with the description, as PlayerExGetMediaInfo fills them (a source
    // without tags leaves them empty), so that a download is fetched once.
    Reader* reader = nullptr;
    MediaInfo info;
    MediaTags tags{};
    if (!OpenReader(args[0], &reader, &info, &tags)) {
        MediaTagsClear(&tags);  // what a reader filled before its description failed
        return 1;
    }
    std::vector<ShownSize> shown;
    std::vector<uint32_t> profiles;
    bool started = false;
    for (uint32_t i = 0; i < info.video_count; i++) {
        profiles.push_back(0);
        shown.push_back(ShownSizeOf(reader, i, info.video[i], &started, &profiles.back()));
    }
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
        // An H.264 track names its profile, and why it does not play when it does not.
        std::string profile;
        if (const char* name = H264ProfileName(profiles[i])) {
            profile = ",\"profile\":" + JsonString(name);
            const std::string refusal = ProfileRefusal(profiles[i]);
            if (!refusal.empty())
                profile += ",\"plays\":false,\"why\":" + JsonString(refusal);
        }
        std::printf("%s{\"fourcc\":\"%s\"%s,\"width\":%u,\"height\":%u,\"coded_width\":%u,\"coded_height\":%u,"
                    "\"frame_rate\":%u,\"bit_rate\":%u,\"config_bytes\":%u,\"max_sample_size\":%u,\"duration_ms\":%u}",
                    i ? "," : "", FourccText(v.fourcc).c_str(), profile.c_str(), shown[i].width, shown[i].height, v.width, v.height,
                    v.frame_rate, v.bit_rate, v.config_length, v.max_sample_size, v.duration);
    }
    std::printf("],\"text\":[");
    for (uint32_t i = 0; i < info.text_count; i++) {
        const TextTrackInfo& t = info.text[i];
        std::printf("%s{\"fourcc\":\"%s\",\"bit_rate\":%u,\"max_sample_size\":%u,\"duration_ms\":%u}", i ? "," : "",
                    FourccText(t.fourcc).c_str(), t.bit_rate, t.max_sample_size, t.duration);
    }
    std::printf("],\"tags\":%s}\n", TagsJson(tags).c_str());
    MediaTagsClear(&tags);
    return 0;
}

}  // namespace mediatool
