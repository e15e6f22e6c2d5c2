// The registry's choices: the container probe's decision per file, the reader host's
// answers for sources it cannot open, and the byte-stream table by source protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/io/byte_stream.h"
#include "engine/player/reader_host.h"
#include "engine/player/registry.h"
#include "engine/readers/container_magic.h"
#include "platform/os/os_file.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/test_data.h"

namespace {

TEST(ReaderProbe, NamesTheContainerOfEachSample) {
    struct Case {
        const char* file;
        uint32_t container;
        bool playable;  // the engine has this container's reader
    } cases[] = {
        {"fixture.3gp", kContainerMp4, true},
        {"fixture2.3gp", kContainerMp4, true},
        {"fixture.asf", kContainerAsf, true},
        {"fixture.wma.asf", kContainerAsf, true},
        {"fixture.wmv.asf", kContainerAsf, true},
        {"fixture.flv", kContainerFlv, true},
        {"fixture.ogg", kContainerOgg, true},
        {"fixture.ps.mpg", kContainerMpegPs, true},
        {"fixture.ts", kContainerMpegTs, true},
        {"fixture-realmedia-audio.rm", kContainerRealMedia, true},
        {"fixture-realmedia-video.rm", kContainerRealMedia, true},
        {"qcp.qcp", kContainerQcp, true},
        {"fixture.amr", kContainerRawMpegAudio, true},  // raw audio: its reader picks the codec
        {"4ch.wav", kContainerWav, true},
        {"M1F1-Alaw-AFsp.wav", kContainerWav, true},
        {"M1F1-int16-AFsp.wav", kContainerWav, true},
        {"M1F1-int24WE-AFsp.wav", kContainerWav, true},
        {"M1F1-uint8-AFsp.wav", kContainerWav, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto head = mp4test::ReadFileBytes(rrtest::DataPath(std::string("mp4/probe/") + c.file + ".head"));
        ASSERT_FALSE(head.empty());
        const ReaderProbeResult r = ReaderProbeBytes(head.data(), head.size());
        EXPECT_EQ(r.container, c.container);
        EXPECT_EQ(r.reader != nullptr, c.playable);
        if (!c.playable) {
            mp4test::Source src(head);
            EXPECT_EQ(src.open_status, kSdkErrUnsupportedFile);
        }
    }
}

TEST(ReaderProbe, RulesInOrder) {
    auto probe = [](std::vector<uint8_t> b) {
        b.resize(64);
        return ReaderProbeBytes(b.data(), b.size()).container;
    };
    auto text = [](const auto& s) { return std::vector<uint8_t>(s, s + sizeof(s) - 1); };
    // A RIFF file whose form type is AVI is AVI whatever follows.
    EXPECT_EQ(probe(text("RIFF\x10\x00\x00\x00" "AVI LIST")), kContainerAvi);
    EXPECT_EQ(probe(text("RIFF\x10\x00\x00\x00" "CDXAfmt ")), kContainerMpegPs);
    EXPECT_EQ(probe(text("\x1A\x45\xDF\xA3\x93\x42\x82\x88matroska")), kProbeNoContainer);
    EXPECT_EQ(probe(text("MThd\x00\x00\x00\x06")), kProbeNoContainer);
    EXPECT_EQ(probe(text("cmid")), kProbeNoContainer);
    EXPECT_EQ(probe(text("\xFF\xD8\xFF\xE0")), kContainerJpeg);
    EXPECT_EQ(probe(text("\x00\x00\x00\x18moov")), kContainerMp4);
    EXPECT_EQ(probe(text("\x00\x00\x00\x18mdat")), kContainerMp4);
    EXPECT_EQ(probe(text("CLF\x01")), kContainerClf);
    EXPECT_EQ(probe(text("\xFF\xFB\x90\x00")), kContainerRawMpegAudio);
    // A short source: nothing is read past its end.
    const uint8_t one = 0x47;
    EXPECT_EQ(ReaderProbeBytes(&one, 1).container, kContainerMpegTs);
    EXPECT_EQ(ReaderProbeBytes(nullptr, 0).container, kContainerRawMpegAudio);
}

// Recordings whose head was lost: transport stream packets of 188 or 192 bytes found at
// any offset of the first bytes, a program stream pack past the first byte. Bytes that
// merely hold sync bytes or a pack start code here and there are not taken for them.
TEST(ReaderProbe, HeadsLost) {
    const auto ts = mp4test::ReadFileBytes(rrtest::DataPath("mpegts/h264_aac_4s.ts"));
    const auto ps = mp4test::ReadFileBytes(rrtest::DataPath("mpegps/mpeg4_mp2_4s.mpg"));
    std::vector<uint8_t> m2ts;
    for (size_t i = 0; i + 188 <= ts.size(); i += 188) {
        m2ts.insert(m2ts.end(), {0x00, 0x12, 0x34, 0x56});
        m2ts.insert(m2ts.end(), ts.begin() + static_cast<ptrdiff_t>(i), ts.begin() + static_cast<ptrdiff_t>(i + 188));
    }
    auto probe = [](const std::vector<uint8_t>& b, size_t from, size_t n = 4096) {
        n = std::min(n, b.size() - from);
        return ReaderProbeBytes(b.data() + from, n).container;
    };
    for (size_t cut : {size_t{188 * 40}, size_t{188 * 40 + 1}, size_t{188 * 40 + 187}, size_t{10000}}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(probe(ts, cut), kContainerMpegTs);
        EXPECT_EQ(probe(m2ts, cut), kContainerMpegTs);
        EXPECT_EQ(probe(ps, cut), kContainerMpegPs);
        uint32_t first = 0, stride = 0;
        ASSERT_TRUE(TransportStreamLayout(m2ts.data() + cut, 4096, &first, &stride));
        EXPECT_EQ(stride, 192u);
        EXPECT_EQ((cut + first) % 192, 4u);
        ASSERT_TRUE(TransportStreamLayout(ts.data() + cut, 4096, &first, &stride));
        EXPECT_EQ(stride, 188u);
        EXPECT_EQ((cut + first) % 188, 0u);
    }
    EXPECT_EQ(probe(m2ts, 0), kContainerMpegTs);
    // Three packets' worth of a short cut file are enough; one sync byte is not.
    EXPECT_EQ(probe(ts, 188 * 40 + 5, 3 * 188), kContainerMpegTs);
    std::vector<uint8_t> noise(4096);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = static_cast<uint8_t>(i * 7 + 3);
    noise[5] = 0x47;
    noise[5 + 188] = 0x47;
    noise[5 + 2 * 188] = 0x47;  // three packets' sync bytes, then none
    const uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8, 0x12, 0x34};
    std::copy(std::begin(pack), std::end(pack), noise.begin() + 900);  // no start code after it
    EXPECT_NE(probe(noise, 0), kContainerMpegTs);
    EXPECT_NE(probe(noise, 0), kContainerMpegPs);
}

TEST(ReaderHost, NetworkSourcesAndFailures) {
    Reader* reader = nullptr;
    ReaderOpenParams params{};
    // RTSP URLs and session descriptions reach the RTSP reader.
    params.path = u"rtspt://127.0.0.1:1/live";
    EXPECT_EQ(ReaderOpen(&reader, &params), kSdkErrNoConnection);
    EXPECT_EQ(reader, nullptr);
    params.path = u"rtsph://127.0.0.1:1/live";
    EXPECT_EQ(ReaderOpen(&reader, &params), kSdkErrNoConnection);
    params.path = u"/nonexistent/session.SDP";
    EXPECT_EQ(ReaderOpen(&reader, &params), kSdkErrFileNotFound);  // named as any missing file
    params.path = u"/nonexistent/clip.mp4";
    EXPECT_EQ(ReaderOpen(&reader, &params), kSdkErrFileNotFound);
    // The same session description given as memory is probed as data: the raw audio
    // reader, the last choice, finds no audio in it.
    std::vector<uint8_t> sdp = {'v', '=', '0', '\n'};
    mp4test::Source src(sdp);
    EXPECT_EQ(src.open_status, 0);
    EXPECT_EQ(src.info_status, kSdkErrUnsupportedFile);
}

TEST(ReaderHost, ProbeInfoDescribesWithoutDefaults) {
    const std::string path = rrtest::DataPath("mp4/rec_basic.mp4");
    const std::u16string wide(path.begin(), path.end());
    ReaderOpenParams params{};
    params.path = wide.c_str();
    MediaInfo info{};
    ASSERT_EQ(ReaderProbeInfo(&params, &info), 0);
    EXPECT_EQ(info.video_count, 1u);
    EXPECT_EQ(info.video[0].max_sample_size, 0u);  // no post-processing here
    EXPECT_EQ(info.text[0].fourcc, FourccFromText("BLBX"));
}

TEST(Registry, StreamOpenChoosesImplementationByCasedPrefix) {
    ByteStream* stream = reinterpret_cast<ByteStream*>(1);
    // The HTTP download stream: nothing listens on port 1.
    EXPECT_EQ(RegistryStreamOpen(&stream, u"http://127.0.0.1:1/clip.mp4", 0, 0), kSdkErrNoConnection);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(RegistryStreamOpen(&stream, u"httpm://127.0.0.1:1/clip.mp4", 0, 0), kSdkErrNoConnection);
    // Upper case is a file path, and no such file exists.
    EXPECT_EQ(RegistryStreamOpen(&stream, u"HTTPM://host/clip.mp4", 0, 0), kSdkErrFileNotFound);
    EXPECT_EQ(RegistryStreamOpen(&stream, u"https://host/clip.mp4", 0, 0), kSdkErrFileNotFound);
    const std::u16string missing = os::Utf8ToUtf16(rrtest::TempDir() + "/missing.mp4");
    EXPECT_EQ(RegistryStreamOpen(&stream, missing.c_str(), 0, 0), kSdkErrFileNotFound);
    EXPECT_EQ(stream, nullptr);
    StreamClose(nullptr);
}

}  // namespace
