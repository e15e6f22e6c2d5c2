#include <gtest/gtest.h>

#include <string>

#include "engine/base/mem.h"
#include "engine/base/media_types.h"
#include "engine/streaming/sdp/sdp_parser.h"
#include "engine/streaming/sdp/sdp_session.h"

namespace {

struct Parsed {
    SdpSession* session = nullptr;
    SdkStatus status = kSdkOk;
    explicit Parsed(const std::string& text) { status = SdpSessionCreate(&session, text.data(), text.size()); }
    ~Parsed() { SdpSessionDestroy(session); }
    SdpTrack* Track(uint32_t i) const { return SdpGetTrack(session, i); }
};

// What GStreamer's RTSP server describes for an H.264 + AAC (LATM) mount.
const char* const kCameraSdp =
    "v=0\r\n"
    "o=- 1188340656180883 1 IN IP4 127.0.0.1\r\n"
    "s=Session streamed with GStreamer\r\n"
    "i=rtsp-server\r\n"
    "t=0 0\r\n"
    "a=tool:GStreamer\r\n"
    "a=type:broadcast\r\n"
    "a=control:*\r\n"
    "a=range:npt=0-95.5\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "b=AS:1200\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=framerate:29.97\r\n"
    "a=fmtp:96 packetization-mode=1;profile-level-id=42e01e;sprop-parameter-sets=Z0LgHtoCgL0B,aM48gA==\r\n"
    "a=control:stream=0\r\n"
    "m=audio 0 RTP/AVP 97 98\r\n"
    "b=as:64\r\n"
    "a=rtpmap:98 MP4A-LATM/44100/2\r\n"
    "a=fmtp:98 cpresent=0;config=400024203fc0;sbr-enabled=1;ps-enabled=1\r\n"
    "a=control:stream=1\r\n";

TEST(SdpParse, ReadsACameraDescription) {
    Parsed p(kCameraSdp);
    ASSERT_EQ(p.status, kSdkOk);
    ASSERT_EQ(SdpSessionGetTrackCount(p.session), 2u);
    EXPECT_STREQ(SdpSessionGetControl(p.session), "*");
    EXPECT_EQ(SdpSessionGetDuration(p.session), 95500u);

    const SdpTrack* video = p.Track(0);
    EXPECT_EQ(SdpTrackGetMediaType(video), kSdpMediaVideo);
    EXPECT_EQ(SdpTrackGetPayloadKind(video), kPayloadH264);
    EXPECT_EQ(PayloadKindToCodec(kPayloadH264), FourccFromText("AVC1"));
    EXPECT_EQ(SdpTrackGetProfileLevelId(video), 0x42u);
    EXPECT_EQ(SdpTrackGetH264Compat(video), 0xE0u);
    EXPECT_EQ(SdpTrackGetH264Level(video), 0x1Eu);
    EXPECT_EQ(SdpTrackGetClockRate(video), 90000u);
    EXPECT_EQ(SdpTrackGetFrameRate(video), 29970u);
    EXPECT_EQ(SdpTrackGetBitrate(video), 1200000u);
    EXPECT_EQ(SdpTrackGetDuration(video), 95500u);
    EXPECT_STREQ(SdpTrackGetControl(video), "stream=0");
    // Two parameter sets of 12 and 8 characters: records of 9 and 4 bytes.
    ASSERT_EQ(SdpTrackGetConfigLength(video), 17u);
    const uint8_t* config = SdpTrackGetConfigPtr(video);
    EXPECT_EQ(config[0], 0);
    EXPECT_EQ(config[1], 9);
    EXPECT_EQ(config[2], 0x67);
    EXPECT_EQ(config[11], 0);
    EXPECT_EQ(config[12], 4);
    EXPECT_EQ(config[13], 0x68);

    const SdpTrack* audio = p.Track(1);
    EXPECT_EQ(SdpTrackGetPayloadType(audio), 98u);  // the last format number
    EXPECT_EQ(SdpTrackGetPayloadKind(audio), kPayloadMp4aLatmPs);
    EXPECT_EQ(SdpTrackGetChannelsOrWidth(audio), 2u);
    EXPECT_EQ(SdpTrackGetBitrate(audio), 64000u);  // lower-case "as" too
    EXPECT_EQ(SdpTrackGetConfigLength(audio), 6u);
    EXPECT_EQ(SdpTrackGetConfigPtr(audio)[0], 0x40);
}

// One audio or video track with the given media-level lines.
std::string OneTrack(const std::string& media, const std::string& lines) {
    return "v=0\r\ns=x\r\nm=" + media + " 0 RTP/AVP 96\r\na=control:trackID=1\r\n" + lines;
}

TEST(SdpParse, TrackFieldsTable) {
    struct Case {
        const char* media;
        const char* lines;
        PayloadKind kind;
        uint32_t width_or_channels, height_or_mode, rate_or_size;
    };
    const Case cases[] = {
        {"audio", "a=rtpmap:96 MP4A-LATM/24000\r\na=fmtp:96 sbr-enabled=1\r\n", kPayloadMp4aLatmSbr, 1, 0, 0},
        {"audio", "a=rtpmap:96 mp4a-latm/24000/2\r\na=fmtp:96 ps-enabled=1;sbr-enabled=1\r\n", kPayloadMp4aLatmPs, 2, 0, 0},
        {"audio", "a=rtpmap:96 MPEG4-GENERIC/48000/2\r\n"
                  "a=fmtp:96 streamtype=5; mode=AAC-hbr; sizelength=13; indexlength=3; indexdeltalength=3; streamtype=5\r\n",
         kPayloadMpeg4Generic, 2, 3, 13},
        {"audio", "a=rtpmap:96 AMR-WB/16000\r\n", kPayloadAmrWb, 1, 0, 0},
        {"audio", "a=rtpmap:96 AMR/8000\r\n", kPayloadAmr, 1, 0, 0},
        {"audio", "a=rtpmap:96 L16/8000/2\r\n", kPayloadUnknown, 2, 0, 0},
        {"video", "a=rtpmap:96 MP4V-ES/90000\r\na=cliprect:0,0,144,176\r\n", kPayloadMp4vEs, 176, 144, 0},
        {"video", "a=rtpmap:96 H263-1998/90000\r\na=framesize:96 352-288\r\na=cliprect:0,0,144,176\r\n", kPayloadH263,
         352, 288, 0},
        {"video", "a=rtpmap:96 H264/90000\r\na=fmtp:96 framesize=320-240\r\n", kPayloadH264, 320, 240, 0},
        {"text", "a=rtpmap:96 T140/1000\r\n", kPayloadT140, 0, 0, 0},
        {"video", "a=rtpmap:96 JPEG/90000\r\n", kPayloadJpeg, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Parsed p(OneTrack(c.media, c.lines));
        ASSERT_EQ(p.status, kSdkOk);
        const SdpTrack* t = p.Track(0);
        EXPECT_EQ(SdpTrackGetPayloadKind(t), c.kind);
        EXPECT_EQ(SdpTrackGetChannelsOrWidth(t), c.width_or_channels);
        EXPECT_EQ(SdpTrackGetHeight(t), c.height_or_mode);
        EXPECT_EQ(SdpTrackGetFrameRate(t), c.rate_or_size);
    }
    Parsed generic(OneTrack("audio", "a=rtpmap:96 MPEG4-GENERIC/48000/2\r\n"
                                     "a=fmtp:96 mode=AAC-hbr;indexdeltalength=3;streamtype=5;indexlength=3\r\n"));
    uint32_t mode, size, index, delta;
    SdpTrackGetAacParams(generic.Track(0), &mode, &size, &index, &delta);
    EXPECT_EQ(delta, 3u);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(PayloadKindToCodec(kPayloadMp4aLatmSbr), 254u);
    EXPECT_EQ(PayloadKindToCodec(kPayloadMp4aLatmPs), 253u);
    EXPECT_EQ(PayloadKindToCodec(kPayloadUnknown), 0u);
    EXPECT_EQ(PayloadKindToCodec(kPayloadJpeg), FourccFromText("RTPJ"));
    // Motion JPEG by its static payload type alone, as cameras announce it; only video.
    Parsed jpeg("v=0\r\ns=x\r\nm=video 0 RTP/AVP 26\r\na=control:v\r\nm=audio 0 RTP/AVP 26\r\na=control:a\r\n");
    ASSERT_EQ(jpeg.status, kSdkOk);
    EXPECT_EQ(SdpTrackGetPayloadKind(jpeg.Track(0)), kPayloadJpeg);
    EXPECT_EQ(SdpTrackGetClockRate(jpeg.Track(0)), 90000u);
    EXPECT_NE(SdpTrackGetPayloadKind(jpeg.Track(1)), kPayloadJpeg);
}

TEST(SdpParse, MediaWordsAndDurations) {
    Parsed odd("v=0\r\nm=message 0 RTP/AVP 5\r\na=control:a\r\nm=video 0 RTP/AVP 96\r\na=control:b\r\n"
               "a=range:npt=0-\r\n");
    ASSERT_EQ(odd.status, kSdkOk);
    EXPECT_EQ(SdpTrackGetMediaType(odd.Track(0)), kSdpMediaAudio);
    EXPECT_EQ(SdpTrackGetDuration(odd.Track(1)), kSdpOpenDuration);

    Parsed now(OneTrack("video", "a=range:npt=now-\r\n"));
    EXPECT_EQ(SdpTrackGetDuration(now.Track(0)), kSdpOpenDuration);
    // No range anywhere: a live source, open-ended rather than zero long.
    Parsed live(OneTrack("video", ""));
    EXPECT_EQ(SdpSessionGetDuration(live.session), kSdpOpenDuration);
    EXPECT_EQ(SdpTrackGetDuration(live.Track(0)), kSdpOpenDuration);
    Parsed defaulted(OneTrack("video", "a=rtpmap:96 H264/90000\r\n"));
    EXPECT_EQ(SdpTrackGetBitrate(defaulted.Track(0)), 300000u);
}

// Media lines need no control: each is a track of its own (FFmpeg's description files
// name none; the RTSP reader asks for them only where it sets tracks up by RTSP).
TEST(SdpParse, MediaLinesWithoutControl) {
    Parsed p("v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n");
    ASSERT_NE(p.session, nullptr);
    EXPECT_EQ(SdpSessionGetTrackCount(p.session), 1u);
    EXPECT_EQ(SdpTrackGetControl(p.Track(0)), nullptr);
    Parsed two("v=0\r\nm=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
               "m=audio 5006 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\na=control:a\r\n");
    ASSERT_EQ(two.status, kSdkOk);
    ASSERT_EQ(SdpSessionGetTrackCount(two.session), 2u);
    EXPECT_EQ(SdpTrackGetControl(two.Track(0)), nullptr);
    EXPECT_STREQ(SdpTrackGetControl(two.Track(1)), "a");
    EXPECT_EQ(SdpTrackGetPayloadKind(two.Track(1)), kPayloadMpeg4Generic);
}

TEST(SdpParse, RefusesMalformedTexts) {
    const char* const bad[] = {
        "v=0\r\ns=x\r\n",                                                 // no track
        "",                                                               // empty
        "v=0\r\nx=1\r\nm=video 0 RTP/AVP 96\r\na=control:a\r\n",          // unlisted type letter
        "v=0\r\nV=0\r\nm=video 0 RTP/AVP 96\r\na=control:a\r\n",          // upper-case type letter
        "v 0\r\nm=video 0 RTP/AVP 96\r\na=control:a\r\n",                 // no '='
        "v= 0\r\nm=video 0 RTP/AVP 96\r\na=control:a\r\n",                // blank after '='
        "v=0\r\nm=audio 0 RTP/AVP 96\r\na=control:a\r\na=rtpmap:96\r\n",  // rtpmap without a name
        "v=0\r\nm=audio 0 RTP/AVP 96\r\na=control:a\r\na=rtpmap:96 AMR\r\n",
        "v=0\r\nm=audio 0 RTP/AVP 96\r\na=control:a\r\na=fmtp:96 config=zz\r\n",
        "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:a\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 profile-level-id=42\r\n",
        "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:a\r\na=cliprect:0,0,144\r\n",
        "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:a\r\nb=AS\r\n",
        "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:a\r\na=range:npt=\r\n",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        SdpSession* session = reinterpret_cast<SdpSession*>(1);
        EXPECT_EQ(SdpSessionCreate(&session, text, strlen(text)), kSdkErrProtocolSyntax);
        EXPECT_EQ(session, nullptr);
    }
    // An eleventh media line is refused instead of writing past the track table.
    std::string eleven = "v=0\r\n";
    for (int i = 0; i < 11; i++)
        eleven += "m=audio 0 RTP/AVP 0\r\na=control:t" + std::to_string(i) + "\r\n";
    EXPECT_EQ(Parsed(eleven).status, kSdkErrProtocolSyntax);
    eleven.resize(eleven.rfind("m="));
    EXPECT_EQ(Parsed(eleven).status, kSdkOk);
}

TEST(SdpParse, BoundsConfigurationsToTheArea) {
    const std::string hex(3000, 'a');
    Parsed big(OneTrack("audio", "a=fmtp:96 config=" + hex + "\r\n"));
    ASSERT_EQ(big.status, kSdkOk);
    EXPECT_EQ(SdpTrackGetConfigLength(big.Track(0)), kSdpConfigCapacity);
    std::string sets = "Z0LgHtoCgL0B";
    for (int i = 0; i < 100; i++)
        sets += ",Z0LgHtoCgL0B";
    Parsed many(OneTrack("video", "a=fmtp:96 sprop-parameter-sets=" + sets + "\r\n"));
    ASSERT_EQ(many.status, kSdkOk);
    EXPECT_LE(SdpTrackGetConfigLength(many.Track(0)), kSdpConfigCapacity);
    EXPECT_EQ(SdpTrackGetConfigLength(many.Track(0)) % 11, 0u);  // whole records only
}

TEST(SdpParse, ReleasesEverythingWhenMemoryRunsOut) {
    for (uint64_t n = 1;; n++) {
        MemFailAllocation(n);
        SdpSession* session = nullptr;
        const SdkStatus status = SdpSessionCreate(&session, kCameraSdp, strlen(kCameraSdp));
        const uint64_t attempted = MemAllocationCount();
        SdpSessionDestroy(session);
        const int64_t outstanding = MemBlocksOutstanding();
        MemFailAllocation(0);
        EXPECT_EQ(outstanding, 0) << n;
        if (attempted < n) {
            EXPECT_EQ(status, kSdkOk);
            break;
        }
        EXPECT_NE(status, kSdkOk) << n;
    }
}

TEST(SdpFindTrackByUrl, MatchesWholeControls) {
    Parsed p("v=0\r\nm=video 0 RTP/AVP 96\r\na=control:trackID=1\r\nm=audio 0 RTP/AVP 97\r\na=control:trackID=2\r\n"
             "m=audio 0 RTP/AVP 97\r\na=control:trackID=10\r\n");
    ASSERT_EQ(p.status, kSdkOk);
    const std::string url = "rtsp://cam/live/trackID=2";
    EXPECT_EQ(SdpFindTrackByUrl(p.session, url.data(), url.size()), p.Track(1));
    EXPECT_EQ(SdpFindTrackByUrl(p.session, url.data(), url.size() - 1), nullptr);
    const std::string ten = "rtsp://cam/live/trackID=10";
    EXPECT_EQ(SdpFindTrackByUrl(p.session, ten.data(), ten.size()), p.Track(2));
    const std::string query = "rtsp://cam/live/trackID=1?x=1";
    EXPECT_EQ(SdpFindTrackByUrl(p.session, query.data(), query.size()), p.Track(0));

    SdpSession* empty = nullptr;
    ASSERT_EQ(SdpSessionCreate(&empty, nullptr, 0), kSdkOk);
    EXPECT_EQ(SdpSessionGetTrackCount(empty), 0u);
    SdpSessionDestroy(empty);
}

}  // namespace
