#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/streaming/rtp/rtp_depacketizer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Session {
    SdpSession* sdp = nullptr;
    explicit Session(const std::string& media) {
        const std::string text = "v=0\r\ns=x\r\nt=0 0\r\n" + media;
        EXPECT_EQ(SdpSessionCreate(&sdp, text.data(), text.size()), kSdkOk);
    }
    ~Session() { SdpSessionDestroy(sdp); }
    RtpDepacketizer* Depacketizer() const { return sdp ? RtpDepacketizerCreate(SdpGetTrack(sdp, 0)) : nullptr; }
};

Bytes Rtp(uint8_t payload_type, uint16_t seq, uint32_t ts, bool marker, const Bytes& payload) {
    Bytes p = {0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | payload_type), static_cast<uint8_t>(seq >> 8),
               static_cast<uint8_t>(seq), static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
               static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 0, 0, 0, 1};
    for (uint8_t b : payload)
        p.push_back(b);
    return p;
}

// Pushes a packet with its time in ms; the completed sample, or nothing (and its time).
Bytes Push(RtpDepacketizer* d, const Bytes& packet, uint32_t time = 0, uint32_t* sample_time = nullptr) {
    Bytes out;
    if (!RtpDepacketizerPush(d, packet.data(), static_cast<uint32_t>(packet.size()), &time))
        return out;
    uint32_t length = 0;
    EXPECT_EQ(RtpDepacketizerTakeSample(d, nullptr, 0, &length, &time), kSdkErrBufferTooSmall);
    out.resize(length);
    EXPECT_EQ(RtpDepacketizerTakeSample(d, out.data(), length, &length, &time), kSdkOk);
    if (sample_time)
        *sample_time = time;
    return out;
}

TEST(RtpPayloadRegistry, HandlersForTheSpeechVideoAndTextFormats) {
    const struct {
        const char* media;
        bool handled;
    } cases[] = {
        {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=fmtp:96 config=000001B0F5\r\na=control:v\r\n", true},
        {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H263-1998/90000\r\na=control:v\r\n", true},
        {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H263-2000/90000\r\na=control:v\r\n", true},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000/1\r\na=fmtp:97 octet-align=1\r\na=control:a\r\n", true},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR-WB/16000/1\r\na=fmtp:97 mode-set=0,2;octet-align=1\r\na=control:a\r\n",
         true},
        // The bandwidth-efficient layout, and CRCs or interleaving, are not read.
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000/1\r\na=control:a\r\n", false},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000/1\r\na=fmtp:97 octet-align=1;crc=1\r\na=control:a\r\n", false},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000/1\r\na=fmtp:97 octet-align=1; interleaving=4\r\na=control:a\r\n",
         false},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 EVRC/8000\r\na=control:a\r\n", true},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 EVRCB/8000\r\na=control:a\r\n", true},
        // The header-free format, and the wideband codec, are not read.
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 EVRC0/8000\r\na=control:a\r\n", false},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 EVRCWB/16000\r\na=control:a\r\n", false},
        {"m=audio 0 RTP/AVP 12\r\na=rtpmap:12 QCELP/8000\r\na=control:a\r\n", true},
        {"m=text 0 RTP/AVP 98\r\na=rtpmap:98 t140/1000\r\na=control:t\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.media);
        Session s(c.media);
        RtpDepacketizer* d = s.Depacketizer();
        EXPECT_EQ(d != nullptr, c.handled);
        RtpDepacketizerDestroy(d);
    }
}

TEST(RtpPayloadRegistry, TextIsOneSamplePerPacketAndRedundancyRecoversLoss) {
    // The redundancy format listed first and second: either way its payload type is known.
    for (const char* formats : {"100 98", "98 100"}) {
        SCOPED_TRACE(formats);
        Session s(std::string("m=text 0 RTP/AVP ") + formats +
                  "\r\na=rtpmap:98 t140/1000\r\na=rtpmap:100 red/1000\r\na=fmtp:100 98/98\r\na=control:t\r\n");
        RtpDepacketizer* d = s.Depacketizer();
        ASSERT_NE(d, nullptr);
        // One generation: block header (F, type 98, offset, length 1), primary header.
        auto red = [](char redundant, char primary) {
            return Bytes{0x80 | 98, 0x00, 0x04, 0x01, 98, static_cast<uint8_t>(redundant),
                         static_cast<uint8_t>(primary)};
        };
        // The marker bit only opens a burst; every packet is a sample at once.
        EXPECT_EQ(Push(d, Rtp(100, 1, 1000, true, red('x', 'a'))), Bytes{'a'});
        EXPECT_EQ(Push(d, Rtp(100, 2, 1300, false, red('a', 'b'))), Bytes{'b'});
        EXPECT_EQ(Push(d, Rtp(100, 3, 1600, false, red('b', 'c'))), Bytes{'c'});
        // Packet 4 ("d") is lost: packet 5 carries it as its redundant block.
        EXPECT_EQ(Push(d, Rtp(100, 5, 2200, false, red('d', 'e'))), (Bytes{'d', 'e'}));
        EXPECT_EQ(Push(d, Rtp(98, 6, 2500, false, {'f', 'g'})), (Bytes{'f', 'g'}));
        RtpDepacketizerDestroy(d);
    }
}

TEST(RtpPayloadRegistry, InterleavedSpeechSampleStartsAtItsFirstFrame) {
    Session s("m=audio 0 RTP/AVP 97\r\na=rtpmap:97 EVRC/8000\r\na=control:a\r\n");
    RtpDepacketizer* d = s.Depacketizer();
    ASSERT_NE(d, nullptr);
    // L = 2: packets 0, 1 and 2 of a group, one eighth-rate frame each, 20 ms apart.
    uint32_t time = 0;
    EXPECT_TRUE(Push(d, Rtp(97, 1, 1600, false, {0x10, 0x00, 0x10, 0xA0, 0xA0}), 200).empty());
    EXPECT_TRUE(Push(d, Rtp(97, 2, 1760, false, {0x11, 0x00, 0x10, 0xA1, 0xA1}), 220).empty());
    EXPECT_EQ(Push(d, Rtp(97, 3, 1920, false, {0x12, 0x00, 0x10, 0xA2, 0xA2}), 240, &time),
              (Bytes{1, 0xA0, 0xA0, 1, 0xA1, 0xA1, 1, 0xA2, 0xA2}));
    EXPECT_EQ(time, 200u);
    RtpDepacketizerDestroy(d);
}

TEST(RtpPayloadRegistry, H263FramesEndAtTheMarker) {
    Session s("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H263-1998/90000\r\na=control:v\r\n");
    RtpDepacketizer* d = s.Depacketizer();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(Push(d, Rtp(96, 1, 3000, false, {0x04, 0x00, 0x80, 0x02})).empty());
    EXPECT_EQ(Push(d, Rtp(96, 2, 3000, true, {0x00, 0x00, 0x55})), (Bytes{0, 0, 0x80, 0x02, 0x55}));
    // A frame whose first packet was lost keeps only its tail.
    EXPECT_TRUE(Push(d, Rtp(96, 4, 6000, false, {0x00, 0x00, 0x66})).empty());
    EXPECT_EQ(Push(d, Rtp(96, 5, 6000, true, {0x00, 0x00, 0x77})), (Bytes{0x66, 0x77}));
    RtpDepacketizerDestroy(d);
}

}  // namespace
