#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/audio_dec.h"
#include "engine/streaming/rtp/rtp_amr.h"
#include "engine/streaming/rtp/rtp_evrc_qcelp.h"
#include "engine/streaming/rtp/rtp_t140.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <typename Ctx>
struct Handler {
    const RtpPayloadHandler& ops;
    Ctx* ctx;
    RtpFrameBuffer frame{};
    Handler(const RtpPayloadHandler& h, Ctx* c) : ops(h), ctx(c) { ops.set_output(ctx, &frame); }
    ~Handler() {
        ops.destroy(ctx);
        RtpFrameFree(&frame);
    }
    int Process(const Bytes& p, uint32_t payload_type = 97) {
        return ops.process(ctx, p.data(), static_cast<uint32_t>(p.size()), 0, payload_type);
    }
    Bytes Take() {
        Bytes out(frame.data, frame.data + frame.length);
        ops.reset(ctx);
        return out;
    }
};

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Fill(uint8_t value, size_t n) {
    return Bytes(n, value);
}

TEST(RtpAmr, TableOfContentsToStorageFrames) {
    const struct {
        uint32_t wideband;
        Bytes payload;
        Bytes output;  // empty: refused
    } cases[] = {
        // One 12.2 kbit/s frame (type 7, Q set), no mode request.
        {0, Cat({{0xF0, 0x3C}, Fill(1, 31)}), Cat({{0x3C}, Fill(1, 31)})},
        // Padding bits set in the entry are cleared in the storage header.
        {0, Cat({{0xF0, 0x3F}, Fill(1, 31)}), Cat({{0x3C}, Fill(1, 31)})},
        // A mode request is the sender's wish for the other direction: the frame stays.
        {0, Cat({{0x70, 0x3C}, Fill(1, 31)}), Cat({{0x3C}, Fill(1, 31)})},
        // Two frames (F set on the first entry).
        {0, Cat({{0xF0, 0xBC, 0x3C}, Fill(1, 31), Fill(2, 31)}), Cat({{0x3C}, Fill(1, 31), {0x3C}, Fill(2, 31)})},
        // 4.75 kbit/s, SID and NO_DATA in one packet.
        {0, Cat({{0xF0, 0x84, 0xC4, 0x7C}, Fill(1, 12), Fill(2, 5)}), Cat({{0x04}, Fill(1, 12), {0x44}, Fill(2, 5), {0x7C}})},
        // AMR-WB 23.85 kbit/s (type 8): 60 bytes; type 9 (SID): 5 bytes.
        {1, Cat({{0xF0, 0xC4, 0x4C}, Fill(3, 60), Fill(4, 5)}), Cat({{0x44}, Fill(3, 60), {0x4C}, Fill(4, 5)})},
        // AMR-WB allows the request of mode 8, AMR does not.
        {1, Cat({{0x80, 0x7C}}), {0x7C}},
        {0, Cat({{0x80, 0x7C}}), {}},
        {1, Cat({{0xE0, 0x7C}}), {}},                        // reserved request 14
        {0, Cat({{0xF0, 0x3C}, Fill(1, 30)}), {}},            // a byte short
        {0, Cat({{0xF0, 0xBC, 0xBC}}), {}},                  // the table runs to the end
        {0, {0xF0}, {}},
        // 128 entries is the most; 129 are refused.
        {0, Cat({{0xF0}, Fill(0xFC, 127), {0x7C}}), Fill(0x7C, 128)},
        {0, Cat({{0xF0}, Fill(0xFC, 128), {0x7C}}), {}},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        Handler<RtpAmrContext> h(kRtpAmrHandler, RtpAmrCreate(c.wideband));
        EXPECT_EQ(h.Process(c.payload), c.output.empty() ? 0 : 1);
        EXPECT_EQ(h.Take(), c.output);
    }
}

TEST(RtpAmr, LostPacketsBecomeNoDataFrames) {
    Handler<RtpAmrContext> h(kRtpAmrHandler, RtpAmrCreate(0));
    h.ops.on_loss(h.ctx, 2);
    ASSERT_EQ(h.Process(Cat({{0xF0, 0x44}, Fill(9, 5)})), 1);
    EXPECT_EQ(h.Take(), Cat({{0x78, 0x78, 0x44}, Fill(9, 5)}));
}

TEST(RtpEvrc, BundledFramesToStorageFrames) {
    const Bytes full1 = Fill(1, 22), full2 = Fill(2, 22), eighth = Fill(3, 2);
    const struct {
        Bytes payload;
        Bytes output;  // empty: refused
    } cases[] = {
        // Three frames (count field 2), rates 4, 4, 1; the frames start at byte 4.
        {Cat({{0x00, 0x02, 0x44, 0x10}, full1, full2, eighth}),
         Cat({{4}, full1, {4}, full2, {1}, eighth})},
        // One half-rate frame, interleave fields set (passed over), then a blank and an erasure.
        {Cat({{0x2A, 0x02, 0x30, 0x50}, Fill(5, 10)}), Cat({{3}, Fill(5, 10), {0}, {5}})},
        {Cat({{0x00, 0x00, 0x60}}), {}},                     // rate 6 has no size
        {Cat({{0x00, 0x00, 0xF0}, Fill(0, 40)}), {}},         // nor 15
        {Cat({{0x00, 0x00, 0x40}, Fill(1, 21)}), {}},         // a byte short
        {Cat({{0x00, 0x1F, 0x00, 0x00}}), {}},               // 32 entries, the ToC runs out
        {{0x00, 0x00}, {}},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        Handler<RtpSpeechContext> h(kRtpEvrcHandler, RtpSpeechCreate());
        EXPECT_EQ(h.Process(cases[i].payload), cases[i].output.empty() ? 0 : 1);
        EXPECT_EQ(h.Take(), cases[i].output);
    }
    Handler<RtpSpeechContext> h(kRtpEvrcHandler, RtpSpeechCreate());
    h.ops.on_loss(h.ctx, 1);
    ASSERT_EQ(h.Process({0x00, 0x00, 0x10, 7, 7}), 1);
    EXPECT_EQ(h.Take(), (Bytes{5, 1, 7, 7}));
}

TEST(RtpQcelp, FramesFollowTheInterleaveHeader) {
    const Bytes frames = Cat({{4}, Fill(1, 34), {1}, Fill(2, 3), {14}, {0}, {3}, Fill(3, 16)});
    const struct {
        Bytes payload;
        Bytes output;  // empty: refused
    } cases[] = {
        {Cat({{0x00}, frames}), frames},
        {Cat({{0x0A}, frames}), frames},                 // interleave fields set
        {Cat({{0x00}, {4}, Fill(1, 33)}), {}},            // a full-rate frame cut short
        {Cat({{0x00}, {5}, Fill(1, 10)}), {}},            // rate 5 has no size
        {Cat({{0x00}, {0x41}, Fill(1, 3)}), {}},          // not a rate byte
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        Handler<RtpSpeechContext> h(kRtpQcelpHandler, RtpSpeechCreate());
        EXPECT_EQ(h.Process(cases[i].payload), cases[i].output.empty() ? 0 : 1);
        EXPECT_EQ(h.Take(), cases[i].output);
    }
    Handler<RtpSpeechContext> h(kRtpQcelpHandler, RtpSpeechCreate());
    h.ops.on_loss(h.ctx, 3);
    ASSERT_EQ(h.Process({0x00, 0}), 1);
    EXPECT_EQ(h.Take(), (Bytes{14, 14, 14, 0}));
}

// A redundancy packet of T.140 blocks (payload type 98): the redundant generations, oldest
// first, then the primary.
Bytes Red(const std::vector<std::string>& redundant, const std::string& primary) {
    Bytes out;
    uint32_t offset = 300 * static_cast<uint32_t>(redundant.size());
    for (const std::string& r : redundant) {
        const uint32_t word = offset << 10 | static_cast<uint32_t>(r.size());
        out.insert(out.end(), {0x80 | 98, static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                               static_cast<uint8_t>(word)});
        offset -= 300;
    }
    out.push_back(98);
    for (const std::string& r : redundant)
        out.insert(out.end(), r.begin(), r.end());
    out.insert(out.end(), primary.begin(), primary.end());
    return out;
}

std::string Text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

TEST(RtpT140, PrimaryTextAndRecoveryAfterLoss) {
    const uint32_t kRed = 100;
    const struct {
        uint32_t lost;
        Bytes payload;
        uint32_t payload_type;
        const char* text;  // null: refused
    } cases[] = {
        {0, {'h', 'i'}, 98, "hi"},                   // plain T.140
        {1, {'h', 'i'}, 98, "hi"},                   // nothing to recover from it
        {0, Red({"ab"}, "cd"), kRed, "cd"},
        {1, Red({"ab"}, "cd"), kRed, "abcd"},        // the lost packet's text, then this one's
        {0, Red({"a", "b"}, "c"), kRed, "c"},        // two generations
        {1, Red({"a", "b"}, "c"), kRed, "bc"},
        {2, Red({"a", "b"}, "c"), kRed, "abc"},
        {9, Red({"a", "b"}, "c"), kRed, "abc"},
        {0, Red({"ab"}, ""), kRed, ""},              // an empty primary block
        // Lengths past the packet, headers cut short, no primary header.
        {0, Bytes{0xE2, 0x00, 0x03, 0xFF, 98, 'a'}, kRed, nullptr},
        {0, Bytes{0xE2, 0x00, 0x03}, kRed, nullptr},
        {0, Bytes{0xE2, 0x00, 0x00, 0x00}, kRed, nullptr},
        {0, Bytes{}, kRed, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        Handler<RtpT140Context> h(kRtpT140Handler, RtpT140Create(kRed));
        if (c.lost)
            h.ops.on_loss(h.ctx, c.lost);
        EXPECT_EQ(h.Process(c.payload, c.payload_type), c.text ? 1 : 0);
        EXPECT_EQ(Text(h.Take()), c.text ? c.text : "");
    }
    // 125 is not redundancy when the track names its own RED payload type.
    {
        Handler<RtpT140Context> plain(kRtpT140Handler, RtpT140Create(kRed));
        EXPECT_EQ(plain.Process(Red({"ab"}, "cd"), 125), 1);
        EXPECT_EQ(plain.Take(), Red({"ab"}, "cd"));
    }
    // Seventeen generations are more than a packet may carry.
    Handler<RtpT140Context> h(kRtpT140Handler, RtpT140Create(kRed));
    EXPECT_EQ(h.Process(Red(std::vector<std::string>(17, "x"), "y"), kRed), 0);
    // The loss is forgotten once a packet was taken.
    h.ops.on_loss(h.ctx, 1);
    ASSERT_EQ(h.Process(Red({"ab"}, "cd"), kRed), 1);
    ASSERT_EQ(h.Process(Red({"cd"}, "ef"), kRed), 1);
    EXPECT_EQ(Text(h.Take()), "abcdef");
}

}  // namespace

namespace {

// The engine decodes only AAC: the speech tracks' codec identifiers are refused at the
// audio set-up, so such a source plays without sound.
TEST(SpeechPayloads, AudioPathRefusesTheirCodecs) {
    Handler<RtpAmrContext> h(kRtpAmrHandler, RtpAmrCreate(0));
    ASSERT_EQ(h.Process(Cat({{0xF0, 0x3C}, Fill(1, 31)})), 1);
    Bytes sample = h.Take();
    for (PayloadKind kind : {kPayloadAmr, kPayloadAmrWb, kPayloadEvrc, kPayloadQcelp}) {
        AudioTrackInfo track{};
        track.codec_id = PayloadKindToCodec(kind);
        track.sample_rate = kind == kPayloadAmrWb ? 16000 : 8000;
        track.channels = 1;
        track.per_packet_time = 1;
        SampleRequest first{};
        first.buffer = sample.data();
        first.length = static_cast<uint32_t>(sample.size());
        AudioDec* dec = nullptr;
        EXPECT_EQ(AudioDecCreate(&dec, &first, &track), kSdkErrUnsupportedAudioCodec) << kind;
        EXPECT_EQ(dec, nullptr);
    }
}

}  // namespace
