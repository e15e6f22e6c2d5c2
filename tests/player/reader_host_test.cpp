// The reader host's completion of a description and its index thread, on a reader
// table made for the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Asks the scripted server for path (a release of the bodies it holds back).
void Request(uint16_t port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    char answer[256];
    EXPECT_GT(recv(fd, answer, sizeof answer, 0), 0);
    close(fd);
}

// Downloads described from their front while the server holds the rest back (so the
// description cannot have waited for it): the tracks are the local file's; a duration
// the container's head carries is the local file's, one measured at the end of the data
// is estimated within 5 % (constant-rate clips). Once the rest has arrived, the whole
// file's description gives the local durations.
TEST(ReaderHostDownload, ADownloadIsDescribedFromItsFront) {
    struct Case {
        const char* file;
        uint32_t front_share;  // % of the body the server sends before it holds
        double tolerance;      // share of the duration the estimate may miss by; 0: exact
    };
    // The AVI and MP3 durations come from the head (the AVI header, the MP3 bit rate and
    // size); the Vorbis stream is not constant-rate.
    const Case cases[] = {
        {"front.ts", 50, 0.05},  {"front.mpg", 75, 0.05}, {"front.aac", 75, 0.05}, {"front.flv", 50, 0.05},
        {"front.ogg", 50, 0.15}, {"front.avi", 50, 0},    {"front.mp3", 75, 0},
    };
    rrtest::ScriptedServer server{rrtest::DataPath("http_front")};
    ASSERT_TRUE(server.started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::u16string local = os::Utf8ToUtf16(rrtest::DataPath(std::string("http_front/") + c.file));
        ReaderOpenParams params{};
        params.path = local.c_str();
        Reader* local_reader = nullptr;
        ASSERT_EQ(ReaderOpen(&local_reader, &params), kSdkOk);
        MediaInfo expected{};
        ASSERT_EQ(ReaderGetInfo(local_reader, &expected), kSdkOk);
        ReaderClose(local_reader);

        const std::u16string url = os::Utf8ToUtf16(
            server.Url("http", "front" + std::to_string(c.front_share) + "/" + c.file));
        ReaderOpenParams remote{};
        remote.path = url.c_str();
        Reader* reader = nullptr;
        ASSERT_EQ(ReaderOpen(&reader, &remote), kSdkOk);
        MediaInfo info{};
        ASSERT_EQ(ReaderGetInfoFromFront(reader, &info, nullptr, nullptr), kSdkOk);
        EXPECT_FALSE(StreamSourceEnded(reader->stream));  // held back: described from the front
        EXPECT_EQ(info.audio_count, expected.audio_count);
        EXPECT_EQ(info.video_count, expected.video_count);
        EXPECT_NEAR(info.duration, expected.duration, expected.duration * c.tolerance);
        MediaInfo whole{};
        EXPECT_FALSE(ReaderWholeInfo(reader, &whole));  // not before the download's end

        Request(server.port(), std::string("release/") + c.file);
        while (!StreamSourceEnded(reader->stream))
            ThreadSleep(5);
        ASSERT_TRUE(ReaderWholeInfo(reader, &whole));
        EXPECT_EQ(whole.duration, expected.duration);
        for (uint32_t i = 0; i < expected.audio_count; i++)
            EXPECT_EQ(whole.audio[i].duration, expected.audio[i].duration);
        for (uint32_t i = 0; i < expected.video_count; i++)
            EXPECT_EQ(whole.video[i].duration, expected.video[i].duration);
        EXPECT_FALSE(ReaderWholeInfo(reader, &whole));  // once
        ReaderClose(reader);
    }
}

std::string ReadText(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

void WriteText(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

uint32_t OggCrc(const std::string& page) {
    uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// An Ogg file copies times as long as one: the sound pages of each further copy follow
// the file's own, their granule positions moved on by the copy's start, the page numbers
// running on, the end-of-stream flag on the last page only, the checksums made again.
std::string LongOgg(const std::string& one, int copies) {
    struct Page {
        std::string bytes;
        uint64_t granule;
    };
    std::vector<Page> pages;
    for (size_t at = 0; at + 27 <= one.size() && one.compare(at, 4, "OggS") == 0;) {
        const auto segments = static_cast<unsigned char>(one[at + 26]);
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; i++)
            length += static_cast<unsigned char>(one[at + 27 + i]);
        uint64_t granule = 0;
        std::memcpy(&granule, one.data() + at + 6, 8);
        pages.push_back({one.substr(at, length), granule});
        at += length;
    }
    const uint64_t span = pages.empty() ? 0 : pages.back().granule;
    std::string out;
    uint32_t sequence = 0;
    for (int copy = 0; copy < copies; copy++) {
        for (size_t i = 0; i < pages.size(); i++) {
            if (copy > 0 && pages[i].granule == 0)
                continue;  // the header pages come once
            std::string page = pages[i].bytes;
            const uint64_t granule = pages[i].granule + span * static_cast<uint64_t>(copy);
            std::memcpy(&page[6], &granule, 8);
            std::memcpy(&page[18], &sequence, 4);
            sequence++;
            page[5] = static_cast<char>(page[5] & ~4);
            if (copy == copies - 1 && i + 1 == pages.size())
                page[5] = static_cast<char>(page[5] | 4);
            std::memset(&page[22], 0, 4);
            const uint32_t crc = OggCrc(page);
            std::memcpy(&page[22], &crc, 4);
            out += page;
        }
    }
    return out;
}

// Sound-only streams (ADTS, Ogg) of a download start from the first bytes that hold
// frames, not from the first megabyte (or quarter of the file): described while the
// server holds all but a tenth back. While a paced download runs, the estimate of the
// duration is made again as the bytes arrive, each within the tolerance of the whole
// file's, and the whole file's description follows the download's end.
TEST(ReaderHostDownload, SoundStreamsStartFromTheirFirstFramesAndTheirEstimateFollows) {
    const std::string dir = rrtest::TempDir();
    const std::string aac = ReadText(rrtest::DataPath("http_front/front.aac"));
    const std::string ogg = ReadText(rrtest::DataPath("http_front/front.ogg"));
    ASSERT_FALSE(aac.empty());
    ASSERT_FALSE(ogg.empty());
    std::string long_aac;
    for (int i = 0; i < 8; i++)
        long_aac += aac;
    WriteText(dir + "/long.aac", long_aac);  // 800 KB, 128 s
    WriteText(dir + "/long.ogg", LongOgg(ogg, 8));
    struct Case {
        const char* file;
        double tolerance;  // share of the duration an estimate may miss by
    };
    const Case cases[] = {{"long.aac", 0.05}, {"long.ogg", 0.15}};
    rrtest::ScriptedServer server{dir};
    ASSERT_TRUE(server.started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::u16string local = os::Utf8ToUtf16(dir + "/" + c.file);
        ReaderOpenParams params{};
        params.path = local.c_str();
        Reader* local_reader = nullptr;
        ASSERT_EQ(ReaderOpen(&local_reader, &params), kSdkOk);
        MediaInfo expected{};
        ASSERT_EQ(ReaderGetInfo(local_reader, &expected), kSdkOk);
        ReaderClose(local_reader);
        ASSERT_GT(expected.duration, 100000u);

        // A tenth sent, the rest held: more than the 64 KiB the description waits for.
        const std::u16string held = os::Utf8ToUtf16(server.Url("http", std::string("front10/") + c.file));
        ReaderOpenParams held_params{};
        held_params.path = held.c_str();
        Reader* reader = nullptr;
        ASSERT_EQ(ReaderOpen(&reader, &held_params), kSdkOk);
        MediaInfo info{};
        ASSERT_EQ(ReaderGetInfoFromFront(reader, &info, nullptr, nullptr), kSdkOk);
        EXPECT_FALSE(StreamSourceEnded(reader->stream));
        EXPECT_NEAR(info.duration, expected.duration, expected.duration * c.tolerance);
        Request(server.port(), std::string("release/") + c.file);
        ReaderClose(reader);

        const std::u16string paced = os::Utf8ToUtf16(server.Url("http", std::string("pace128k/") + c.file));
        ReaderOpenParams paced_params{};
        paced_params.path = paced.c_str();
        ASSERT_EQ(ReaderOpen(&reader, &paced_params), kSdkOk);
        ASSERT_EQ(ReaderGetInfoFromFront(reader, &info, nullptr, nullptr), kSdkOk);
        int estimates = 0;
        MediaInfo whole{};
        for (;;) {
            const bool ended = StreamSourceEnded(reader->stream);
            MediaInfo next{};
            if (ReaderWholeInfo(reader, &next)) {
                EXPECT_NEAR(next.duration, expected.duration, expected.duration * c.tolerance);
                EXPECT_EQ(next.audio[0].duration, next.duration);
                whole = next;
                if (!ended && !StreamSourceEnded(reader->stream))
                    estimates++;
            } else if (ended) {
                break;
            }
            ThreadSleep(5);
        }
        EXPECT_GE(estimates, 1);  // made again while the download ran
        EXPECT_EQ(whole.duration, expected.duration);
        ReaderClose(reader);
    }
}

}  // namespace
