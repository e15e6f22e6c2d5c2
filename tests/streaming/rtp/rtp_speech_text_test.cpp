#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/audio_dec.h"
#include "engine/streaming/rtp/rtp_amr.h"
#include "engine/streaming/rtp/rtp_evrc_qcelp.h"
#include "engine/streaming/rtp/rtp_t140.h"
#include "tests/streaming/rtp/rtp_handler_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <typename Ctx>
using Handler = rrtest::RtpHandlerRig<Ctx, 97>;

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
        // One half-rate frame, then a blank and an erasure; a mode request is passed over.
        {Cat({{0x00, 0xE2, 0x30, 0x50}, Fill(5, 10)}), Cat({{3}, Fill(5, 10), {0}, {5}})},
        {Cat({{0x0A, 0x00, 0x10}, Fill(1, 2)}), {}},         // index 2 of a group of 2
        {Cat({{0x00, 0x00, 0x60}}), {}},                     // rate 6 has no size
        {Cat({{0x00, 0x00, 0xF0}, Fill(0, 40)}), {}},         // nor 15
        {Cat({{0x00, 0x00, 0x40}, Fill(1, 21)}), {}},         // a byte short
        {Cat({{0x00, 0x1F, 0x00, 0x00}}), {}},               // 32 entries, the ToC runs out
        {{0x00, 0x00}, {}},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        Handler<RtpSpeechContext> h(kRtpEvrcHandler, RtpEvrcCreate());
        EXPECT_EQ(h.Process(cases[i].payload), cases[i].output.empty() ? 0 : 1);
        EXPECT_EQ(h.Take(), cases[i].output);
    }
    Handler<RtpSpeechContext> h(kRtpEvrcHandler, RtpEvrcCreate());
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
        {Cat({{0x0A}, frames}), {}},                     // index 2 of a group of 2
        {Cat({{0x02}, frames}), {}},                     // an index without interleaving
        {Cat({{0x00}, {4}, Fill(1, 33)}), {}},            // a full-rate frame cut short
        {Cat({{0x00}, {5}, Fill(1, 10)}), {}},            // rate 5 has no size
        {Cat({{0x00}, {0x41}, Fill(1, 3)}), {}},          // not a rate byte
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        Handler<RtpSpeechContext> h(kRtpQcelpHandler, RtpQcelpCreate());
        EXPECT_EQ(h.Process(cases[i].payload), cases[i].output.empty() ? 0 : 1);
        EXPECT_EQ(h.Take(), cases[i].output);
    }
    Handler<RtpSpeechContext> h(kRtpQcelpHandler, RtpQcelpCreate());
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

namespace {

const size_t kEvrcSizes[5] = {0, 2, 5, 10, 22};
const size_t kQcelpSizes[5] = {0, 3, 7, 16, 34};

// Interleaving with L = 1 (groups of two packets, each of two frames): packet 0 holds the
// group's frames 0 and 2, packet 1 frames 1 and 3; they come out in speech order.
TEST(RtpSpeechInterleave, GroupsComeOutInSpeechOrder) {
    const Bytes f0 = Fill(0x10, 22), f1 = Fill(0x11, 22), f2 = Fill(0x12, 10), f3 = Fill(0x13, 2);
    // EVRC: interleave octet 00 001 nnn, count field 1, ToC rates.
    const Bytes evrc0 = Cat({{0x08, 0x01, 0x43}, f0, f2});
    const Bytes evrc1 = Cat({{0x09, 0x01, 0x41}, f1, f3});
    const Bytes in_order = Cat({{4}, f0, {4}, f1, {3}, f2, {1}, f3});
    // QCELP: the same octet, then the frames with their rate bytes.
    const Bytes q0 = Fill(0x20, 34), q1 = Fill(0x21, 3), q2 = Fill(0x22, 7), q3 = Fill(0x23, 16);
    const Bytes qcelp0 = Cat({{0x08, 4}, q0, {2}, q2});
    const Bytes qcelp1 = Cat({{0x09, 1}, q1, {3}, q3});
    const Bytes q_order = Cat({{4}, q0, {1}, q1, {2}, q2, {3}, q3});
    const struct {
        const RtpPayloadHandler& ops;
        RtpSpeechContext* (*create)();
        Bytes first, second, in_order;
        uint8_t erasure;
    } codecs[] = {
        {kRtpEvrcHandler, RtpEvrcCreate, evrc0, evrc1, in_order, 5},
        {kRtpQcelpHandler, RtpQcelpCreate, qcelp0, qcelp1, q_order, 14},
    };
    for (const auto& c : codecs) {
        Handler<RtpSpeechContext> h(c.ops, c.create());
        auto process = [&](const Bytes& p, uint32_t timestamp) {
            return h.ops.process(h.ctx, p.data(), static_cast<uint32_t>(p.size()), timestamp, 97);
        };
        ASSERT_EQ(process(c.first, 8000), 1);
        EXPECT_EQ(h.frame.length, 0u);  // gathered until the group is complete
        ASSERT_EQ(process(c.second, 8160), 1);
        EXPECT_EQ(h.frame.time_back, 160u);  // the sample starts at packet 0's time
        EXPECT_EQ(h.Take(), c.in_order);
        // The group's frames one by one (sizes from their rate bytes).
        std::vector<Bytes> frames;
        for (size_t at = 0; at < c.in_order.size();) {
            const uint8_t rate = c.in_order[at];
            const size_t n = 1 + (c.erasure == 5 ? kEvrcSizes[rate] : kQcelpSizes[rate]);
            frames.emplace_back(c.in_order.begin() + at, c.in_order.begin() + at + n);
            at += n;
        }
        // Packet 0 of the next group is lost: frames 0 and 2 are erasures, and the loss
        // adds nothing else.
        h.ops.on_loss(h.ctx, 1);
        ASSERT_EQ(process(c.second, 8800), 1);
        EXPECT_EQ(h.Take(), Cat({{c.erasure}, frames[1], {c.erasure}, frames[3]}));
        // A group cut short by a packet of the next group comes out with that packet.
        ASSERT_EQ(process(c.first, 9600), 1);
        ASSERT_EQ(process(c.first, 9920), 1);
        EXPECT_EQ(h.Take(), Cat({frames[0], {c.erasure}, frames[2], {c.erasure}}));
    }
}

}  // namespace
