// The reader host's completion of a description and its index thread, on a reader
// table made for the test.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/base/mem.h"
#include "engine/io/waiting_stream.h"
#include "engine/player/reader_host.h"
#include "platform/os/os_file.h"
#include "tests/streaming/http/scripted_server.h"
#include "tests/support/test_data.h"

namespace {

std::atomic<int> g_index_calls{0};
SdkStatus g_index_answer = 0;

SdkStatus FakeInfo(void*, MediaInfo* info) {
    info->duration = 5000;
    info->audio_count = 2;
    info->audio[0].sample_rate = 44100;                        // bit rate 0
    info->audio[1] = AudioTrackInfo{80, 44100, 2, 16, 0, 0, 128000, {}, 0, 0, 0, 0, 0};
    info->video_count = 2;
    info->video[0].width = 1920;
    info->video[0].height = 1080;
    info->video[0].fourcc = FourccFromText("mp4v");
    info->video[1].width = 2048;
    info->video[1].height = 2048;
    info->video[1].duration = 1234;
    info->text_count = 2;
    info->text[1].rate = 10;
    info->text[1].bit_rate = 8000;
    return 0;
}

SdkStatus FakeIndex(void*, uint32_t) {
    g_index_calls++;
    return g_index_answer;
}

Reader* FakeReader() {
    Reader* reader = MemNew<Reader>();
    reader->lock = LockCreate();
    reader->ops.get_info = FakeInfo;
    reader->ops.make_index = FakeIndex;
    return reader;
}

TEST(ReaderHostDefaults, CompletesEveryTrack) {
    g_index_calls = 0;
    Reader* reader = FakeReader();
    MediaInfo info{};
    g_index_answer = kSdkErrEndOfTrack;  // index complete at once
    ASSERT_EQ(ReaderGetInfo(reader, &info), 0);
    EXPECT_EQ(info.buffering_step, 1000u);
    EXPECT_EQ(info.audio[0].max_sample_size, 8192u);  // 11,025 capped
    EXPECT_EQ(info.audio[1].max_sample_size, 8000u);  // 128 kbit/s for 500 ms
    EXPECT_EQ(info.audio[0].duration, 5000u);
    EXPECT_EQ(info.video[0].max_sample_size, 1036800u);
    EXPECT_EQ(info.video[1].max_sample_size, 1048576u);
    EXPECT_EQ(info.video[0].fourcc, FourccFromText("MP4V"));
    EXPECT_EQ(info.video[1].duration, 1234u);
    EXPECT_EQ(info.text[0].max_sample_size, 1024u);
    EXPECT_EQ(info.text[1].max_sample_size, 8000u * 125 / 10);
    EXPECT_EQ(reader->has_audio, 1u);
    EXPECT_EQ(reader->has_text, 1u);
    while (g_index_calls.load() == 0)
        ThreadSleep(1);
    ThreadSleep(30);
    EXPECT_EQ(g_index_calls.load(), 1);  // the answer ended indexing
    ReaderClose(reader);
}

TEST(ReaderHostIndex, CloseStopsARunningIndexThread) {
    g_index_calls = 0;
    g_index_answer = kSdkErrNotYetAvailable;  // asks to be called again
    Reader* reader = FakeReader();
    MediaInfo info{};
    ASSERT_EQ(ReaderGetInfo(reader, &info), 0);
    while (g_index_calls.load() == 0)
        ThreadSleep(1);
    ReaderClose(reader);  // joins the thread
    const int calls = g_index_calls.load();
    ThreadSleep(50);
    EXPECT_EQ(g_index_calls.load(), calls);
}

// An MP4 whose index ("moov") follows its media data, downloading over HTTP with its
// end trickling in: the description waits for the index to arrive instead of taking the
// missing bytes for a damaged file, and describes what the local file describes. A
// host's stop ends the wait at once; a download cut before the index arrives is a
// damaged file once it has ended.
TEST(ReaderHostDownload, AnIndexAtTheEndIsWaitedFor) {
    rrtest::ScriptedServer server{rrtest::DataPath("mp4")};
    ASSERT_TRUE(server.started());
    const std::u16string local = os::Utf8ToUtf16(rrtest::DataPath("mp4/rec_moov_last.mp4"));
    ReaderOpenParams params{};
    params.path = local.c_str();
    MediaInfo expected{};
    ASSERT_EQ(ReaderProbeInfo(&params, &expected), kSdkOk);
    ASSERT_EQ(expected.video_count, 1u);

    const auto describe = [&](const std::string& path, bool (*stop)(void*), MediaInfo* info) {
        const std::u16string url = os::Utf8ToUtf16(server.Url("http", path));
        ReaderOpenParams remote{};
        remote.path = url.c_str();
        Reader* reader = nullptr;
        SdkStatus status = ReaderOpen(&reader, &remote);
        if (!SdkFailed(status))
            status = ReaderGetInfo(reader, info, stop, nullptr);
        ReaderClose(reader);
        return status;
    };
    MediaInfo info{};
    ASSERT_EQ(describe("slowtail/rec_moov_last.mp4", nullptr, &info), kSdkOk);
    EXPECT_EQ(info.duration, expected.duration);
    EXPECT_EQ(info.video_count, expected.video_count);
    EXPECT_EQ(info.audio_count, expected.audio_count);
    EXPECT_EQ(info.video[0].width, expected.video[0].width);
    EXPECT_EQ(info.video[0].height, expected.video[0].height);

    info = MediaInfo{};
    EXPECT_EQ(describe("slowtail/rec_moov_last.mp4", [](void*) { return true; }, &info), kSdkErrNotYetAvailable);
    info = MediaInfo{};
    EXPECT_EQ(describe("cut/rec_moov_last.mp4", nullptr, &info), kSdkErrStreamSyntax);
}

// An MP3 file described by its Info header (a reader whose reads wait for their bytes in
// the stream, and whose description needs only the front) whose download stops sending
// after half its body: the reads wait at the front, and the stop command ends the wait
// (the reader then ends its track) while the download is still running.
TEST(ReaderHostDownload, AStopEndsAReadThatWaits) {
    rrtest::ScriptedServer server{rrtest::DataPath("rawaudio")};
    ASSERT_TRUE(server.started());
    const std::u16string url = os::Utf8ToUtf16(server.Url("http", "stall/info_56k.mp3"));
    ReaderOpenParams params{};
    params.path = url.c_str();
    Reader* reader = nullptr;
    ASSERT_EQ(ReaderOpen(&reader, &params), kSdkOk);
    MediaInfo info{};
    ASSERT_EQ(ReaderGetInfo(reader, &info), kSdkOk);
    ASSERT_EQ(info.audio_count, 1u);
    std::atomic<uint64_t> bytes{0};
    std::atomic<bool> done{false};
    std::thread reading([&] {
        uint8_t buffer[8192];
        for (;;) {
            SampleRequest request{};
            request.buffer = buffer;
            request.capacity = sizeof buffer;
            request.kind = kTrackAudio;
            const SdkStatus status = ReaderRead(reader, &request);
            if (SdkFailed(status))
                break;
            bytes += request.length;
        }
        done = true;
    });
    // Until the first bytes, or a reading that failed before them (then the wait below
    // would never end).
    while (bytes.load() == 0 && !done.load())
        ThreadSleep(1);
    ThreadSleep(100);  // most likely waiting at the front by now; if not, it stops there
    ReaderControl(reader, kReaderStop);
    reading.join();
    EXPECT_LT(bytes.load(), 16000u);
    EXPECT_FALSE(StreamSourceEnded(reader->stream));  // the download was still running
    ReaderClose(reader);
}

}  // namespace
