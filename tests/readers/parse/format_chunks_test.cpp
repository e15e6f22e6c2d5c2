// Windows format chunks read from a stream, and the AC-3, ADIF and Vorbis probes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/asf/asf_encryption.h"
#include "engine/readers/parse/audio_probe.h"
#include "engine/readers/parse/format_chunks.h"

namespace {

// A memory stream over the bytes (4-byte big-endian length first, as the engine's
// memory blocks are) with one cursor at 0.
struct MemStream {
    std::vector<uint8_t> block;
    ByteStream* stream = nullptr;
    uint32_t cursor = 0;
    explicit MemStream(const std::vector<uint8_t>& bytes) {
        const auto n = static_cast<uint32_t>(bytes.size());
        block.resize(4 + bytes.size());
        for (int i = 0; i < 4; i++)
            block[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (24 - 8 * i));
        std::copy(bytes.begin(), bytes.end(), block.begin() + 4);
        EXPECT_EQ(StreamOpenMemory(&stream, block.data(), block.size()), 0);
        EXPECT_EQ(StreamOpenCursor(stream, &cursor, 0), 0);
    }
    ~MemStream() { StreamClose(stream); }
};

void PutLe(std::vector<uint8_t>& out, uint32_t v, int n) {
    for (int i = 0; i < n; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> WaveFormat(uint32_t cb_size, std::vector<uint8_t> extra) {
    std::vector<uint8_t> b;
    PutLe(b, 255, 2);
    PutLe(b, 2, 2);
    PutLe(b, 44100, 4);
    PutLe(b, 16000, 4);
    PutLe(b, 1, 2);
    PutLe(b, 16, 2);
    PutLe(b, cb_size, 2);
    b.insert(b.end(), extra.begin(), extra.end());
    b.push_back(0x99);  // the next chunk
    return b;
}

TEST(FormatChunks, WaveFormatEx) {
    {
        MemStream m(WaveFormat(0, {}));
        AudioTrackInfo t{};
        ReadWaveFormatEx(m.stream, m.cursor, 18, &t);
        EXPECT_EQ(t.codec_id, 255u);
        EXPECT_EQ(t.channels, 2u);
        EXPECT_EQ(t.sample_rate, 44100u);
        EXPECT_EQ(t.bit_rate, 128000u);
        EXPECT_EQ(t.bits_per_sample, 16u);
        EXPECT_EQ(t.config_length, 0u);
        EXPECT_EQ(StreamTell(m.stream, m.cursor), 18u);
    }
    {
        MemStream m(WaveFormat(2, {0x12, 0x10}));
        AudioTrackInfo t{};
        ReadWaveFormatEx(m.stream, m.cursor, 20, &t);
        ASSERT_EQ(t.config_length, 2u);
        EXPECT_EQ(t.config[0], 0x12);
        EXPECT_EQ(t.config[1], 0x10);
        EXPECT_EQ(StreamTell(m.stream, m.cursor), 20u);
    }
    {
        // cbSize larger than the chunk: no configuration, the chunk is still consumed.
        MemStream m(WaveFormat(9, {1, 2}));
        AudioTrackInfo t{};
        ReadWaveFormatEx(m.stream, m.cursor, 20, &t);
        EXPECT_EQ(t.config_length, 0u);
        EXPECT_EQ(StreamTell(m.stream, m.cursor), 20u);
    }
}

TEST(FormatChunks, BitmapInfoHeader) {
    for (const char* fourcc : {"DIVX", "XVID"}) {
        std::vector<uint8_t> b;
        PutLe(b, 44, 4);
        PutLe(b, 320, 4);
        PutLe(b, 240, 4);
        PutLe(b, 1, 2);
        PutLe(b, 24, 2);
        PutLe(b, FourccFromText("DIVX"), 4);
        b[16] = static_cast<uint8_t>(fourcc[0]);
        b[17] = static_cast<uint8_t>(fourcc[1]);
        b[18] = static_cast<uint8_t>(fourcc[2]);
        b[19] = static_cast<uint8_t>(fourcc[3]);
        b.resize(40);
        b.insert(b.end(), {0, 0, 1, 0xB0, 0x77});
        MemStream m(b);
        VideoTrackInfo v{};
        ReadBitmapInfoHeader(m.stream, m.cursor, 44, &v);
        EXPECT_EQ(v.width, 320u);
        EXPECT_EQ(v.height, 240u);
        EXPECT_EQ(v.bits_per_pixel, 24u);
        EXPECT_EQ(v.config_length, fourcc[0] == 'X' ? 0u : 4u) << fourcc;
        EXPECT_EQ(StreamTell(m.stream, m.cursor), 44u);
    }
    AsfEncryptionInfo* info = static_cast<AsfEncryptionInfo*>(calloc(1, sizeof(AsfEncryptionInfo)));
    info->parts[0] = {static_cast<uint8_t*>(MemAlloc(3)), 3};
    info->parts[4] = {static_cast<uint8_t*>(MemAlloc(7)), 7};
    EXPECT_EQ(AsfEncryptionInfoSize(info), 30u);
    AsfEncryptionInfoFree(info);
    AsfEncryptionInfoFree(nullptr);
    EXPECT_EQ(info->parts[0].data, nullptr);
    free(info);
}

TEST(AudioProbeMore, Ac3BothByteOrders) {
    // 48 kHz, 192 kbit/s (768 bytes), bsid 8, stereo with LFE.
    std::vector<uint8_t> frame(768, 0);
    frame[0] = 0x0B;
    frame[1] = 0x77;
    frame[4] = 0x14;
    frame[5] = 0x40;
    frame[6] = 0x44;
    std::vector<uint8_t> swapped = frame;
    for (size_t i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    for (const auto* f : {&frame, &swapped}) {
        const uint8_t* p = f->data();
        size_t left = f->size();
        uint32_t size = 0;
        ASSERT_EQ(Ac3FindFrame(&p, &left, &size), f->data());
        EXPECT_EQ(size, 768u);
        AudioTrackInfo t{};
        ASSERT_EQ(Ac3Probe(f->data(), f->size(), &t), f->data());
        EXPECT_EQ(t.codec_id, kCodecAc3);
        EXPECT_EQ(t.sample_rate, 48000u);
        EXPECT_EQ(t.bit_rate, 192000u);
        EXPECT_EQ(t.channels, 3u);
    }
    // Too few bytes for a header: nothing found, nothing read past the end.
    const uint8_t* p = frame.data();
    size_t left = 6;
    EXPECT_EQ(Ac3FindFrame(&p, &left, nullptr), nullptr);
}

TEST(AudioProbeMore, AdifAndVorbis) {
    // "ADIF", no copyright id, bitstream_type 0, 128000 bit/s, one PCE: 44.1 kHz, one
    // front element.
    std::vector<uint8_t> adif = {'A', 'D', 'I', 'F'};
    uint64_t bits = 0;
    int n = 0;
    auto put = [&](uint32_t v, int width) {
        for (int i = width - 1; i >= 0; i--) {
            bits = bits << 1 | ((v >> i) & 1);
            if (++n % 8 == 0)
                adif.push_back(static_cast<uint8_t>(bits & 0xFF));
        }
    };
    put(0, 1);
    put(0, 2);
    put(0, 1);
    put(128000, 23);
    put(0, 4);
    put(0, 20);
    put(0, 4);
    put(1, 2);
    put(4, 4);
    put(1, 4);
    put(0, 4);
    put(0, 4);
    put(0, 2);
    put(0, 7);
    AudioTrackInfo t{};
    ASSERT_EQ(AudioProbeHeader(adif.data(), adif.size(), &t, nullptr), adif.data());
    EXPECT_EQ(t.codec_id, kCodecAac);
    EXPECT_EQ(t.sample_rate, 44100u);
    EXPECT_EQ(t.channels, 1u);
    EXPECT_EQ(t.bit_rate, 128000u);

    std::vector<uint8_t> ident = {1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 2};
    PutLe(ident, 48000, 4);
    PutLe(ident, 0, 4);
    PutLe(ident, 112000, 4);
    PutLe(ident, 0, 4);
    AudioTrackInfo v{};
    uint32_t spf = 0;
    ASSERT_EQ(AudioProbeHeader(ident.data(), ident.size(), &v, &spf), ident.data());
    EXPECT_EQ(v.codec_id, kCodecVorbis);
    EXPECT_EQ(v.channels, 2u);
    EXPECT_EQ(v.sample_rate, 48000u);
    EXPECT_EQ(v.bit_rate, 112000u);
    EXPECT_EQ(spf, 1024u);
}

}  // namespace
