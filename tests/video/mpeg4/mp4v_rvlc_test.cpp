// Reversible VLCs of data-partitioned MPEG-4 Part 2 streams: the code table, the readers,
// and whole streams from the test writer (mp4v_rvlc_writer.h) decoded to the writer's own
// pictures, to FFmpeg's pictures (tests/data/mp4v/make_rvlc_refs.sh) and, with a damaged
// packet, to the concealment of that packet alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "engine/video/mpeg4/mp4v_vlc.h"
#include "tests/support/test_data.h"
#include "tests/video/mpeg4/mp4v_rvlc_writer.h"
#include "tests/video/mpeg4/mp4v_test_util.h"

namespace {

using mp4vtest::RvlcCodewords;
using mp4vtest::RvlcStream;
using mp4vtest::RvlcWriterOptions;

std::string BitText(int value, int length) {
    std::string s;
    for (int i = length - 1; i >= 0; --i)
        s.push_back(((value >> i) & 1) ? '1' : '0');
    return s;
}

void ExpectPrefixFree(std::vector<std::string> words, const char* what) {
    std::sort(words.begin(), words.end());
    for (size_t i = 1; i < words.size(); ++i)
        EXPECT_NE(words[i].rfind(words[i - 1], 0), 0u) << what << ": " << words[i - 1] << " prefixes " << words[i];
}

TEST(Mp4vRvlcTables, EveryRowOnceAndPrefixFreeForwardsAndBackwards) {
    const auto& rows = RvlcCodewords();
    ASSERT_EQ(rows.size(), 169u);
    std::vector<std::string> forwards{"0000"}, backwards{"0000"};
    std::set<std::tuple<int, int, int>> events[2];
    for (const auto& r : rows) {
        ASSERT_GT(r.length, 0) << r.value;
        const std::string w = BitText(r.value, r.length);
        forwards.push_back(w);
        backwards.emplace_back(w.rbegin(), w.rend());
        for (int kind = 0; kind < 2; ++kind) {
            const int p = r.event[kind];
            ASSERT_NE(p, 0);
            EXPECT_TRUE(events[kind].insert({(p >> 6) & 1, p & 63, p >> 7}).second) << w;
        }
    }
    ExpectPrefixFree(forwards, "forwards");
    ExpectPrefixFree(backwards, "backwards");
    // Spot checks against the standard's table: 110 is intra (0, 0, 1), inter (0, 0, 1);
    // 0001 is intra (0, 1, 1), inter (0, 0, 2); the longest codeword 15 bits.
    EXPECT_EQ(rows[0].value, 1);
    int longest = 0;
    for (const auto& r : rows)
        longest = std::max(longest, r.length);
    EXPECT_EQ(longest, 15);
}

// Bits of a codeword, its sign and some padding.
std::vector<uint8_t> Pack(const std::string& bits) {
    std::vector<uint8_t> out((bits.size() + 7) / 8 + 4, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            out[i >> 3] = static_cast<uint8_t>(out[i >> 3] | (0x80 >> (i & 7)));
    return out;
}

TEST(Mp4vRvlcReaders, EveryCodewordWithItsSignAndTheEscape) {
    for (const auto& r : RvlcCodewords()) {
        for (int sign = 0; sign < 2; ++sign) {
            const auto bytes = Pack(BitText(r.value, r.length) + (sign ? "1" : "0"));
            for (int kind = 0; kind < 2; ++kind) {
                Mp4vBits b;
                Mp4vBitsInit(&b, bytes.data(), static_cast<uint32_t>(bytes.size()));
                int level = 0;
                const int got = kind ? Mp4vReadTcoefIntraRvlc(&b, &level) : Mp4vReadTcoefInterRvlc(&b, &level);
                ASSERT_EQ(got, r.event[kind] & 127) << r.value;
                EXPECT_EQ(level, (sign ? -1 : 1) * (r.event[kind] >> 7));
                EXPECT_EQ(Mp4vBitsPosition(&b), r.length + 1);
            }
        }
    }
    // Escape: 0000, 1, last 1, run 5, marker, level 300, marker, 0000 and the sign 1;
    // the same with the sign 0 and a first bit of 0 (its value is not looked at).
    for (const auto& c : {std::make_tuple("00001", "00001", -300), std::make_tuple("00000", "00000", 300)}) {
        const std::string bits = std::string(std::get<0>(c)) + "1" + "000101" + "1" + BitText(300, 11) + "1" +
                                 std::get<1>(c);
        const auto bytes = Pack(bits);
        Mp4vBits b;
        Mp4vBitsInit(&b, bytes.data(), static_cast<uint32_t>(bytes.size()));
        int level = 0;
        EXPECT_EQ(Mp4vReadTcoefIntraRvlc(&b, &level), 5 | 64);
        EXPECT_EQ(level, std::get<2>(c));
        EXPECT_EQ(Mp4vBitsPosition(&b), 30);
    }
}

TEST(Mp4vRvlcReaders, CodewordsOutsideTheTable) {
    // 100000000000011 ends by the termination rule but is not in the list of longer
    // codewords: -1 after the codeword and one more bit.
    auto bytes = Pack("1000000000000111");
    Mp4vBits b;
    Mp4vBitsInit(&b, bytes.data(), static_cast<uint32_t>(bytes.size()));
    int level = 0;
    EXPECT_EQ(Mp4vReadTcoefInterRvlc(&b, &level), -1);
    EXPECT_EQ(Mp4vBitsPosition(&b), 16);
    // No codeword ends within 15 bits: -1 with nothing consumed, for either leading bit.
    for (const char* bits : {"1000000000000000", "0111111111111110"}) {
        bytes = Pack(bits);
        Mp4vBitsInit(&b, bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(Mp4vReadRvlcCodeword(&b), -1) << bits;
        EXPECT_EQ(Mp4vReadTcoefIntraRvlc(&b, &level), -1) << bits;
        EXPECT_EQ(Mp4vBitsPosition(&b), 0) << bits;
    }
}

// Every row of the standard's table as transcribed (the generator's input) reads back as
// its intra and its inter event.
TEST(Mp4vRvlcReaders, EveryRowOfTheSourceTableReadsBack) {
    std::ifstream in(rrtest::DataDir() + "/../../engine/video/mpeg4/tablegen/rvlc_tcoef.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int length = 0;
        std::string hex;
        int ev[6] = {};
        fields >> length >> hex;
        for (int& v : ev)
            fields >> v;
        if (!fields)
            break;   // the escape row has no events
        rows++;
        const auto bytes = Pack(BitText(std::stoi(hex, nullptr, 16), length) + "1");
        for (int kind = 0; kind < 2; ++kind) {
            Mp4vBits b;
            Mp4vBitsInit(&b, bytes.data(), static_cast<uint32_t>(bytes.size()));
            int level = 0;
            const int got = kind ? Mp4vReadTcoefIntraRvlc(&b, &level) : Mp4vReadTcoefInterRvlc(&b, &level);
            const int* want = kind ? ev : ev + 3;
            EXPECT_EQ(got, want[1] | want[0] << 6) << line;
            EXPECT_EQ(level, -want[2]) << line;
            EXPECT_EQ(Mp4vBitsPosition(&b), length + 1) << line;
        }
    }
    EXPECT_EQ(rows, 169);
}

mp4vtest::DecodeResult DecodeStream(const RvlcStream& s) {
    mp4vtest::DecodeOptions o;
    o.maxWidth = static_cast<uint32_t>(s.width);
    o.maxHeight = static_cast<uint32_t>(s.height);
    return mp4vtest::Decode(mp4vtest::SplitVops(s.bytes), o);
}

// Macroblocks of a decoded picture that differ from the expected planes.
std::vector<int> DifferingMbs(const mp4vtest::Picture& got, const mp4vtest::RvlcPlanes& want, int width,
                              int height) {
    std::vector<int> out;
    const int mbw = width / 16;
    for (int n = 0; n < mbw * (height / 16); ++n) {
        const int x0 = 16 * (n % mbw), y0 = 16 * (n / mbw);
        bool same = true;
        for (int y = 0; y < 16 && same; ++y)
            for (int x = 0; x < 16 && same; ++x) {
                const size_t i = static_cast<size_t>((y0 + y) * width + x0 + x);
                same = got.y[i] == want.y[i];
            }
        for (int y = 0; y < 8 && same; ++y)
            for (int x = 0; x < 8 && same; ++x) {
                const size_t i = static_cast<size_t>((y0 / 2 + y) * (width / 2) + x0 / 2 + x);
                same = got.u[i] == want.u[i] && got.v[i] == want.v[i];
            }
        if (!same)
            out.push_back(n);
    }
    return out;
}

struct StreamCase {
    const char* file;       // committed copy in tests/data/mp4v and FFmpeg's decode "<file>.ref.yuv"
    int mbw, mbh;
    const char* types;
    int mbsPerPacket;
    uint32_t seed;
    int intraDcVlcThr;
};

// The streams FFmpeg checks send every intra DC with the DC VLC (intra_dc_vlc_thr 0):
// FFmpeg 5.1 reads DC differentials in the first partition of a data-partitioned I-VOP
// whatever intra_dc_vlc_thr says, and misreads intra macroblocks of such P-VOPs whose DC
// is the first event. The DC-as-first-event path is checked against the writer alone.
constexpr StreamCase kFfmpegStreams[] = {
    {"rvlc_80x48.m4v", 5, 3, "IPPIPP", 4, 1, 0},
    {"rvlc_64x64.m4v", 4, 4, "IPPPIP", 5, 7, 0},
    {"rvlc_one_packet.m4v", 4, 2, "IPIP", 8, 3, 0},
};
constexpr StreamCase kWriterStreams[] = {
    {"", 5, 3, "IPPIPP", 4, 5, -1},
    {"", 6, 2, "IPPP", 3, 11, 7},
};

RvlcStream Write(const StreamCase& c) {
    RvlcWriterOptions o;
    o.mbw = c.mbw;
    o.mbh = c.mbh;
    o.vopTypes = c.types;
    o.mbsPerPacket = c.mbsPerPacket;
    o.seed = c.seed;
    o.intraDcVlcThr = c.intraDcVlcThr;
    return mp4vtest::WriteRvlcStream(o);
}

TEST(Mp4vRvlcStreams, DecodeToTheWritersPicturesExactly) {
    std::vector<int> intra(RvlcCodewords().size(), 0), inter(RvlcCodewords().size(), 0);
    int escapes = 0, lastEscapes = 0, intraInP = 0, skipped = 0, halfSample = 0;
    std::vector<StreamCase> all(std::begin(kFfmpegStreams), std::end(kFfmpegStreams));
    all.insert(all.end(), std::begin(kWriterStreams), std::end(kWriterStreams));
    for (const StreamCase& c : all) {
        const RvlcStream s = Write(c);
        const auto r = DecodeStream(s);
        ASSERT_TRUE(r.initOk) << c.file;
        EXPECT_TRUE(r.guardsIntact);
        ASSERT_EQ(r.pictures.size(), s.pictures.size()) << c.file;
        for (size_t i = 0; i < s.pictures.size(); ++i) {
            EXPECT_TRUE(DifferingMbs(r.pictures[i], s.pictures[i], s.width, s.height).empty())
                << c.file << " picture " << i;
            EXPECT_EQ(r.pictures[i].intact, 100u);
            EXPECT_EQ(r.pictures[i].codingType, c.types[i] == 'P' ? 1 : 0);
        }
        for (size_t k = 0; k < intra.size(); ++k) {
            intra[k] += s.intraUses[k];
            inter[k] += s.interUses[k];
        }
        escapes += s.escapes;
        lastEscapes += s.lastEscapes;
        intraInP += s.intraMbsInPVops;
        skipped += s.skippedMbs;
        halfSample += s.halfSampleVectors;
    }
    // The first stream alone spends every codeword in intra and in inter blocks; all the
    // streams together carry escapes (some ending a block), intra and skipped macroblocks in
    // P-VOPs and half-sample vectors.
    const RvlcStream first = Write(kFfmpegStreams[0]);
    for (size_t k = 0; k < intra.size(); ++k) {
        EXPECT_GT(first.intraUses[k], 0) << "intra codeword " << k;
        EXPECT_GT(first.interUses[k], 0) << "inter codeword " << k;
    }
    EXPECT_GT(escapes, 10);
    EXPECT_GT(lastEscapes, 3);
    EXPECT_GT(intraInP, 3);
    EXPECT_GT(skipped, 3);
    EXPECT_GT(halfSample, 10);
}

// The committed streams are what the writer writes today, and FFmpeg's decode of them
// (YUV 4:2:0 frames) agrees with ours. RR_MP4V_WRITE_RVLC=<folder> writes the streams
// there instead (make_rvlc_refs.sh).
TEST(Mp4vRvlcStreams, FfmpegDecodesTheSamePictures) {
    const char* writeTo = std::getenv("RR_MP4V_WRITE_RVLC");
    for (const StreamCase& c : kFfmpegStreams) {
        const RvlcStream s = Write(c);
        std::vector<uint8_t> ref;
        if (!mp4vtest::CommittedStream(s.bytes, c.file, writeTo, &ref))
            continue;
        const size_t frame = static_cast<size_t>(s.width * s.height) * 3 / 2;
        ASSERT_EQ(ref.size(), frame * s.pictures.size()) << c.file;
        const auto r = DecodeStream(s);
        ASSERT_EQ(r.pictures.size(), s.pictures.size());
        for (size_t i = 0; i < r.pictures.size(); ++i)
            mp4vtest::ExpectFrameNear(r.pictures[i], ref.data() + i * frame, s.width, s.height, 60.0,
                                      std::string(c.file) + " frame " + std::to_string(i));
    }
}

void SetBits(std::vector<uint8_t>* bytes, size_t at, const std::string& bits) {
    for (size_t i = 0; i < bits.size(); ++i) {
        const size_t k = at + i;
        const uint8_t m = static_cast<uint8_t>(0x80 >> (k & 7));
        (*bytes)[k >> 3] = static_cast<uint8_t>(bits[i] == '1' ? ((*bytes)[k >> 3] | m) : ((*bytes)[k >> 3] & ~m));
    }
}

// One packet whose texture partition starts with a codeword that never ends: that
// packet's macroblocks from the first one with texture on are concealed (copied from the
// past reference once the position was decoded before, grey at the top-left of a first
// picture), every other macroblock of the picture decodes exactly, and the stream goes on.
TEST(Mp4vRvlcStreams, ADamagedPacketIsConcealedAndTheNextDecodes) {
    const StreamCase& c = kWriterStreams[0];
    const RvlcStream s = Write(c);
    struct Damage {
        size_t vop, packet;
    };
    for (const Damage d : {Damage{0, 0}, Damage{2, 1}, Damage{3, 3}, Damage{4, 2}}) {
        RvlcStream bad = s;
        const mp4vtest::RvlcPacket& p = s.packets[d.vop][d.packet];
        SetBits(&bad.bytes, p.textureBit, "100000000000000");
        const auto r = DecodeStream(bad);
        ASSERT_EQ(r.pictures.size(), s.pictures.size());
        EXPECT_TRUE(r.guardsIntact);
        const auto& got = r.pictures[d.vop];
        ASSERT_GE(p.firstTextureMb, p.firstMb);
        std::vector<int> damaged;
        for (int n = p.firstTextureMb; n < p.firstMb + p.mbCount; ++n)
            damaged.push_back(n);
        mp4vtest::RvlcPlanes want = s.pictures[d.vop];
        const int w = s.width;
        for (int n : damaged) {
            const int x0 = 16 * (n % c.mbw), y0 = 16 * (n / c.mbw);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const size_t i = static_cast<size_t>((y0 + y) * w + x0 + x);
                    want.y[i] = d.vop == 0 ? 128 : s.pictures[d.vop - 1].y[i];
                }
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const size_t i = static_cast<size_t>((y0 / 2 + y) * (w / 2) + x0 / 2 + x);
                    want.u[i] = d.vop == 0 ? 128 : s.pictures[d.vop - 1].u[i];
                    want.v[i] = d.vop == 0 ? 128 : s.pictures[d.vop - 1].v[i];
                }
        }
        EXPECT_TRUE(DifferingMbs(got, want, s.width, s.height).empty()) << "vop " << d.vop;
        const int mbs = c.mbw * c.mbh;
        EXPECT_EQ(got.intact, static_cast<uint32_t>((mbs - static_cast<int>(damaged.size())) * 100 / mbs))
            << "vop " << d.vop;
        // An I-VOP after the damage decodes exactly again.
        for (size_t v = d.vop + 1; v < s.pictures.size(); ++v) {
            if (c.types[v] == 'I') {
                EXPECT_TRUE(DifferingMbs(r.pictures[v], s.pictures[v], s.width, s.height).empty()) << v;
                break;
            }
        }
    }
}

// A bit flipped in a packet's first partition, its marker or its texture: whatever the
// decoder makes of it, every picture still comes out and nothing is written outside them.
TEST(Mp4vRvlcStreams, DamagedMarkersAndPartitionsNeverStopTheStream) {
    const RvlcStream s = Write(kFfmpegStreams[1]);
    for (size_t v = 0; v < s.packets.size(); ++v) {
        for (const auto& p : s.packets[v]) {
            for (const size_t at : {p.markerBit + 3, p.markerBit - 5, p.textureBit + 9}) {
                if (at >= 8 * s.bytes.size())
                    continue;
                RvlcStream bad = s;
                bad.bytes[at >> 3] = static_cast<uint8_t>(bad.bytes[at >> 3] ^ (0x80 >> (at & 7)));
                const auto r = DecodeStream(bad);
                ASSERT_EQ(r.pictures.size(), s.pictures.size());
                EXPECT_TRUE(r.guardsIntact);
            }
        }
    }
}

}  // namespace
