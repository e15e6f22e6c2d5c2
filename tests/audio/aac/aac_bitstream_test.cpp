// Bit reader, Huffman codebooks and transport headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/audio/aac/aac_huffman.h"
#include "engine/audio/aac/aac_internal.h"
#include "tests/audio/aac/aac_test_util.h"
#include "tests/support/test_data.h"

namespace {

// Writes bits most significant first.
class BitWriter {
public:
    void Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
            ++bits_;
        }
    }
    void Align() {
        while (bits_ % 8) Put(0, 1);
    }
    std::vector<uint8_t>& bytes() { return bytes_; }
    size_t bits() const { return bits_; }

private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

TEST(AacBitReaderTest, ReadsRewindsAndAligns) {
    const uint8_t data[] = {0xFF, 0xF1, 0x50, 0x80};
    AacBitReader r;
    AacBitReaderInit(&r, data, sizeof(data));
    r.bits_left = 32;
    EXPECT_EQ(AacGetBits(&r, 12), 0xFFFu);
    AacRewindBits(&r, 12);
    EXPECT_EQ(r.pos, 0u);
    EXPECT_EQ(r.bits_left, 32);
    AacSkipBits(&r, 8);
    EXPECT_EQ(AacByteAlign(&r), 0);
    AacSkipBits(&r, 3);
    EXPECT_EQ(AacByteAlign(&r), 5);
    EXPECT_EQ(AacGetBits(&r, 8), 0x50u);
    EXPECT_EQ(AacGetBitsLong(&r, 8), 0x80u);
    AacRewindBits(&r, 1000);  // never before the start
    EXPECT_EQ(r.pos, 0u);
}

TEST(AacBitReaderTest, StaysInsideItsBuffer) {
    // Guard bytes around a 3-byte input: reads past the end give zeros, never the guards,
    // and the frame budget goes negative.
    uint8_t memory[16];
    memset(memory, 0xFF, sizeof(memory));
    uint8_t* data = memory + 5;  // odd address
    data[0] = 0x12;
    data[1] = 0x34;
    data[2] = 0x56;
    AacBitReader r;
    AacBitReaderInit(&r, data, 3);
    r.bits_left = 24;
    EXPECT_EQ(AacGetBits(&r, 8), 0x12u);
    EXPECT_EQ(AacGetBits(&r, 16), 0x3456u);
    EXPECT_EQ(AacGetBits(&r, 16), 0u);
    EXPECT_EQ(AacGetBitsLong(&r, 32), 0u);
    EXPECT_LT(r.bits_left, 0);
    AacBitReaderInit(&r, data + 1, 1);  // one byte: a full peek must not read past it
    EXPECT_EQ(AacPeekBits(&r, 24), 0x340000u);
    AacBitReaderInit(&r, nullptr, 5);
    EXPECT_EQ(AacGetBits(&r, 8), 0u);
}

int ComponentCount(int cb) {
    return cb <= 4 ? 4 : 2;
}

// Every codeword of the ISO/IEC 14496-3 tables decodes to its own tuple and length.
TEST(AacHuffmanTest, EveryCodewordOfEveryCodebook) {
    const int modulus[13] = {0, 3, 3, 3, 3, 9, 9, 8, 8, 13, 13, 17, 0};
    for (int cb = 1; cb <= 12; ++cb) {
        char name[32];
        snprintf(name, sizeof(name), "cb%02d.txt", cb);
        std::string path = rrtest::DataDir() + "/../../engine/audio/aac/tablegen/codebooks/" + name;
        FILE* f = fopen(path.c_str(), "r");
        ASSERT_NE(f, nullptr) << path;
        int index, length;
        unsigned code;
        int count = 0;
        const AacCodebookInfo& info = kAacCodebooks[cb];
        while (fscanf(f, "%d %d %x", &index, &length, &code) == 3) {
            BitWriter w;
            w.Put(code, length);
            w.Put(0, 32);
            AacBitReader r;
            AacBitReaderInit(&r, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
            r.bits_left = 64;
            uint32_t leaf = AacHuffmanDecode(&r, info.tree);
            ASSERT_EQ(r.pos, static_cast<uint32_t>(length)) << "cb " << cb << " index " << index;
            if (cb == 12) {
                EXPECT_EQ(static_cast<int>(leaf), index);
            } else {
                int values[4];
                int n = AacUnpackTuple(info, leaf, values);
                ASSERT_EQ(n, ComponentCount(cb));
                int rest = index;
                for (int i = n - 1; i >= 0; --i) {
                    EXPECT_EQ(values[i], rest % modulus[cb] - info.offset) << "cb " << cb << " index " << index;
                    rest /= modulus[cb];
                }
            }
            ++count;
        }
        fclose(f);
        EXPECT_EQ(count, cb == 12 ? 121 : (cb <= 6 ? 81 : (cb <= 8 ? 64 : (cb <= 10 ? 169 : 289))));
    }
}

TEST(AacHuffmanTest, ScaleFactorZeroAndEscapes) {
    const uint8_t zero[] = {0x00, 0x00};
    AacBitReader r;
    AacBitReaderInit(&r, zero, 2);
    r.bits_left = 16;
    EXPECT_EQ(AacHuffmanDecode(&r, kAacCodebooks[kAacScaleFactorCodebook].tree), 60u);
    EXPECT_EQ(r.pos, 1u);

    const uint8_t escape[] = {0x28, 0x00};  // prefix 0, then 0101
    AacBitReaderInit(&r, escape, 2);
    r.bits_left = 16;
    EXPECT_EQ(AacReadEscape(&r, 16), 21);
    AacBitReaderInit(&r, escape, 2);
    EXPECT_EQ(AacReadEscape(&r, -16), -21);
    AacBitReaderInit(&r, escape, 2);
    EXPECT_EQ(AacReadEscape(&r, 15), 15);
    EXPECT_EQ(r.pos, 0u);
    const uint8_t long_prefix[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    AacBitReaderInit(&r, long_prefix, sizeof(long_prefix));
    r.bits_left = 48;
    EXPECT_EQ(AacReadEscape(&r, 16), 8192);
}

std::vector<uint8_t> AdtsHeader(int channel_config, int frame_length, int protection_absent = 1, int layer = 0,
                                int sampling_index = 4) {
    BitWriter w;
    w.Put(0xFFF, 12);
    w.Put(0, 1);
    w.Put(static_cast<uint32_t>(layer), 2);
    w.Put(static_cast<uint32_t>(protection_absent), 1);
    w.Put(1, 2);
    w.Put(static_cast<uint32_t>(sampling_index), 4);
    w.Put(0, 1);
    w.Put(static_cast<uint32_t>(channel_config), 3);
    w.Put(0, 4);
    w.Put(static_cast<uint32_t>(frame_length), 13);
    w.Put(0x7FF, 11);
    w.Put(0, 2);
    std::vector<uint8_t> bytes = w.bytes();
    bytes.resize(static_cast<size_t>(frame_length > 7 ? frame_length : 7), 0);
    return bytes;
}

TEST(AacTransportTest, AdtsHeaderLimits) {
    struct Case {
        int channel_config;
        int frame_length;
        int layer;
        int sampling_index;
        int32_t expected;
    };
    const Case cases[] = {
        {2, 1546, 0, 4, kAacOk},              {2, 1547, 0, 4, kAacErrAdtsHeader},
        {0, 2000, 0, 4, kAacOk},              {3, 100, 0, 4, kAacErrAdtsHeader},
        {1, 100, 1, 4, kAacErrAdtsHeader},    {1, 100, 0, 12, kAacErrAdtsHeader},
        {1, 100, 0, 11, kAacOk},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame = AdtsHeader(c.channel_config, c.frame_length, 1, c.layer, c.sampling_index);
        AacBitReader r;
        AacBitReaderInit(&r, frame.data(), static_cast<uint32_t>(frame.size()));
        r.bits_left = static_cast<int32_t>(frame.size() * 8);
        AacStreamConfig cfg{};
        AacCrcState crc{};
        AacCrcInit(&crc);
        int blocks = 0;
        EXPECT_EQ(AacReadAdtsHeader(&r, &cfg, &crc, &blocks), c.expected)
            << c.channel_config << " " << c.frame_length << " " << c.layer << " " << c.sampling_index;
        // A frame cut short in the input is rejected.
        AacBitReaderInit(&r, frame.data(), static_cast<uint32_t>(frame.size() - 1));
        r.bits_left = static_cast<int32_t>((frame.size() - 1) * 8);
        EXPECT_EQ(AacReadAdtsHeader(&r, &cfg, &crc, &blocks), kAacErrAdtsHeader);
    }
}

TEST(AacTransportTest, ProgramConfigCountsChannels) {
    // Two front channel pairs: four channels.
    BitWriter w;
    w.Put(0, 4);
    w.Put(1, 2);
    w.Put(4, 4);
    w.Put(2, 4);
    w.Put(0, 4);
    w.Put(0, 4);
    w.Put(0, 2);
    w.Put(0, 3);
    w.Put(0, 4);
    w.Put(0, 3);  // no mixdowns
    w.Put(1, 1);
    w.Put(0, 4);
    w.Put(1, 1);
    w.Put(1, 4);
    w.Align();
    w.Put(0, 8);
    AacBitReader r;
    AacBitReaderInit(&r, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
    r.bits_left = static_cast<int32_t>(w.bits());
    uint8_t object_type = 0, index = 0;
    EXPECT_EQ(AacReadProgramConfig(&r, &object_type, &index), -1);
    EXPECT_EQ(object_type, 1);
    EXPECT_EQ(index, 4);
}

TEST(AacTransportTest, CrcProtectedFramesAreChecked) {
    std::vector<uint8_t> stream = aactest::LoadFile(rrtest::DataPath("aac/lc_crc_44s.aac"));
    std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(stream);
    ASSERT_GT(frames.size(), 10u);
    aactest::CoreDecoder core;
    std::vector<int16_t> pcm;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(core.Decode(stream.data() + frames[i].offset, frames[i].size, &pcm), kAacOk);
    // Flip one bit inside the first 192 bits of the channel element (after the 9-byte
    // header with its CRC word).
    std::vector<uint8_t> frame(stream.begin() + static_cast<long>(frames[5].offset),
                               stream.begin() + static_cast<long>(frames[5].offset + frames[5].size));
    frame[12] ^= 0x10;
    size_t before = pcm.size();
    EXPECT_EQ(core.Decode(frame.data(), frame.size(), &pcm), kAacErrCrc);
    EXPECT_EQ(core.info().bytes_consumed, static_cast<int32_t>(frame.size()));
    EXPECT_EQ(pcm.size() - before, 2048u);  // concealed, not dropped
    EXPECT_EQ(core.Decode(stream.data() + frames[6].offset, frames[6].size, &pcm), kAacOk);
}

TEST(AacTransportTest, EmptyAndCouplingBlocksAreBadFrames) {
    std::vector<uint8_t> stream = aactest::LoadFile(rrtest::DataPath("aac/m16k_48.aac"));
    std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(stream);
    aactest::CoreDecoder core;
    std::vector<int16_t> pcm;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(core.Decode(stream.data() + frames[i].offset, frames[i].size, &pcm), kAacOk);
    // ADTS header of 8 bytes + ID_END, and one with ID_CCE.
    for (uint8_t element : {uint8_t{0xE0}, uint8_t{0x40}}) {
        std::vector<uint8_t> frame = AdtsHeader(1, 9);
        frame[7] = element;
        frame[8] = 0;
        size_t before = pcm.size();
        int32_t result = core.Decode(frame.data(), frame.size(), &pcm);
        EXPECT_EQ(result, element == 0x40 ? kAacErrCoupling : kAacOk);
        EXPECT_EQ(pcm.size() - before, 1024u);
    }
}

TEST(AacCoreApiTest, ArgumentChecks) {
    AacMemBlock blocks[kAacMemBlockCount];
    ASSERT_EQ(AacGetMemSizes(blocks), kAacOk);
    EXPECT_EQ(AacGetMemSizes(nullptr), kAacErrNullPointer);
    EXPECT_EQ(AacGetMemBlockCount(), 5);
    std::vector<std::vector<uint64_t>> storage;
    for (auto& b : blocks) {
        storage.emplace_back(b.size / 8 + 2);
        b.pointer = storage.back().data();
    }
    AacStreamInfo info{};
    info.sample_rate = 44100;
    AacDecoderHandle* h = reinterpret_cast<AacDecoderHandle*>(1);
    EXPECT_EQ(AacInitDecoder("3.1", &h, &info, blocks), kAacErrVersion);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(AacInitDecoder("3.2", nullptr, &info, blocks), kAacErrNullPointer);
    EXPECT_EQ(AacInitDecoder("3.2", &h, nullptr, blocks), kAacErrNullPointer);
    EXPECT_EQ(AacInitDecoder("3.2", &h, &info, nullptr), kAacErrNullPointer);
    void* saved = blocks[2].pointer;
    blocks[2].pointer = static_cast<uint8_t*>(saved) + 1;
    EXPECT_EQ(AacInitDecoder("3.2", &h, &info, blocks), kAacErrInvalidArg);
    blocks[2].pointer = saved;
    ASSERT_EQ(AacInitDecoder("3.2", &h, &info, blocks), kAacOk);

    std::vector<int16_t> pcm(4096);
    const uint8_t data[16] = {};
    AacInputBuffer in{16, 16, data};
    AacOutputBuffer out{0, 8191, pcm.data()};
    EXPECT_EQ(AacDecodeFrame(h, &info, &in, &out), kAacErrOutputSize);
    out.size = 8192;
    AacInputBuffer bad{16, 8, data};
    EXPECT_EQ(AacDecodeFrame(h, &info, &bad, &out), kAacErrInvalidArg);
    EXPECT_EQ(AacDecodeFrame(h, &info, nullptr, &out), kAacErrNullPointer);
    EXPECT_EQ(AacDecodeFrame(nullptr, &info, &in, &out), kAacErrNullHandle);
    EXPECT_EQ(AacFlushFrame(nullptr, &info, &out), kAacErrNullHandle);
    EXPECT_EQ(AacFlushFrame(h, &info, nullptr), kAacErrNullPointer);
    EXPECT_EQ(AacFlushFrame(h, nullptr, &out), kAacErrNullPointer);
    out.bytes_written = 99;
    EXPECT_EQ(AacFlushFrame(h, &info, &out), kAacOk);  // nothing decoded: nothing held
    EXPECT_EQ(out.bytes_written, 0);
    EXPECT_EQ(AacFreeDecoder(h), kAacOk);
    EXPECT_EQ(AacFreeDecoder(h), kAacErrNotInitialised);
    EXPECT_EQ(AacDecodeFrame(h, &info, &in, &out), kAacErrNotInitialised);
    EXPECT_EQ(AacFlushFrame(h, &info, &out), kAacErrNotInitialised);
}

TEST(AacCoreApiTest, RawStreamAtUnknownRateSearchesForAdts) {
    aactest::CoreDecoder unknown(44000);
    std::vector<uint8_t> zeros(64, 0);
    std::vector<int16_t> pcm;
    EXPECT_EQ(unknown.Decode(zeros.data(), zeros.size(), &pcm), kAacErrNoSync);
    EXPECT_EQ(unknown.info().bytes_consumed, 0);

    // Garbage before an ADTS stream is skipped by the search.
    std::vector<uint8_t> stream = aactest::LoadFile(rrtest::DataPath("aac/m8k_32.aac"));
    ASSERT_FALSE(stream.empty());
    std::vector<uint8_t> prefixed(37 + stream.size(), 0x11);
    memcpy(prefixed.data() + 37, stream.data(), stream.size());
    aactest::CoreDecoder search(44000);
    EXPECT_EQ(search.Decode(prefixed.data(), prefixed.size(), &pcm), kAacOk);
    EXPECT_EQ(search.info().stream_type, kAacStreamAdts);
    EXPECT_EQ(search.info().sample_rate, 8000);
    std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(stream);
    EXPECT_EQ(search.info().bytes_consumed, static_cast<int32_t>(37 + frames[0].size));
}

TEST(AacCoreApiTest, AdifIsFoundEvenWhenRawWasAnnounced) {
    std::vector<uint8_t> stream = aactest::LoadFile(rrtest::DataPath("aac/lc_adif_44s.aac"));
    aactest::CoreDecoder core(44100, kAacStreamRaw);
    AacInputBuffer in{static_cast<int32_t>(stream.size()), static_cast<int32_t>(stream.size()), stream.data()};
    ASSERT_EQ(AacDecodeHeader(core.handle(), &core.info(), &in), kAacOk);
    EXPECT_EQ(core.info().stream_type, kAacStreamAdif);
    EXPECT_EQ(core.info().channels, 2);
    EXPECT_EQ(core.info().sample_rate, 44100);
    std::vector<int16_t> pcm;
    EXPECT_EQ(core.Decode(stream.data(), stream.size(), &pcm), kAacOk);
    EXPECT_TRUE(pcm.empty());  // the first frame has nothing to output yet
}

}  // namespace
