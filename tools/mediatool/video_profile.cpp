// Why a video track is not decoded, in the user's terms: the H.264 decoder plays
// Baseline only, and a Main or High profile track is refused whole with "Video decoder
// init failed"; these name the profile instead.
#include "engine/base/media_types.h"
#include "engine/player/reader_host.h"
#include "engine/video/h264/h264_profile.h"
#include "tools/mediatool/mediatool.h"

namespace mediatool {

namespace {

// Samples looked at for an SPS when the track's configuration holds none (a transport
// stream repeats its parameter sets before each key frame).
constexpr uint32_t kProfileSamples = 30;
// The longest wait for each of them (a live camera may send nothing).
constexpr uint32_t kProfileWaitMs = 5000;

struct ProfileSearch {
    uint32_t profile = 0;
    uint32_t looked = 0;
};

SdkStatus LookForSps(void* context, const SampleRequest& sample) {
    auto* search = static_cast<ProfileSearch*>(context);
    search->profile = H264FindProfile(sample.buffer, sample.length);
    return search->profile || ++search->looked >= kProfileSamples ? kSdkErrEndOfTrack : kSdkOk;
}

}  // namespace

bool IsH264Track(const VideoTrackInfo& track) {
    return track.fourcc == FourccFromText("H264") || track.fourcc == FourccFromText("AVC1");
}

uint32_t H264TrackProfile(Reader* reader, uint32_t index, const VideoTrackInfo& track, bool* started) {
    if (!IsH264Track(track))
        return 0;
    if (const uint32_t profile = H264FindProfile(track.config, track.config_length))
        return profile;
    if (!*started) {
        if (SdkFailed(StartAtBeginning(reader)))
            return 0;
        *started = true;
    }
    ProfileSearch search;
    ForEachSample(reader, kTrackVideo, index, LookForSps, &search, kProfileWaitMs);
    return search.profile;
}

std::string ProfileRefusal(uint32_t profile) {
    char text[96];
    return H264ProfileRefusal(profile, text, sizeof text) ? text : "";
}

std::string VideoRefusalOfFile(const std::string& file) {
    Reader* reader = nullptr;
    const std::u16string path = WidePath(file);
    ReaderOpenParams params{};
    params.path = path.c_str();
    if (SdkFailed(ReaderOpen(&reader, &params)))
        return "";
    MediaInfo info{};
    uint32_t profile = 0;
    if (!SdkFailed(ReaderGetInfo(reader, &info)) && info.video_count > 0) {
        bool started = false;
        profile = H264TrackProfile(reader, 0, info.video[0], &started);
    }
    ReaderClose(reader);
    return ProfileRefusal(profile);
}

}  // namespace mediatool
