// mediatool decode-video FILE OUT.yuv [--frames N]: decodes the first video track (or an
// H.264 elementary stream) through the engine's video decoder and writes every picture
// as planar I420 at the size that is shown (the stream's crop window), in output order;
// one line per picture: "n time_ms width height".
// OUT is written only when a picture was decoded (through a temporary file, so that a
// failure leaves an existing OUT as it was; a pipe or device gets each picture as it is
// decoded). OUT may not be the input file (refused before anything is written). Exits 1
// with a message when the input cannot be read, when its decoder does not start (an
// H.264 profile other than Baseline is named), when no picture could be decoded, when reading stopped on an error, or
// when the stream changes its picture size ("Picture size changed", after the pictures
// of the first size, which are written). SIGINT or SIGTERM (a live camera's stream has
// no end: --frames bounds it) ends the decoding as the input's end does, OUT written with
// the pictures so far; then "stopped by SIGINT" on stderr and exit status 128 + the signal.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/player/reader_host.h"
#include "engine/video/h264/h264_annexb.h"
#include "engine/video/h264/h264_profile.h"
#include "engine/video/video_dec.h"
#include "tools/mediatool/mediatool.h"
#include "tools/mediatool/output_file.h"
#include "tools/mediatool/stop_signals.h"

namespace mediatool {

namespace {

bool IsH264ElementaryStream(const std::string& file) {
    const std::string ext = LowerExtension(file);
    return ext == "264" || ext == "h264" || ext == "jsv" || ext == "26l" || ext == "avc";
}

// Feeds packets to one VideoDec and writes its pictures.
class PictureWriter {
public:
    PictureWriter(std::string input, OutputFile* out, uint32_t max_frames)
        : input_(std::move(input)), out_(out), max_frames_(max_frames) {}
    ~PictureWriter() { VideoDecDestroy(dec_); }

    bool done() const { return written_ >= max_frames_ || write_failed_; }
    bool write_failed() const { return write_failed_; }
    uint32_t written() const { return written_; }

    // Decodes one packet; false on a failure that ends decoding.
    bool Decode(const uint8_t* data, size_t size, uint32_t time, uint32_t key, VideoTrackInfo* track) {
        SampleRequest sample = PaddedSample(data, size, time, kTrackVideo, &packet_);
        sample.key = key;
        if (!dec_) {
            VideoTrackInfo described = *track;
            const SdkStatus status = VideoDecCreate(&dec_, &sample, track, 1);
            if (SdkFailed(status)) {
                ReportRefusal(status, described, data, size);
                return false;
            }
        }
        if (VideoDecProbe(dec_, &sample) == kSdkErrNoPicture)
            return true;
        for (;;) {
            VideoPicture picture{};
            const SdkStatus status = VideoDecDecode(dec_, &sample, &picture);
            if (picture.y && !done())
                Write(picture);
            if (status == kSdkErrPictureSizeChanged) {
                ReportError(input_ + ": after " + std::to_string(written_) + " pictures", status);
                return false;
            }
            if (status != kSdkErrOutputFullInputLeft)
                return true;
        }
    }

    // At the end of the input: the picture a decoder still holds back (MPEG-4 Part 2
    // shows each picture one sample late) comes out on an empty sample.
    void Drain() {
        if (!dec_ || done())
            return;
        VideoPicture picture{};
        VideoDecDrain(dec_, &picture);
        if (picture.y)
            Write(picture);
    }

private:
    // Names the input and why its decoder did not start: an H.264 profile other than
    // Baseline by its name (from the configuration or this packet's SPS).
    void ReportRefusal(SdkStatus status, const VideoTrackInfo& track, const uint8_t* data, size_t size) {
        uint32_t profile = 0;
        if (status == kSdkErrVideoDecoderInit && IsH264Track(track)) {
            profile = H264FindProfile(track.config, track.config_length);
            if (!profile)
                profile = H264FindProfile(data, size);
        }
        ReportErrorWithReason(input_, status, ProfileRefusal(profile));
    }

    void Write(const VideoPicture& picture) {
        FILE* out = out_->Stream();
        if (!out) {
            write_failed_ = true;
            return;
        }
        const uint32_t w = dec_->crop_width;
        const uint32_t h = dec_->crop_height;
        for (uint32_t y = 0; y < h; y++)
            std::fwrite(picture.y + static_cast<size_t>(y) * picture.stride, 1, w, out);
        const uint32_t cw = (w + 1) / 2;
        const uint32_t ch = (h + 1) / 2;
        const uint32_t cstride = picture.stride / 2;
        // A grey picture has no chroma planes: neutral chroma is written.
        const std::vector<uint8_t> grey(picture.u && picture.v ? 0 : cw, 128);
        for (const uint8_t* plane : {picture.u, picture.v}) {
            for (uint32_t y = 0; y < ch; y++)
                std::fwrite(plane ? plane + static_cast<size_t>(y) * cstride : grey.data(), 1, cw, out);
        }
        if (!out_->PieceDone()) {
            write_failed_ = true;
            return;
        }
        // The line follows the picture out, so that a reader of a pipe sees both together.
        std::printf("%u %u %u %u\n", written_, picture.time, w, h);
        std::fflush(stdout);
        written_++;
    }

    std::string input_;
    OutputFile* out_;
    bool write_failed_ = false;
    uint32_t max_frames_;
    uint32_t written_ = 0;
    VideoDec* dec_ = nullptr;
    std::vector<uint8_t> packet_;
};

bool DecodeElementaryStream(const std::string& file, PictureWriter* writer) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        ReportError(file, kSdkErrFileNotFound);
        return false;
    }
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    VideoTrackInfo track{};
    track.fourcc = FourccFromText("H264");
    track.frame_rate = 25000;
    // Without a container the track states no size: the decoder takes it from the
    // stream's parameter sets.
    size_t pos = 0, begin = 0, end = 0;
    uint32_t n = 0;
    while (!writer->done() && H264NextAccessUnit(stream.data(), stream.size(), &pos, &begin, &end)) {
        if (!writer->Decode(stream.data() + begin, end - begin, n * 40, 0, &track))
            return false;
        n++;
    }
    return true;
}

// What the decoding of a reader's samples works with.
struct VideoWalk {
    PictureWriter* writer;
    OutputFile* out;
    StopSignals* stop;
};

SdkStatus DecodeVideoSample(void* context, MediaInfo& info, const SampleRequest& sample) {
    auto* walk = static_cast<VideoWalk*>(context);
    PictureWriter* writer = walk->writer;
    const uint32_t before = writer->written();
    if (!writer->Decode(sample.buffer, sample.length, sample.time, sample.key, &info.video[0]))
        return kSdkErrVideoDecoderInit;
    // The first picture made the temporary file: a second signal removes it.
    if (before == 0 && writer->written() != 0 && walk->out->WritePath() != walk->out->path())
        walk->stop->RemoveOnSecondSignal(walk->out->WritePath());
    return writer->done() ? kSdkErrEndOfTrack : kSdkOk;
}

}  // namespace

int RunDecodeVideo(const Args& args) {
    static const char kUsage[] = "usage: mediatool decode-video FILE OUT.yuv [--frames N]\n";
    uint32_t max_frames = 0xFFFFFFFFu;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); i++) {
        if (args[i] == "--frames") {
            if (i + 1 >= args.size())
                return UsageError("--frames needs a number", kUsage);
            if (!ParseUint(args[++i], &max_frames))
                return UsageError("--frames " + args[i] + ": not a number", kUsage);
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return UsageError("unknown option '" + args[i] + "'", kUsage);
        } else if (files.size() == 2) {
            return UsageError("one argument too many: '" + args[i] + "'", kUsage);
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2)
        return UsageError(files.empty() ? "FILE and OUT.yuv are missing" : "OUT.yuv is missing", kUsage);
    if (OutputIsInput(files[0], files[1]))
        return 1;
    const bool elementary = IsH264ElementaryStream(files[0]);
    // Before the engine starts any thread, so that none of them is interrupted. A raw
    // stream read here has an end: it is not watched for them.
    std::optional<StopSignals> stop;
    if (!elementary)
        stop.emplace();
    OutputFile out(files[1]);
    PictureWriter writer(files[0], &out, max_frames);
    VideoWalk walk{&writer, &out, stop ? &*stop : nullptr};
    bool ok = elementary ? DecodeElementaryStream(files[0], &writer)
                         : DecodeFirstTrack(files[0], kTrackVideo, DecodeVideoSample, &walk, kSdkErrVideoDecoderInit, *stop);
    const int stopped = stop ? stop->caught() : 0;
    if (ok)
        writer.Drain();
    if (writer.write_failed())
        return 1;
    if (writer.written() == 0) {
        // Nothing to write: OUT stays as it was.
        if (ok && stopped)
            return ReportStopped(files[0], stopped);
        if (ok && max_frames > 0) {
            std::fprintf(stderr, "mediatool: %s: no picture could be decoded\n", ShownName(files[0]).c_str());
            ok = false;
        }
        return ok ? 0 : 1;
    }
    ok = out.Commit() && ok;
    if (ok && stopped)
        return ReportStopped(files[0], stopped);
    return ok ? 0 : 1;
}

}  // namespace mediatool
