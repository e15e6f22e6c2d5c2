// The audio decoder wrapper and the PCM buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/audio/audio_dec.h"
#include "engine/audio/pcm_buffer.h"
#include "tests/support/tone_plugin.h"

namespace {

using audiotest::kToneFrame;

int16_t Counter(uint64_t n, uint32_t c, void*) {
    return audiotest::CounterSample(n, c);
}

TEST(AudioDecSelect, AacFamilyOnly) {
    for (uint32_t id : {253u, 254u, 255u, FourccFromText("raac"), FourccFromText("racp")}) {
        AudioDec dec{};
        EXPECT_EQ(AudioDecSelect(&dec, id), 1) << id;
        EXPECT_NE(dec.plugin.decode, nullptr);
    }
    AudioTrackInfo mp3{};
    mp3.codec_id = 0x55;
    AudioDec* dec = nullptr;
    SampleRequest first{};
    EXPECT_EQ(AudioDecCreate(&dec, &first, &mp3), kSdkErrUnsupportedAudioCodec);
    EXPECT_EQ(dec, nullptr);
}

TEST(AudioDecSelect, ClampInt) {
    EXPECT_EQ(ClampInt(40000, -32768, 32767), 32767);
    EXPECT_EQ(ClampInt(-40000, -32768, 32767), -32768);
    EXPECT_EQ(ClampInt(5, -32768, 32767), 5);
}

struct BlockSizeCase {
    uint32_t rate;
    uint32_t channels;
    uint32_t expect_block;
    uint32_t expect_channels;
};

TEST(AudioDecCreate, WritesFormatAndBlockSizeIntoTrack) {
    audiotest::InstallTonePlugin();
    // 44.1 kHz with 1,024-sample frames: 3 frames hold 1/20 s; 8 kHz: 1 frame.
    const BlockSizeCase cases[] = {{44100, 2, 3072, 2}, {8000, 1, 1024, 1}, {48000, 6, 3072, 2}};
    for (const auto& c : cases) {
        AudioTrackInfo track = audiotest::ToneTrack(c.rate, c.channels);
        SampleRequest first{};
        AudioDec* dec = nullptr;
        ASSERT_EQ(AudioDecCreate(&dec, &first, &track), kSdkOk);
        EXPECT_EQ(track.pcm_block_size, c.expect_block) << c.rate;
        EXPECT_EQ(track.channels, c.expect_channels);
        EXPECT_EQ(track.samples_per_frame, kToneFrame);
        EXPECT_EQ(dec->decoder_channels, c.channels > 2 ? c.channels : 0u);
        AudioDecDestroy(dec);
    }
}

TEST(AudioDecDecode, TimesFullBlocksAndPacketRemainders) {
    audiotest::InstallTonePlugin();
    AudioTrackInfo track = audiotest::ToneTrack(32000, 2);
    SampleRequest first{};
    AudioDec* dec = nullptr;
    ASSERT_EQ(AudioDecCreate(&dec, &first, &track), kSdkOk);

    // A packet of three frames into a block with room for two.
    std::vector<uint8_t> bytes;
    for (int f = 0; f < 3; f++) {
        auto p = audiotest::MakePacket(f * kToneFrame, 2, Counter, nullptr);
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    std::vector<int16_t> left(2 * kToneFrame), right(2 * kToneFrame);
    PcmBlock block{nullptr, {left.data(), right.data()}, 0, 2 * kToneFrame, 0};
    SampleRequest packet{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 1000, 0, 0, 1, 1};
    EXPECT_EQ(AudioDecDecode(dec, &packet, &block), kSdkErrOutputFullInputLeft);
    EXPECT_EQ(block.filled, 2 * kToneFrame);
    EXPECT_EQ(block.time, 1000u);
    EXPECT_EQ(left[5], audiotest::CounterSample(5, 0));
    EXPECT_EQ(right[2047], audiotest::CounterSample(2047, 1));

    // The rest: one frame, packet used up before the block is full; stamped after the
    // 2,048 samples already out (64 ms at 32 kHz).
    EXPECT_EQ(AudioDecDecode(dec, &packet, &block), kSdkErrInputUsedUp);
    EXPECT_EQ(block.filled, kToneFrame);
    EXPECT_EQ(block.time, 1064u);
    EXPECT_EQ(AudioDecDecode(dec, &packet, &block), kSdkErrInputUsedUp);  // empty packet

    // After a reset the next packet sets the base time again.
    AudioDecReset(dec);
    auto p = audiotest::MakePacket(0, 2, Counter, nullptr);
    SampleRequest next{p.data(), static_cast<uint32_t>(p.size()), 0, 5000, 0, 0, 1, 1};
    EXPECT_EQ(AudioDecDecode(dec, &next, &block), kSdkErrInputUsedUp);
    EXPECT_EQ(block.time, 5000u);
    AudioDecDestroy(dec);
}

// The end of the stream: a null packet hands out the frame a delaying plug-in holds
// back, once, stamped after the samples already out; the next packet starts afresh.
TEST(AudioDecDecode, NullPacketDrainsTheHeldBackFrame) {
    audiotest::InstallTonePlugin();
    AudioTrackInfo track = audiotest::ToneTrack(32000, 2);
    track.codec_id = audiotest::kToneDelayCodec;
    SampleRequest first{};
    AudioDec* dec = nullptr;
    ASSERT_EQ(AudioDecCreate(&dec, &first, &track), kSdkOk);
    std::vector<int16_t> left(4 * kToneFrame), right(4 * kToneFrame);
    PcmBlock block{nullptr, {left.data(), right.data()}, 0, 4 * kToneFrame, 0};
    EXPECT_EQ(AudioDecDecode(dec, nullptr, &block), kSdkOk);  // nothing decoded yet
    EXPECT_EQ(block.filled, 0u);

    std::vector<uint8_t> bytes;
    for (int f = 0; f < 3; f++) {
        auto p = audiotest::MakePacket(f * kToneFrame, 2, Counter, nullptr);
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    SampleRequest packet{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 1000, 0, 0, 1, 1};
    EXPECT_EQ(AudioDecDecode(dec, &packet, &block), kSdkErrInputUsedUp);
    EXPECT_EQ(block.filled, 2 * kToneFrame);

    // Too little room: nothing is written and the frame stays held.
    PcmBlock small{nullptr, {left.data(), right.data()}, 0, kToneFrame - 1, 0};
    EXPECT_EQ(AudioDecDecode(dec, nullptr, &small), kSdkErrOutputFullInputLeft);
    EXPECT_EQ(small.filled, 0u);
    EXPECT_EQ(AudioDecDecode(dec, nullptr, &block), kSdkOk);
    EXPECT_EQ(block.filled, kToneFrame);
    EXPECT_EQ(block.time, 1064u);  // after 2,048 samples at 32 kHz
    EXPECT_EQ(left[0], audiotest::CounterSample(2 * kToneFrame, 0));
    EXPECT_EQ(right[kToneFrame - 1], audiotest::CounterSample(3 * kToneFrame - 1, 1));
    EXPECT_EQ(AudioDecDecode(dec, nullptr, &block), kSdkOk);  // given out once
    EXPECT_EQ(block.filled, 0u);

    // A new stream after the drain takes its own time; a reset leaves nothing to drain.
    auto p = audiotest::MakePacket(0, 2, Counter, nullptr);
    SampleRequest next{p.data(), static_cast<uint32_t>(p.size()), 0, 5000, 0, 0, 1, 1};
    EXPECT_EQ(AudioDecDecode(dec, &next, &block), kSdkErrInputUsedUp);
    EXPECT_EQ(AudioDecDecode(dec, nullptr, &block), kSdkOk);
    EXPECT_EQ(block.filled, kToneFrame);
    EXPECT_EQ(block.time, 5000u);
    next = SampleRequest{p.data(), static_cast<uint32_t>(p.size()), 0, 6000, 0, 0, 1, 1};
    EXPECT_EQ(AudioDecDecode(dec, &next, &block), kSdkErrInputUsedUp);
    AudioDecReset(dec);
    EXPECT_EQ(AudioDecDecode(dec, nullptr, &block), kSdkOk);
    EXPECT_EQ(block.filled, 0u);
    AudioDecDestroy(dec);

    // A plug-in without a drain holds nothing back.
    track = audiotest::ToneTrack(32000, 2);
    ASSERT_EQ(AudioDecCreate(&dec, &first, &track), kSdkOk);
    packet = SampleRequest{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(AudioDecDecode(dec, &packet, &block), kSdkErrInputUsedUp);
    EXPECT_EQ(AudioDecDecode(dec, nullptr, &block), kSdkOk);
    EXPECT_EQ(block.filled, 0u);
    AudioDecDestroy(dec);
}

// Without a time on every packet the samples' times count on from the first packet over
// the rounding of the packets' times. A packet stamped by the source (an MPEG stream) a
// quarter of a frame (8 ms at 32 kHz) or more away from them takes its own time, forward
// (sound lost before it, a slow sound clock) or back (a fast one). The rest of a long
// packet that did not fit the last block keeps counting on.
TEST(AudioDecDecode, AStampedPacketAQuarterFrameAwayTakesItsOwnTime) {
    audiotest::InstallTonePlugin();
    AudioTrackInfo track = audiotest::ToneTrack(32000, 2);  // 32 ms a frame
    ASSERT_EQ(track.per_packet_time, 0u);
    SampleRequest first{};
    AudioDec* dec = nullptr;
    ASSERT_EQ(AudioDecCreate(&dec, &first, &track), kSdkOk);
    dec->stamped_packets = 1;
    std::vector<int16_t> left(2 * kToneFrame), right(2 * kToneFrame);
    auto one = audiotest::MakePacket(0, 2, Counter, nullptr);
    struct Step {
        uint32_t packet_time, block_time;
    };
    for (const Step& step : {Step{1000, 1000}, Step{1032, 1032}, Step{1064 + 7, 1064}, Step{1096 + 8, 1104},
                             Step{1136 - 8, 1128}, Step{5000, 5000}, Step{5032, 5032}, Step{4000, 4000},
                             Step{4032 - 7, 4032}}) {
        SCOPED_TRACE(step.packet_time);
        PcmBlock block{nullptr, {left.data(), right.data()}, 0, 2 * kToneFrame, 0};
        SampleRequest packet{one.data(), static_cast<uint32_t>(one.size()), 0, step.packet_time, 0, 0, 1, 1};
        EXPECT_EQ(AudioDecDecode(dec, &packet, &block), kSdkErrInputUsedUp);
        EXPECT_EQ(block.time, step.block_time);
    }
    // A packet of twelve frames (384 ms) through blocks of two: it comes again and again
    // with its first time, which its later frames are far from.
    std::vector<uint8_t> bytes;
    for (int f = 0; f < 12; f++) {
        auto p = audiotest::MakePacket(f * kToneFrame, 2, Counter, nullptr);
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    SampleRequest packet{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 4064, 0, 0, 1, 1};
    for (uint32_t k = 0; k < 6; k++) {
        PcmBlock block{nullptr, {left.data(), right.data()}, 0, 2 * kToneFrame, 0};
        AudioDecDecode(dec, &packet, &block);
        EXPECT_EQ(block.time, 4064u + 64u * k) << k;
    }
    AudioDecDestroy(dec);

    // A plug-in that holds a frame back: a packet's stamp is its own frame's, and the
    // frame held back comes out first, stamped just before it.
    track.codec_id = audiotest::kToneDelayCodec;
    ASSERT_EQ(AudioDecCreate(&dec, &first, &track), kSdkOk);
    dec->stamped_packets = 1;
    for (const Step& step : {Step{1000, 1000}, Step{1032, 1000}, Step{1064, 1032}, Step{1096 + 100, 1164},
                             Step{1228, 1196}}) {
        SCOPED_TRACE(step.packet_time);
        PcmBlock block{nullptr, {left.data(), right.data()}, 0, 2 * kToneFrame, 0};
        SampleRequest single{one.data(), static_cast<uint32_t>(one.size()), 0, step.packet_time, 0, 0, 1, 1};
        AudioDecDecode(dec, &single, &block);
        EXPECT_EQ(block.time, step.block_time);
    }
    AudioDecDestroy(dec);
}

// Times a reader estimated (a stream read in slices) count on over their error: only a
// packet a whole break (a quarter second) away takes its own time.
TEST(AudioDecDecode, AnEstimatedTimeABreakAwayTakesItsOwnTime) {
    audiotest::InstallTonePlugin();
    AudioTrackInfo track = audiotest::ToneTrack(32000, 2);  // 32 ms a frame
    SampleRequest first{};
    AudioDec* dec = nullptr;
    ASSERT_EQ(AudioDecCreate(&dec, &first, &track), kSdkOk);
    std::vector<int16_t> left(2 * kToneFrame), right(2 * kToneFrame);
    auto one = audiotest::MakePacket(0, 2, Counter, nullptr);
    struct Step {
        uint32_t packet_time, block_time;
    };
    for (const Step& step : {Step{1000, 1000}, Step{1032 + 200, 1032}, Step{1064 - 200, 1064},
                             Step{1096 + 250, 1346}, Step{1378 - 249, 1378}}) {
        SCOPED_TRACE(step.packet_time);
        PcmBlock block{nullptr, {left.data(), right.data()}, 0, 2 * kToneFrame, 0};
        SampleRequest packet{one.data(), static_cast<uint32_t>(one.size()), 0, step.packet_time, 0, 0, 1, 1};
        EXPECT_EQ(AudioDecDecode(dec, &packet, &block), kSdkErrInputUsedUp);
        EXPECT_EQ(block.time, step.block_time);
    }
    AudioDecDestroy(dec);
}

// A block stamped 5 ms or more away from the end of the buffered sound, later or earlier:
// the buffer takes it, hands out the sound before it on its own (full or not) and takes
// nothing more until that is gone; the sound after the step keeps its own time. The
// rounding of stamps makes no step.
TEST(PcmBuffer, HandsOutTheSoundBeforeAStepOnItsOwn) {
    PcmBuffer* b = PcmBufferCreate(48000, 2, 1024, 4096);
    ASSERT_NE(b, nullptr);
    auto commit = [b](uint32_t time, int16_t value) {
        PcmBlock w{};
        if (!PcmBufferGetWrite(b, &w))
            return false;
        for (uint32_t s = 0; s < 1024; s++)
            w.plane[0][s] = w.plane[1][s] = value;
        w.filled = 1024;
        w.time = time;
        PcmBufferCommit(b, &w);
        return true;
    };
    PcmBlock r{};
    // 1,024 samples are 21 ms: the first two end at 2042.
    ASSERT_TRUE(commit(2000, 1));
    ASSERT_TRUE(commit(2021 + 4, 2));    // rounding
    ASSERT_TRUE(commit(2042 + 200, 3));  // a step forward
    EXPECT_FALSE(commit(2400, 4));
    ASSERT_EQ(PcmBufferGetRead(b, &r), 1);
    EXPECT_EQ(r.filled, 2048u);
    EXPECT_EQ(r.time, 2000u);
    // The consumer takes half of it: the rest comes again before the step.
    r.filled = 1024;
    PcmBufferRelease(b, &r);
    EXPECT_FALSE(commit(2400, 4));
    ASSERT_EQ(PcmBufferGetRead(b, &r), 1);
    EXPECT_EQ(r.filled, 1024u);
    EXPECT_EQ(r.time, 2021u);
    EXPECT_EQ(r.plane[0][0], 2);
    r.filled = 0;
    PcmBufferRelease(b, &r);
    EXPECT_EQ(b->filled, 1024u);
    EXPECT_EQ(b->time, 2242u);
    EXPECT_EQ(b->plane[0][0], 3);
    ASSERT_TRUE(commit(2263 - 3, 4));  // rounding
    ASSERT_TRUE(commit(2284 + 4, 5));
    EXPECT_EQ(PcmBufferGetRead(b, &r), 0);  // room for a frame, no step
    ASSERT_TRUE(commit(2306 - 6, 6));       // a step back
    EXPECT_FALSE(commit(2321, 7));          // full
    ASSERT_EQ(PcmBufferGetRead(b, &r), 1);
    EXPECT_EQ(r.filled, 3072u);
    EXPECT_EQ(r.time, 2242u);
    r.filled = 0;
    PcmBufferRelease(b, &r);
    EXPECT_EQ(b->filled, 1024u);
    EXPECT_EQ(b->time, 2300u);
    EXPECT_EQ(b->plane[0][0], 6);
    // A reset forgets a step.
    ASSERT_TRUE(commit(9000, 7));
    PcmBufferReset(b);
    ASSERT_TRUE(commit(100, 8));
    EXPECT_EQ(b->time, 100u);
    PcmBufferDestroy(b);
}

TEST(PcmBuffer, DeliversWhenNoFrameFitsOrAtEnd) {
    PcmBuffer* b = PcmBufferCreate(48000, 2, 1024, 3072);
    ASSERT_NE(b, nullptr);
    PcmBlock w{};
    PcmBlock r{};
    EXPECT_EQ(PcmBufferGetRead(b, &r), 0);  // empty
    for (int i = 0; i < 3; i++) {
        if (i == 2) {
            EXPECT_EQ(PcmBufferGetRead(b, &r), 0);  // still room for a frame
        }
        ASSERT_EQ(PcmBufferGetWrite(b, &w), 1);
        EXPECT_EQ(w.capacity, 3072u - i * 1024u);
        for (uint32_t s = 0; s < 1024; s++)
            w.plane[0][s] = w.plane[1][s] = static_cast<int16_t>(i * 1024 + s);
        w.filled = 1024;
        w.time = 2000 + i * 21;
        PcmBufferCommit(b, &w);
    }
    EXPECT_EQ(PcmBufferGetWrite(b, &w), 0);
    ASSERT_EQ(PcmBufferGetRead(b, &r), 1);
    EXPECT_EQ(r.filled, 3072u);
    EXPECT_EQ(r.time, 2000u);

    // The consumer took 2,048 samples: the last 1,024 stay, timed after them.
    r.filled = 1024;
    PcmBufferRelease(b, &r);
    EXPECT_EQ(b->filled, 1024u);
    EXPECT_EQ(b->plane[0][0], 2048);
    EXPECT_EQ(b->time, 2000u + 2048u * 1000u / 48000u);
    EXPECT_EQ(PcmBufferGetRead(b, &r), 0);
    PcmBufferSetEos(b);
    EXPECT_EQ(PcmBufferGetRead(b, &r), 1);
    EXPECT_EQ(r.filled, 1024u);
    PcmBufferReset(b);
    EXPECT_EQ(PcmBufferGetRead(b, &r), 0);
    PcmBufferDestroy(b);
    EXPECT_EQ(PcmBufferCreate(48000, 3, 1024, 3072), nullptr);
}

}  // namespace
