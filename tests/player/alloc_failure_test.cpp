// Out-of-memory walks over the engine's cleanup paths: an operation runs again and again
// with its first, second, third ... allocation failing (the allocator's test seam) until
// a run completes without reaching the failing allocation. Every run must end cleanly:
// a failure status (or for the player a refused open or the stopped callback), or
// success with exactly what a run without failures delivers; and it must give back
// every block it took (the allocator's own count here, the leak checker in the
// sanitizer build).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/audio_dec.h"
#include "engine/base/mem.h"
#include "engine/io/file_read_worker.h"
#include "engine/player/player_context.h"
#include "engine/player/reader_host.h"
#include "engine/video/video_dec.h"
#include "platform/audio/audio_stream.h"
#include "platform/display/virtual_display.h"
#include "platform/os/os_file.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/test_data.h"
#include "tests/support/video_fixtures.h"

namespace {

// A walk that has not ended after this many steps is a runaway (an operation that keeps
// allocating however often it fails).
constexpr uint64_t kMaxSteps = 20000;

// FNV-1a over everything an operation delivers, so that a run can be compared with the
// run without failures.
struct Digest {
    uint64_t value = 0xcbf29ce484222325ull;
    void Bytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; i++) {
            value ^= p[i];
            value *= 0x100000001b3ull;
        }
    }
    void Word(uint64_t w) { Bytes(&w, sizeof w); }
};

// What one run of an operation gave.
struct Outcome {
    SdkStatus status = kSdkOk;  // the first failure, or kSdkOk
    uint64_t digest = 0;        // of everything delivered
    uint64_t reached = 0;       // allocations made by the part under test
};

// The status of a run that fails: the first failure kept.
void Keep(SdkStatus* first, SdkStatus status) {
    if (!SdkFailed(*first) && SdkFailed(status))
        *first = status;
}

struct WalkResult {
    uint64_t points = 0;  // allocations of a complete run, each made to fail once
    double seconds = 0;
};

// A file opened through a read worker is closed and freed on the worker's own thread,
// which no close waits for: its blocks are counted once the workers have ended.
void WaitForFileWorkers() {
    for (int i = 0; i < 5000 && FileReadWorkersRunning() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(FileReadWorkersRunning(), 0u) << "a file worker did not end";
}

// Runs the operation once without failures for the reference, then with allocation n
// failing for n = 1, 2, ... Stops at the first faulty run so the report stays short.
template <typename Run>
WalkResult WalkAllocations(const std::string& name, Run run) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome reference = run();
    EXPECT_EQ(reference.status, kSdkOk) << name << ": the run without failures fails";
    WalkResult result;
    for (uint64_t n = 1; n <= kMaxSteps; n++) {
        MemFailAllocation(n);
        const Outcome out = run();
        WaitForFileWorkers();
        const int64_t outstanding = MemBlocksOutstanding();
        MemFailAllocation(0);
        EXPECT_EQ(outstanding, 0) << name << ": blocks kept after allocation " << n << " failed";
        if (out.reached < n) {
            // The operation ended before the failing allocation: a complete run.
            EXPECT_EQ(out.status, kSdkOk) << name << ": failed without a failed allocation (step " << n << ")";
            EXPECT_EQ(out.digest, reference.digest) << name << ": a complete run differs from the reference";
            result.points = n - 1;
            break;
        }
        if (!SdkFailed(out.status)) {
            EXPECT_EQ(out.digest, reference.digest)
                << name << ": success with other data after allocation " << n << " failed";
        }
        if (::testing::Test::HasFailure()) {
            std::printf("[ walk ] %s: fault at allocation %llu\n", name.c_str(), static_cast<unsigned long long>(n));
            return result;
        }
        if (n == kMaxSteps)
            ADD_FAILURE() << name << ": still allocating after " << kMaxSteps << " failures";
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ walk ] %s: %llu allocation points in %.2f s\n", name.c_str(),
                static_cast<unsigned long long>(result.points), result.seconds);
    return result;
}

// ---- the MP4 reader through the reader host ----

void DigestInfo(Digest* d, const MediaInfo& info) {
    d->Word(info.container_type);
    d->Word(info.duration);
    d->Word(info.audio_count);
    d->Word(info.video_count);
    d->Word(info.text_count);
    for (uint32_t i = 0; i < info.audio_count && i < kMaxAudioTracks; i++) {
        const AudioTrackInfo& a = info.audio[i];
        d->Word(a.codec_id);
        d->Word(a.sample_rate);
        d->Word(a.channels);
        d->Word(a.max_sample_size);
        d->Bytes(a.config, a.config_length);
    }
    for (uint32_t i = 0; i < info.video_count && i < kMaxVideoTracks; i++) {
        const VideoTrackInfo& v = info.video[i];
        d->Word(v.fourcc);
        d->Word(v.width);
        d->Word(v.height);
        d->Word(v.max_sample_size);
        d->Bytes(v.config, v.config_length);
    }
    for (uint32_t i = 0; i < info.text_count && i < kMaxTextTracks; i++)
        d->Word(info.text[i].fourcc);
}

// Reads `count` samples of each kind the source has into the digest, with buffers of
// `capacity` bytes.
SdkStatus ReadSamples(Reader* reader, const MediaInfo& info, uint32_t count, Digest* d,
                      uint32_t capacity = 64 * 1024) {
    const uint32_t kinds[3][2] = {{kTrackAudio, info.audio_count}, {kTrackVideo, info.video_count},
                                  {kTrackText, info.text_count}};
    std::vector<uint8_t> buffer(capacity);
    for (const auto& [kind, tracks] : kinds) {
        for (uint32_t i = 0; i < count && tracks != 0; i++) {
            SampleRequest request{};
            request.buffer = buffer.data();
            request.capacity = static_cast<uint32_t>(buffer.size());
            request.kind = kind;
            const SdkStatus status = ReaderRead(reader, &request);
            if (SdkFailed(status))
                return status;
            d->Word(kind);
            d->Word(request.time);
            d->Word(request.duration);
            d->Word(request.key);
            d->Bytes(buffer.data(), request.length);
        }
    }
    return kSdkOk;
}

// Open, describe, read, seek to the middle, read again, close.
Outcome RunReader(const std::u16string& path, uint32_t capacity = 64 * 1024) {
    Outcome out;
    Digest d;
    ReaderOpenParams params{};
    params.path = path.c_str();
    Reader* reader = nullptr;
    out.status = ReaderOpen(&reader, &params);
    MediaInfo info{};
    if (!SdkFailed(out.status))
        out.status = ReaderGetInfo(reader, &info);
    if (!SdkFailed(out.status)) {
        DigestInfo(&d, info);
        out.status = ReadSamples(reader, info, 3, &d, capacity);
    }
    if (!SdkFailed(out.status)) {
        uint32_t ms = info.duration / 2;
        if (!ReaderSeek(reader, &ms, 0))
            out.status = kSdkErrRandomAccess;
        d.Word(ms);
    }
    if (!SdkFailed(out.status))
        out.status = ReadSamples(reader, info, 2, &d, capacity);
    ReaderClose(reader);
    out.digest = d.value;
    out.reached = MemAllocationCount();
    return out;
}

TEST(AllocFailure, Mp4ReaderOpenReadSeekClose) {
    for (const char* file : {"mp4/rec_basic.mp4", "mp4/frag.mp4", "mp4/fixture.m4a"}) {
        const std::u16string path = os::Utf8ToUtf16(rrtest::DataPath(file));
        const WalkResult walk = WalkAllocations(file, [&] { return RunReader(path); });
        if (HasFailure())
            return;
        EXPECT_GT(walk.points, 0u) << file;
    }
}

// The AVI reader with an idx1, with OpenDML indexes and with fixed-size PCM (indexed
// files: its index thread has nothing to do and allocates nothing).
TEST(AllocFailure, AviReaderOpenReadSeekClose) {
    for (const char* file : {"avi/h264_aac.avi", "avi/opendml.avi", "avi/two_audio.avi"}) {
        const std::u16string path = os::Utf8ToUtf16(rrtest::DataPath(file));
        const WalkResult walk = WalkAllocations(file, [&] { return RunReader(path); });
        if (HasFailure())
            return;
        EXPECT_GT(walk.points, 0u) << file;
    }
}

// The Ogg reader (its scratch buffer), the CLF reader (a stream clone per track) and the
// ASF reader (its tracks, the second one on a clone of the stream).
TEST(AllocFailure, OggClfAndAsfReadersOpenReadSeekClose) {
    for (const char* file : {"ogg/vorbis_44k.ogg", "clf/rec_basic.clf", "asf/h264_aac.asf", "asf/mpeg4_aac_MP4S.asf"}) {
        const std::u16string path = os::Utf8ToUtf16(rrtest::DataPath(file));
        const WalkResult walk = WalkAllocations(file, [&] { return RunReader(path); });
        if (HasFailure())
            return;
        EXPECT_GT(walk.points, 0u) << file;
    }
}

// The audio-file readers: raw MP3 after an ID3 tag, ADTS and AMR (whose frame scan builds
// an index), WAV and variable-rate QCP, read in slices of 200 bytes.
TEST(AllocFailure, AudioFileReadersOpenReadSeekClose) {
    for (const char* file : {"rawaudio/tags_v23.mp3", "aac/fixture-adts-mpeg4-2.aac", "rawaudio/fixture.amr",
                             "wav/s16le.wav", "wav/qcp.qcp"}) {
        const std::u16string path = os::Utf8ToUtf16(rrtest::DataPath(file));
        const WalkResult walk = WalkAllocations(file, [&] { return RunReader(path, 200); });
        if (HasFailure())
            return;
        EXPECT_GT(walk.points, 0u) << file;
    }
}

// The transport and program stream readers (their units and picture buffers grow as
// they read).
TEST(AllocFailure, MpegStreamReadersOpenReadSeekClose) {
    for (const char* file : {"mpegts/h264_aac.ts", "mpegps/mpeg2_ac3.vob", "mpegps/mpeg2_lpcm.vob"}) {
        const std::u16string path = os::Utf8ToUtf16(rrtest::DataPath(file));
        const WalkResult walk = WalkAllocations(file, [&] { return RunReader(path); });
        if (HasFailure())
            return;
        EXPECT_GT(walk.points, 0u) << file;
    }
}

// ---- the H.264 plug-in through the video decoder wrapper ----

constexpr uint32_t kVideoPictures = 4;

// Creates the decoder on the first access unit and decodes the first pictures.
Outcome RunVideo(const std::vector<std::vector<uint8_t>>& units, uint32_t width, uint32_t height) {
    Outcome out;
    Digest d;
    VideoTrackInfo track{};
    track.fourcc = FourccFromText("AVC1");
    track.width = width;
    track.height = height;
    // The decoder may write the three bytes after a sample's data.
    std::vector<uint8_t> bytes(units[0].size() + 3);
    std::memcpy(bytes.data(), units[0].data(), units[0].size());
    SampleRequest first{bytes.data(), static_cast<uint32_t>(units[0].size()), 0, 0, 0, 0, kTrackVideo, 1};
    VideoDec* dec = nullptr;
    out.status = VideoDecCreate(&dec, &first, &track, 1);
    uint32_t pictures = 0;
    for (size_t i = 0; !SdkFailed(out.status) && i < units.size() && pictures < kVideoPictures; i++) {
        bytes.assign(units[i].size() + 3, 0);
        std::memcpy(bytes.data(), units[i].data(), units[i].size());
        SampleRequest packet{bytes.data(), static_cast<uint32_t>(units[i].size()), 0, 40 * static_cast<uint32_t>(i),
                             40, 0, kTrackVideo, 0};
        if (VideoDecProbe(dec, &packet) == kSdkErrNoPicture)
            continue;
        VideoPicture picture{};
        SdkStatus status;
        do {
            status = VideoDecDecode(dec, &packet, &picture);
            if (picture.y) {
                pictures++;
                for (uint32_t y = 0; y < height; y++)
                    d.Bytes(picture.y + static_cast<size_t>(y) * picture.stride, width);
                for (uint32_t y = 0; y < height / 2; y++) {
                    d.Bytes(picture.u + static_cast<size_t>(y) * picture.stride / 2, width / 2);
                    d.Bytes(picture.v + static_cast<size_t>(y) * picture.stride / 2, width / 2);
                }
            }
        } while (status == kSdkErrOutputFullInputLeft);
        Keep(&out.status, status);
    }
    VideoDecDestroy(dec);
    d.Word(pictures);
    out.digest = d.value;
    out.reached = MemAllocationCount();
    return out;
}

TEST(AllocFailure, H264DecoderCreateAndFirstPictures) {
    struct Case {
        const char* file;
        uint32_t width, height;
    };
    // One reference frame, and sixteen (the most frame buffers the plug-in makes).
    const Case cases[] = {{"h264/x264/deblock_strong.264", 176, 144}, {"h264/x264/refs16.264", 176, 144}};
    for (const Case& c : cases) {
        const auto units = vtest::ReadAccessUnits(rrtest::DataPath(c.file));
        ASSERT_GT(units.size(), kVideoPictures) << c.file;
        const WalkResult walk = WalkAllocations(c.file, [&] { return RunVideo(units, c.width, c.height); });
        if (HasFailure())
            return;
        EXPECT_GT(walk.points, 0u) << c.file;
    }
}

// ---- the AAC plug-in through the audio decoder wrapper ----

constexpr uint32_t kAudioBlocks = 3;

// Creates the decoder on an ADTS stream and decodes the first blocks of sound.
Outcome RunAudio(const std::vector<uint8_t>& stream) {
    Outcome out;
    Digest d;
    AudioTrackInfo track{};
    track.codec_id = kCodecAac;
    std::vector<uint8_t> bytes = stream;
    SampleRequest packet{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0, 0, 0, kTrackAudio, 1};
    AudioDec* dec = nullptr;
    out.status = AudioDecCreate(&dec, &packet, &track);
    if (!SdkFailed(out.status)) {
        d.Word(track.sample_rate);
        d.Word(track.channels);
        std::vector<int16_t> left(track.pcm_block_size), right(track.pcm_block_size);
        for (uint32_t b = 0; b < kAudioBlocks && packet.length > 0; b++) {
            PcmBlock block{nullptr, {left.data(), right.data()}, 0, track.pcm_block_size, 0};
            const SdkStatus status = AudioDecDecode(dec, &packet, &block);
            if (status != kSdkErrOutputFullInputLeft && status != kSdkErrInputUsedUp)
                Keep(&out.status, status);
            d.Word(block.time);
            d.Bytes(left.data(), block.filled * sizeof(int16_t));
            if (track.channels == 2)
                d.Bytes(right.data(), block.filled * sizeof(int16_t));
        }
    }
    AudioDecDestroy(dec);
    out.digest = d.value;
    out.reached = MemAllocationCount();
    return out;
}

TEST(AllocFailure, AacDecoderCreateAndFirstBlocks) {
    for (const char* file : {"aac/s44k_128_ms.aac", "aac/m16k_48.aac"}) {
        const std::vector<uint8_t> stream = mp4test::ReadFileBytes(rrtest::DataPath(file));
        ASSERT_FALSE(stream.empty()) << file;
        const WalkResult walk = WalkAllocations(file, [&] { return RunAudio(stream); });
        if (HasFailure())
            return;
        EXPECT_GT(walk.points, 0u) << file;
    }
}

// ---- the player's open and prepare ----

struct PlayerEvents {
    std::atomic<int> opened{0};
    std::atomic<int> stopped{0};
    std::atomic<uint64_t> reached{0};
    // Which kinds play, when the opened callback runs.
    std::atomic<uint32_t> kinds{0};
    PlayerContext* ctx = nullptr;
};

uint32_t PlayingKinds(const PlayerContext* ctx) {
    return (ctx->audio_active.load() && !ctx->audio_ended.load() ? 1u : 0u) |
           (ctx->video_active.load() && !ctx->video_ended.load() ? 2u : 0u);
}

void OnOpened(void* user) {
    auto* e = static_cast<PlayerEvents*>(user);
    e->reached.store(MemAllocationCount());
    e->kinds.store(PlayingKinds(e->ctx));
    e->opened++;
}

void OnStopped(void* user) {
    auto* e = static_cast<PlayerEvents*>(user);
    e->reached.store(MemAllocationCount());
    e->stopped++;
}

template <typename Pred>
bool WaitFor(Pred pred, int ms) {
    for (int waited = 0; waited < ms && !pred(); waited += 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
}

// Creates the engine on the virtual devices, opens the source and waits until it has
// prepared (the opened callback) or given up (the stopped callback), then destroys it.
Outcome RunPlayer(const std::u16string& path, DisplayWindow* window) {
    Outcome out;
    Digest d;
    PlayerEvents events;
    PlayerCallbacks callbacks{OnOpened, OnStopped, nullptr, nullptr, &events};
    PlayerContext* ctx = PlayerExCreate(&callbacks);
    if (!ctx) {
        out.status = kSdkErrNoMemory;
        out.reached = MemAllocationCount();
        return out;
    }
    events.ctx = ctx;
    PlayerAudioConfig audio{};
    audio.flags = kAudioCfgDevice | kAudioCfgVolume | kAudioCfgMute;
    audio.device = kAudioDeviceDirectSound;
    audio.volume = 0xFFFFFFFF;
    audio.mute = 1;
    PlayerExSetAudioConfig(ctx, &audio);
    PlayerVideoConfig video{};
    video.flags = kVideoCfgDevice | kVideoCfgWindow;
    video.device = kVideoDeviceOem;
    video.window = window;
    PlayerExSetVideoConfig(ctx, 0, &video);
    PlayerOpenParams params{};
    params.path = path.c_str();
    PlayerStatus status{};
    if (PlayerExOpen(ctx, &params) != 1) {
        // A refused open must come with the error.
        PlayerExGetStatus(ctx, &status);
        out.status = status.last_error;
        out.reached = MemAllocationCount();
        d.Word(0xDEAD);
    } else if (!WaitFor([&] { return events.opened.load() + events.stopped.load() > 0; }, 10000)) {
        ADD_FAILURE() << "neither opened nor stopped within 10 s";
        out.status = kSdkErrBadArgument;
    } else if (events.opened.load()) {
        out.reached = events.reached.load();
        d.Word(events.kinds.load());
        LockEnter(ctx->lock);
        DigestInfo(&d, ctx->media);
        LockLeave(ctx->lock);
    } else {
        // A stopped callback must come with the error.
        WaitFor([&] { return ctx->state.load() == kStateIdle; }, 5000);
        PlayerExGetStatus(ctx, &status);
        out.status = status.last_error;
        out.reached = events.reached.load();
        d.Word(0xDEAD);
    }
    PlayerExDestroy(ctx);
    out.digest = d.value;
    return out;
}

TEST(AllocFailure, PlayerOpenAndPrepare) {
    audio::ForceBackend("virtual");
    DisplayWindow* window = VirtualWindowCreate(0, 0, 176, 144);
    ASSERT_NE(window, nullptr);
    // Video, sound and a data track; a fragmented file; sound only.
    for (const char* file : {"mp4/rec_basic.mp4", "mp4/frag.mp4", "mp4/fixture.m4a"}) {
        const std::u16string path = os::Utf8ToUtf16(rrtest::DataPath(file));
        const WalkResult walk = WalkAllocations(file, [&] { return RunPlayer(path, window); });
        if (HasFailure())
            break;
        EXPECT_GT(walk.points, 0u) << file;
    }
    VirtualWindowDestroy(window);
}

}  // namespace
