// The AAC plug-in over the engine's AudioDec and PcmBlock records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/audio/aac/aac_plugin.h"
#include "engine/audio/audio_dec.h"
#include "tests/audio/aac/aac_test_util.h"
#include "tests/support/test_data.h"

namespace {

// A file that cannot be opened comes back as an empty vector, because LoadFile reports no error of
// its own.
std::vector<uint8_t> Load(const char* name) {
    return aactest::LoadFile(rrtest::DataPath(std::string("aac/") + name));
}

// An opened plug-in with its track, closed on destruction.
struct Plugin {
    // Zeroed, so that the flags read by the tests, output_full and incomplete, start at 0.
    AudioDec dec{};
    AudioTrackInfo track{};
    // Kept after opening so that a test can copy it and feed the same bytes again. It points into
    // the caller's vector, which therefore has to outlive the Plugin and must not be resized
    // meanwhile.
    SampleRequest first{};
    SdkStatus status = kSdkOk;

    // Runs select, then open, and leaves the result in status for the test to check. A test that
    // passes 0 for rate and channels relies on open to take both from the configuration bytes. The
    // data is a non-const reference because the request stores a plain pointer to it.
    Plugin(uint32_t codec, uint32_t rate, uint32_t channels, std::vector<uint8_t>& data,
           const std::vector<uint8_t>& config = {}) {
        // Has to come first: it fills in the function table through which open, decode, drain,
        // reset and close are called. The result is not checked, so the codec id must be one that
        // the plug-in accepts.
        AacPluginSelect(&dec, codec);
        track.codec_id = codec;
        track.sample_rate = rate;
        track.channels = channels;
        if (!config.empty()) memcpy(track.config, config.data(), config.size());
        track.config_length = static_cast<uint32_t>(config.size());
        first.buffer = data.data();
        first.length = static_cast<uint32_t>(data.size());
        status = dec.plugin.open(&dec, &first, &track);
    }
    // Runs after a failed open too, as in OpenFailsOnUndecodableInput, so close has to cope with a
    // decoder that never started.
    ~Plugin() { dec.plugin.close(&dec); }
};

TEST(AacPluginTest, SelectsOnlyAacCodecIds) {
    AudioDec dec{};
    for (uint32_t id : {253u, 254u, 255u, FourccFromText("raac"), FourccFromText("racp")})
        EXPECT_EQ(AacPluginSelect(&dec, id), 1) << id;
    // 252 lies directly below the accepted run of 253 to 255 and so checks its lower edge.
    for (uint32_t id : {0u, 85u, 310u, 252u}) EXPECT_EQ(AacPluginSelect(&dec, id), 0) << id;
}

TEST(AacPluginTest, RawAccessUnitsDecodeLikeAdts) {
    std::vector<uint8_t> stream = Load("s44k_128_ms.aac");
    std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(stream);
    // The 7 bytes left out are the ADTS header without a checksum, so what remains is the bare
    // access unit, as an MP4 track would carry it.
    std::vector<uint8_t> first_au(stream.begin() + static_cast<long>(frames[0].offset + 7),
                                  stream.begin() + static_cast<long>(frames[0].offset + frames[0].size));
    // The bits of 0x12 0x10 read 00010 0100 0010 000: object type 2, frequency index 4 (44,100
    // Hz), channel configuration 2. Rate and channels are passed as 0, so the values checked below
    // can only come from these bytes or from the stream.
    Plugin p(255, 0, 0, first_au, {0x12, 0x10});  // AudioSpecificConfig: LC, 44.1 kHz, 2 channels
    ASSERT_EQ(p.status, kSdkOk);
    EXPECT_EQ(p.track.sample_rate, 44100u);
    EXPECT_EQ(p.dec.sample_rate, 44100u);
    EXPECT_EQ(p.dec.channels, 2u);
    std::vector<int16_t> plane0(3072), plane1(3072), raw;
    // The capacity counts samples per channel, not bytes: 3072 is room for three frames of 1024.
    PcmBlock block{nullptr, {plane0.data(), plane1.data()}, 0, 3072, 0};
    for (size_t i = 0; i < frames.size(); ++i) {
        std::vector<uint8_t> au(stream.begin() + static_cast<long>(frames[i].offset + 7),
                                stream.begin() + static_cast<long>(frames[i].offset + frames[i].size));
        SampleRequest in{};
        in.buffer = au.data();
        in.length = static_cast<uint32_t>(au.size());
        // New samples are appended at the fill level, so it goes back to 0 before each call; the
        // loop below reads from index 0.
        block.filled = 0;
        // The return value is the number of bytes used. The request is moved on as well, so its
        // length reaches 0 once the whole unit is taken.
        int32_t used = p.dec.plugin.decode(&p.dec, &in, &block);
        EXPECT_EQ(used, static_cast<int32_t>(au.size()));
        EXPECT_EQ(in.length, 0u);
        EXPECT_EQ(block.filled, i == 0 ? 0u : 1024u);  // the first frame yields no PCM
        for (uint32_t k = 0; k < block.filled; ++k) {
            raw.push_back(plane0[k]);
            raw.push_back(plane1[k]);
        }
    }
    // The end of the stream gives out the last frame.
    block.filled = 0;
    p.dec.plugin.drain(&p.dec, &block);
    EXPECT_EQ(block.filled, 1024u);
    for (uint32_t k = 0; k < block.filled; ++k) {
        raw.push_back(plane0[k]);
        raw.push_back(plane1[k]);
    }
    // The reference decodes the same file with its ADTS headers and flushes at the end, so both
    // sides hold one frame of PCM for each frame of input and can be compared sample for sample.
    aactest::Decoded adts = aactest::DecodeWithCore(stream);
    EXPECT_EQ(raw, adts.pcm);
}

TEST(AacPluginTest, HeAacCodecIdHalvesTheTrackRateAndOpenReportsTheOutputRate) {
    std::vector<uint8_t> stream = Load("he1_32m.aac");
    std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(stream);
    std::vector<uint8_t> au(stream.begin() + static_cast<long>(frames[0].offset + 7),
                            stream.begin() + static_cast<long>(frames[0].offset + frames[0].size));
    Plugin p(254, 32000, 1, au);
    ASSERT_EQ(p.status, kSdkOk);
    // The core starts at 16,000 Hz; the first SBR header doubles the rate it reports.
    EXPECT_EQ(p.dec.sample_rate, 32000u);
    EXPECT_EQ(p.dec.channels, 1u);
    // Open keeps the id here, while the parametric stereo test sees its 255 turned into 253.
    EXPECT_EQ(p.track.codec_id, 254u);
}

// An MP4 track whose configuration announces parametric stereo opens in stereo even
// when its first frame carries no SBR header (here the stream from its second frame;
// the next header comes with frame 9): the mono signal on both channels first, then
// the stereo image; after a reset (as for a seek) it stays a stereo stream.
TEST(AacPluginTest, ConfigAnnouncingParametricStereoOpensInStereo) {
    std::vector<uint8_t> stream = Load("he2_44s.aac");
    std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(stream);
    auto au = [&](size_t i) {
        return std::vector<uint8_t>(stream.begin() + static_cast<long>(frames[i].offset + 7),
                                    stream.begin() + static_cast<long>(frames[i].offset + frames[i].size));
    };
    std::vector<uint8_t> first = au(1);
    // The first two bytes read as object type 2, frequency index 7 (22,050 Hz) and one channel.
    // The rest is the backward compatible extension: sync 0x2B7, object type 5, SBR present with
    // frequency index 4 (44,100 Hz), then sync 0x548 and the parametric stereo bit. So a mono core
    // at 22,050 Hz has to open as stereo at 44,100 Hz.
    Plugin p(255, 0, 0, first, {0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x80});
    ASSERT_EQ(p.status, kSdkOk);
    EXPECT_EQ(p.dec.sample_rate, 44100u);
    EXPECT_EQ(p.dec.channels, 2u);
    EXPECT_EQ(p.track.codec_id, 253u);
    std::vector<int16_t> plane0(4096), plane1(4096);
    PcmBlock block{nullptr, {plane0.data(), plane1.data()}, 0, 4096, 0};
    int equal_frames = 0, stereo_before = 0, stereo_after = 0;
    // Starts at 1, the unit that the plug-in was opened with, so that the header in frame 0 is
    // never seen.
    for (size_t i = 1; i < 45; ++i) {
        if (i == 20) {
            EXPECT_EQ(p.dec.plugin.reset(&p.dec), kAacOk);
        }
        std::vector<uint8_t> unit = au(i);
        SampleRequest in{};
        in.buffer = unit.data();
        in.length = static_cast<uint32_t>(unit.size());
        block.filled = 0;
        p.dec.plugin.decode(&p.dec, &in, &block);
        // The core holds one frame back, so a call right after open or reset gives no samples.
        if (block.filled == 0) continue;
        // SBR doubles the 1024 samples of a core frame to 2048.
        ASSERT_EQ(block.filled, 2048u) << "frame " << i;
        const bool same = memcmp(plane0.data(), plane1.data(), 2048 * sizeof(int16_t)) == 0;
        if (i < 9) {
            EXPECT_TRUE(same) << "frame " << i;
        }
        // The comparison binds before the addition, so each line adds 0 or 1.
        equal_frames += same && i < 9;
        stereo_before += !same && i < 20;
        stereo_after += !same && i > 20;
    }
    // Units 1 to 8 come before the header; unit 1 gives no PCM, which leaves 2 to 8, seven frames.
    EXPECT_EQ(equal_frames, 7);
    // Units 9 to 19 are eleven frames at most, so a few of them may still have equal channels.
    EXPECT_GE(stereo_before, 8);
    EXPECT_GE(stereo_after, 12);  // from the next header (frame 27) on, stereo again
    EXPECT_EQ(p.dec.channels, 2u);
}

TEST(AacPluginTest, FullBlockStopsBeforeTheFrame) {
    std::vector<uint8_t> stream = Load("m16k_48.aac");
    Plugin p(255, 16000, 1, stream);
    ASSERT_EQ(p.status, kSdkOk);
    // One sample short of a frame. The decoder must not split a frame: it uses no input, writes
    // nothing and raises output_full, so the caller can offer the same request again with more
    // room.
    std::vector<int16_t> plane0(1023);
    PcmBlock block{nullptr, {plane0.data(), nullptr}, 0, 1023, 0};
    // A copy, because decode counts down the length of the request it is given, and p.first has to
    // stay whole.
    SampleRequest in = p.first;
    EXPECT_EQ(p.dec.plugin.decode(&p.dec, &in, &block), 0);
    EXPECT_EQ(p.dec.output_full, 1u);
    EXPECT_EQ(block.filled, 0u);
    EXPECT_EQ(in.length, stream.size());
}

TEST(AacPluginTest, IncompleteFramesWaitForMoreInput) {
    std::vector<uint8_t> stream = Load("m16k_48.aac");
    std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(stream);
    Plugin p(255, 16000, 1, stream);
    ASSERT_EQ(p.status, kSdkOk);
    // Two whole frames and 10 bytes of the third: enough for its 7-byte header, but not for its
    // body.
    std::vector<uint8_t> part(stream.begin(), stream.begin() + static_cast<long>(frames[2].offset + 10));
    std::vector<int16_t> plane0(8192);
    PcmBlock block{nullptr, {plane0.data(), nullptr}, 0, 8192, 0};
    SampleRequest in{};
    in.buffer = part.data();
    in.length = static_cast<uint32_t>(part.size());
    // Just the two whole frames are used up, so the return value equals the offset of the third
    // and its 10 bytes stay in the request. Of the two frames decoded, the first yields no PCM,
    // hence 1024 samples below.
    EXPECT_EQ(p.dec.plugin.decode(&p.dec, &in, &block), static_cast<int32_t>(frames[2].offset));
    EXPECT_EQ(p.dec.incomplete, 1u);
    EXPECT_EQ(in.length, 10u);
    EXPECT_EQ(block.filled, 1024u);

    // ADIF: fewer than 768 bytes per channel are not handed to the core.
    std::vector<uint8_t> adif = Load("lc_adif_44s.aac");
    // One byte below the limit for two channels: 2 * 768 - 1 = 1535.
    std::vector<uint8_t> head(adif.begin(), adif.begin() + 1535);
    // Opened with the whole file, so that open succeeds and just the decode call meets the short
    // input.
    Plugin q(255, 44100, 2, adif);
    ASSERT_EQ(q.status, kSdkOk);
    in.buffer = head.data();
    in.length = static_cast<uint32_t>(head.size());
    std::vector<int16_t> plane1(8192);
    block = PcmBlock{nullptr, {plane0.data(), plane1.data()}, 0, 8192, 0};
    EXPECT_EQ(q.dec.plugin.decode(&q.dec, &in, &block), 0);
    EXPECT_EQ(q.dec.incomplete, 1u);
}

// A stream that changes its channel count after Open never writes beyond the block.
TEST(AacPluginTest, ChannelCountChangesStayInsideTheBlock) {
    std::vector<uint8_t> mono = Load("m22k_48_pns.aac");
    std::vector<uint8_t> stereo = Load("s22k_64.aac");
    // Order 0 plays mono and then stereo, order 1 stereo and then mono. Open sees the first part
    // and fixes the channel count, and the block is laid out to suit that.
    for (int order = 0; order < 2; ++order) {
        std::vector<uint8_t> joined = order == 0 ? mono : stereo;
        const std::vector<uint8_t>& tail = order == 0 ? stereo : mono;
        joined.insert(joined.end(), tail.begin(), tail.end());
        Plugin p(255, 22050, order == 0 ? 1 : 2, joined);
        ASSERT_EQ(p.status, kSdkOk);
        ASSERT_EQ(p.dec.channels, order == 0 ? 1u : 2u);
        // Exactly one frame of room, planes of exactly that size (ASan watches the ends).
        std::vector<int16_t> plane0(1024);
        // When opened as mono there is no second plane and its pointer is null, so a write for a
        // second channel in the stereo part would fault at once.
        std::vector<int16_t> plane1(order == 0 ? 0 : 1024);
        PcmBlock block{nullptr, {plane0.data(), order == 0 ? nullptr : plane1.data()}, 0, 1024, 0};
        SampleRequest in = p.first;
        size_t total = 0;
        bool stereo_copy_seen = false;
        // The guard ends the loop if the decoder stops using input, so a fault shows as a failed
        // check and not as a hang.
        for (int guard = 0; guard < 1000 && in.length > 0; ++guard) {
            block.filled = 0;
            // Both flags are cleared by the caller before each round, so that what is read
            // afterwards belongs to this call.
            p.dec.output_full = 0;
            p.dec.incomplete = 0;
            p.dec.plugin.decode(&p.dec, &in, &block);
            ASSERT_LE(block.filled, 1024u);
            total += block.filled;
            // The vectors are exactly one frame long, so the comparison covers just the samples of
            // this call.
            if (order == 1 && block.filled == 1024 && plane0 == plane1) stereo_copy_seen = true;
            // What is left is less than a frame and no more input will come.
            if (p.dec.incomplete) break;
        }
        EXPECT_GE(total, 40u * 1024u);  // both parts play
        if (order == 1) {
            EXPECT_TRUE(stereo_copy_seen);  // a mono part fills both planes
        }
    }
}

TEST(AacPluginTest, ResetRestartsTheCore) {
    std::vector<uint8_t> stream = Load("m8k_32.aac");
    Plugin p(255, 8000, 1, stream);
    ASSERT_EQ(p.status, kSdkOk);
    std::vector<int16_t> plane0(16384);
    PcmBlock block{nullptr, {plane0.data(), nullptr}, 0, 16384, 0};
    SampleRequest in = p.first;
    p.dec.plugin.decode(&p.dec, &in, &block);
    uint32_t first_run = block.filled;
    EXPECT_GE(first_run, 7u * 1024u);
    // Copied out, because the second run writes over the same plane.
    std::vector<int16_t> before(plane0.begin(), plane0.begin() + first_run);
    EXPECT_EQ(p.dec.plugin.reset(&p.dec), 0);
    in = p.first;
    block.filled = 0;
    p.dec.plugin.decode(&p.dec, &in, &block);
    // An equal count shows that reset also brings back the one-frame delay: the second run
    // withholds its first frame just as the first run did.
    EXPECT_EQ(block.filled, first_run);
    EXPECT_EQ(std::vector<int16_t>(plane0.begin(), plane0.begin() + block.filled), before);
}

// The drain hands out the frame the core holds back, once, and leaves the core as a
// reset does: decoding the stream again gives the same sound.
TEST(AacPluginTest, DrainGivesTheLastFrameOnceThenStartsAfresh) {
    std::vector<uint8_t> stream = Load("m16k_48.aac");
    Plugin p(255, 16000, 1, stream);
    ASSERT_EQ(p.status, kSdkOk);
    std::vector<int16_t> plane0(32768);
    PcmBlock block{nullptr, {plane0.data(), nullptr}, 0, 32768, 0};
    SampleRequest in = p.first;
    p.dec.plugin.decode(&p.dec, &in, &block);
    const uint32_t frames = static_cast<uint32_t>(aactest::SplitAdts(stream).size());
    // One frame is still inside the core, which is what the drain has to bring out.
    ASSERT_EQ(block.filled, (frames - 1) * 1024u);

    // Starts right behind the decoded samples and is one sample too small. The drain has to
    // refuse, and must keep the frame for the next call.
    PcmBlock small{nullptr, {plane0.data() + block.filled, nullptr}, 0, 1023, 0};
    p.dec.plugin.drain(&p.dec, &small);
    EXPECT_EQ(p.dec.output_full, 1u);
    EXPECT_EQ(small.filled, 0u);
    // Cleared by hand, so the check after the next drain shows whether that call raised the flag.
    p.dec.output_full = 0;
    // The large block still has its fill level from decoding, so the last frame is appended and
    // plane0 then holds the whole stream.
    p.dec.plugin.drain(&p.dec, &block);
    EXPECT_EQ(p.dec.output_full, 0u);
    ASSERT_EQ(block.filled, frames * 1024u);
    std::vector<int16_t> whole(plane0.begin(), plane0.begin() + block.filled);
    EXPECT_EQ(whole, aactest::DecodeWithCore(stream).pcm);
    // With nothing held back any more, a second drain leaves the fill level as it is.
    p.dec.plugin.drain(&p.dec, &block);
    EXPECT_EQ(block.filled, frames * 1024u);

    in = p.first;
    block.filled = 0;
    p.dec.plugin.decode(&p.dec, &in, &block);
    p.dec.plugin.drain(&p.dec, &block);
    EXPECT_EQ(std::vector<int16_t>(plane0.begin(), plane0.begin() + block.filled), whole);
}

// A packet of length 0 marks a lost frame (as the RTP reader hands it out): the decoder
// makes up a frame in its place through the core's lost-frame request, so that every
// frame's time is still filled, stamped at the packet's time. Without room nothing is
// written and the packet is to be offered again.
TEST(AacPluginTest, LostFramesAreMadeUpInPlace) {
    std::vector<uint8_t> stream = Load("s44k_128_ms.aac");
    std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(stream);
    ASSERT_GT(frames.size(), 40u);
    auto au = [&](size_t i) {
        return std::vector<uint8_t>(stream.begin() + static_cast<long>(frames[i].offset + 7),
                                    stream.begin() + static_cast<long>(frames[i].offset + frames[i].size));
    };
    // Single losses, a pair and a run of seven, so that longer gaps are compared as well as short
    // ones.
    const std::vector<size_t> lost = {10, 20, 21, 30, 31, 32, 33, 34, 35, 36};
    auto is_lost = [&](size_t i) { return std::find(lost.begin(), lost.end(), i) != lost.end(); };

    AudioTrackInfo track{};
    track.codec_id = 255;
    track.per_packet_time = 1;
    track.config[0] = 0x12;  // AudioSpecificConfig: LC, 44.1 kHz, 2 channels
    track.config[1] = 0x10;
    track.config_length = 2;
    std::vector<uint8_t> first = au(0);
    SampleRequest open{first.data(), static_cast<uint32_t>(first.size()), 0, 0, 0, 0, 1, 1};
    AudioDec* dec = nullptr;
    // This test goes through the engine's AudioDec functions and not the plug-in's table, so the
    // status codes and the block's time stamp are covered too.
    ASSERT_EQ(AudioDecCreate(&dec, &open, &track), kSdkOk);
    std::vector<int16_t> plane0(3072), plane1(3072), ours;
    PcmBlock block{nullptr, {plane0.data(), plane1.data()}, 0, 3072, 0};
    // The reference core gets the frames with their ADTS headers and the same list of losses,
    // while the plug-in gets bare access units.
    aactest::CoreDecoder core(0, kAacStreamAdts);
    std::vector<int16_t> reference;
    for (size_t i = 0; i < frames.size(); ++i) {
        core.Decode(stream.data() + frames[i].offset, frames[i].size, &reference, is_lost(i));
        std::vector<uint8_t> bytes = au(i);
        // Milliseconds, rounded down: frame 10 starts at 10 * 1024 * 1000 / 44100 = 232.
        const uint32_t time = static_cast<uint32_t>(i * 1024 * 1000 / 44100);
        // The buffer pointer stays valid for a lost packet; the length of 0 alone marks the loss.
        SampleRequest packet{bytes.data(), is_lost(i) ? 0u : static_cast<uint32_t>(bytes.size()), 0, time, 0, 0, 1, 1};
        // The first packet of the long run is tried with 1000 samples of room, less than a frame.
        // The refusal must not use up the loss, since the same packet is offered again below.
        if (is_lost(i) && i == 30) {
            PcmBlock small{nullptr, {plane0.data(), plane1.data()}, 0, 1000, 0};
            EXPECT_EQ(AudioDecDecode(dec, &packet, &small), kSdkErrOutputFullInputLeft);
            EXPECT_EQ(small.filled, 0u);
        }
        block.filled = 0;
        // This status is the normal outcome: the packet was taken in full, including a packet of
        // length 0.
        EXPECT_EQ(AudioDecDecode(dec, &packet, &block), kSdkErrInputUsedUp) << i;
        EXPECT_EQ(block.filled, i == 0 ? 0u : 1024u) << i;
        EXPECT_EQ(block.time, time) << i;
        for (uint32_t k = 0; k < block.filled; ++k) {
            ours.push_back(plane0[k]);
            ours.push_back(plane1[k]);
        }
    }
    // Neither side is drained, so both lack the last frame and their lengths agree.
    EXPECT_EQ(ours, reference);
    AudioDecDestroy(dec);
}

TEST(AacPluginTest, OpenFailsOnUndecodableInput) {
    // Holds no 0xFF byte, so no ADTS sync word can be found in it.
    std::vector<uint8_t> junk(300, 0x5A);
    Plugin p(255, 44100, 2, junk);
    EXPECT_EQ(p.status, kSdkErrAudioDecoderInit);
    std::vector<uint8_t> empty;
    Plugin q(255, 44100, 2, empty);
    EXPECT_EQ(q.status, kSdkErrAudioDecoderInit);
}

}  // namespace
