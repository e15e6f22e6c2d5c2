// Fuzzes the RTP depacketisers with a hostile sender's packets: the input is a series of
// packets (fuzz_packets.h) pushed into a depacketiser of every payload format (H.264,
// LATM, MPEG4-GENERIC, MP4V-ES, H.263+, AMR, AMR-WB, EVRC, QCELP, T.140 with redundancy)
// and every completed sample is taken out. Nothing may read or write out of bounds; a
// sample too large for the buffer is reported with its size and taken on the next try.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/streaming/rtp/rtp_depacketizer.h"
#include "fuzz/fuzz_packets.h"

namespace {

const char kSdp[] =
    "v=0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:v\r\n"
    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MP4A-LATM/44100\r\na=fmtp:97 config=41002420\r\na=control:l\r\n"
    "m=audio 0 RTP/AVP 98\r\na=rtpmap:98 MPEG4-GENERIC/48000/2\r\n"
    "a=fmtp:98 mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3\r\na=control:g\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=control:m\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H263-1998/90000\r\na=control:h\r\n"
    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000\r\na=fmtp:97 octet-align=1\r\na=control:a\r\n"
    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR-WB/16000\r\na=fmtp:97 octet-align=1\r\na=control:w\r\n"
    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 EVRC/8000\r\na=control:e\r\n"
    "m=audio 0 RTP/AVP 12\r\na=rtpmap:12 QCELP/8000\r\na=control:q\r\n"
    "m=text 0 RTP/AVP 100 98\r\na=rtpmap:98 t140/1000\r\na=rtpmap:100 red/1000\r\na=control:t\r\n";

constexpr uint32_t kTracks = 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    SdpSession* session = nullptr;
    if (SdpSessionCreate(&session, kSdp, sizeof(kSdp) - 1) != kSdkOk)
        std::abort();
    const auto packets = fuzz::SplitPackets(input, size, 512);
    std::vector<uint8_t> sample(64);
    for (uint32_t i = 0; i < kTracks; i++) {
        RtpDepacketizer* d = RtpDepacketizerCreate(SdpGetTrack(session, i));
        if (!d)
            std::abort();
        uint32_t time = 0;
        for (const auto& p : packets) {
            time += 10;
            uint32_t t = time;
            if (RtpDepacketizerPush(d, p.data(), static_cast<uint32_t>(p.size()), &t) == 0)
                continue;
            uint32_t length = 0;
            while (RtpDepacketizerHasSample(d)) {
                if (RtpDepacketizerTakeSample(d, sample.data(), static_cast<uint32_t>(sample.size()), &length,
                                              &t) != kSdkOk) {
                    if (length <= sample.size())
                        std::abort();
                    sample.resize(length);
                }
            }
        }
        RtpDepacketizerDestroy(d);
    }
    SdpSessionDestroy(session);
    return 0;
}
