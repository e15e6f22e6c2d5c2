// Data-partitioned S-VOPs with GMC: streams of the test writer (mp4v_rvlc_writer.h) whose
// S-VOPs mix warped not-coded macroblocks, coded ones with mcsel set (warp plus residual),
// vector and intra macroblocks, with the ordinary and the reversible VLCs, decoded to
// FFmpeg's pictures (tests/data/mp4v/make_rvlc_refs.sh); and a damaged S-VOP packet
// concealed as in a P-VOP.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/video/mpeg4/mp4v_rvlc_writer.h"
#include "tests/video/mpeg4/mp4v_test_util.h"

namespace {

using mp4vtest::RvlcStream;

struct GmcCase {
    const char* file;       // committed copy in tests/data/mp4v and FFmpeg's decode "<file>.ref.yuv"
    const char* types;
    bool reversibleVlc;
    int points;
    int accuracy;
    uint32_t seed;
};

// 80x48 pictures, four macroblocks per packet, every intra DC with the DC VLC (the form
// FFmpeg reads in partitioned VOPs), half of the coded one-vector macroblocks of S-VOPs
// with mcsel.
constexpr GmcCase kStreams[] = {
    {"gmc_partitioned.m4v", "IPSSPS", false, 3, 2, 21},
    {"gmc_partitioned_rvlc.m4v", "ISPSSP", true, 2, 1, 4},
};

RvlcStream Write(const GmcCase& c) {
    mp4vtest::RvlcWriterOptions o;
    o.mbw = 5;
    o.mbh = 3;
    o.vopTypes = c.types;
    o.mbsPerPacket = 4;
    o.seed = c.seed;
    o.intraDcVlcThr = 0;
    o.reversibleVlc = c.reversibleVlc;
    o.spritePoints = c.points;
    o.spriteAccuracy = c.accuracy;
    o.mcselPercent = 50;
    return mp4vtest::WriteRvlcStream(o);
}

mp4vtest::DecodeResult DecodeStream(const RvlcStream& s) {
    mp4vtest::DecodeOptions o;
    o.maxWidth = static_cast<uint32_t>(s.width);
    o.maxHeight = static_cast<uint32_t>(s.height);
    return mp4vtest::Decode(mp4vtest::SplitVops(s.bytes), o);
}

int CodingType(char letter) {
    return letter == 'I' ? 0 : (letter == 'P' ? 1 : 3);
}

// The committed streams are what the writer writes today; every picture decodes intact,
// those before the first S-VOP to the writer's own pictures, and all to FFmpeg's (45 dB
// or better in each plane). RR_MP4V_WRITE_GMC=<folder> writes the streams there instead
// (make_rvlc_refs.sh).
TEST(Mp4vGmcPartitioned, StreamsDecodeToFfmpegsPictures) {
    const char* writeTo = std::getenv("RR_MP4V_WRITE_GMC");
    int notCoded = 0, mcsel = 0, vectors = 0;
    for (const GmcCase& c : kStreams) {
        const RvlcStream s = Write(c);
        notCoded += s.gmcNotCodedMbs;
        mcsel += s.mcselMbs;
        vectors += s.vectorMbsInSVops;
        std::vector<uint8_t> ref;
        if (!mp4vtest::CommittedStream(s.bytes, c.file, writeTo, &ref))
            continue;
        const size_t frame = static_cast<size_t>(s.width * s.height) * 3 / 2;
        const auto r = DecodeStream(s);
        ASSERT_TRUE(r.initOk) << c.file;
        EXPECT_TRUE(r.guardsIntact);
        ASSERT_EQ(r.pictures.size(), static_cast<size_t>(s.vops)) << c.file;
        ASSERT_EQ(ref.size(), frame * r.pictures.size()) << c.file;
        for (size_t i = 0; i < r.pictures.size(); ++i) {
            const auto& p = r.pictures[i];
            const std::string what = std::string(c.file) + " picture " + std::to_string(i);
            EXPECT_EQ(p.codingType, CodingType(c.types[i])) << what;
            EXPECT_EQ(p.intact, 100u) << what;
            if (i < s.pictures.size()) {
                EXPECT_EQ(p.y, s.pictures[i].y) << what;
                EXPECT_EQ(p.u, s.pictures[i].u) << what;
                EXPECT_EQ(p.v, s.pictures[i].v) << what;
            }
            mp4vtest::ExpectFrameNear(p, ref.data() + i * frame, s.width, s.height, 45.0, what);
        }
    }
    // The S-VOPs carry every kind of inter macroblock.
    EXPECT_GT(notCoded, 3);
    EXPECT_GT(mcsel, 5);
    EXPECT_GT(vectors, 5);
}

// Copies macroblock n (luma and chroma) of `from` into `to`.
void CopyMb(const mp4vtest::Picture& from, mp4vtest::Picture* to, int n, int mbw, int width) {
    const int x0 = 16 * (n % mbw), y0 = 16 * (n / mbw);
    for (int y = 0; y < 16; ++y)
        std::memcpy(&to->y[static_cast<size_t>((y0 + y) * width + x0)], &from.y[static_cast<size_t>((y0 + y) * width + x0)],
                    16);
    const int cw = width / 2;
    for (int y = 0; y < 8; ++y) {
        const size_t at = static_cast<size_t>((y0 / 2 + y) * cw + x0 / 2);
        std::memcpy(&to->u[at], &from.u[at], 8);
        std::memcpy(&to->v[at], &from.v[at], 8);
    }
}

// A packet of an S-VOP whose texture partition starts with a code that is no codeword:
// its macroblocks from the first one with texture on are copied from the past reference,
// the rest of the picture decodes as without the damage.
TEST(Mp4vGmcPartitioned, ADamagedSVopPacketIsConcealedFromThePastReference) {
    for (const GmcCase& c : kStreams) {
        const RvlcStream s = Write(c);
        const auto clean = DecodeStream(s);
        const size_t vop = static_cast<size_t>(std::strchr(c.types, 'S') - c.types);
        const mp4vtest::RvlcPacket& p = s.packets[vop][1];
        RvlcStream bad = s;
        // No reversible codeword ends within these 15 bits; no ordinary one is 12 zeros.
        const std::string code = c.reversibleVlc ? "100000000000000" : "000000000000";
        for (size_t i = 0; i < code.size(); ++i) {
            const size_t k = p.textureBit + i;
            const uint8_t m = static_cast<uint8_t>(0x80 >> (k & 7));
            bad.bytes[k >> 3] = static_cast<uint8_t>(code[i] == '1' ? (bad.bytes[k >> 3] | m) : (bad.bytes[k >> 3] & ~m));
        }
        const auto r = DecodeStream(bad);
        ASSERT_EQ(r.pictures.size(), clean.pictures.size()) << c.file;
        EXPECT_TRUE(r.guardsIntact);
        ASSERT_GE(p.firstTextureMb, p.firstMb) << c.file;
        mp4vtest::Picture want = clean.pictures[vop];
        for (int n = p.firstTextureMb; n < p.firstMb + p.mbCount; ++n)
            CopyMb(clean.pictures[vop - 1], &want, n, 5, s.width);
        EXPECT_EQ(r.pictures[vop].y, want.y) << c.file;
        EXPECT_EQ(r.pictures[vop].u, want.u) << c.file;
        EXPECT_EQ(r.pictures[vop].v, want.v) << c.file;
        const int lost = p.firstMb + p.mbCount - p.firstTextureMb;
        EXPECT_EQ(r.pictures[vop].intact, static_cast<uint32_t>((15 - lost) * 100 / 15)) << c.file;
    }
}

}  // namespace
