// The JPEG still reader: the description a still gets (size rounded to MCUs, FourCC,
// configuration block with the thumbnail found in Exif), the one-sample read protocol,
// and the table rewrite with the layouts it must leave alone.
#include <gtest/gtest.h>

#include "engine/readers/jpeg/jpg_reader.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mp4test::Source;

Bytes Segment(uint8_t marker, const Bytes& body) {
    Bytes s = {0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8), static_cast<uint8_t>(body.size() + 2)};
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

SampleRequest Request(Bytes* buffer, uint32_t kind = kTrackVideo) {
    SampleRequest r{};
    r.buffer = buffer->data();
    r.capacity = static_cast<uint32_t>(buffer->size());
    r.kind = kind;
    return r;
}

TEST(JpgReader, DescribesAStillAndDeliversItOnce) {
    const Bytes file = mp4test::ReadFileBytes(rrtest::DataPath("jpeg/testorig.jpg"));
    Source src(file);
    ASSERT_EQ(src.open_status, kSdkOk);
    EXPECT_EQ(src.info.container_type, kContainerJpeg);
    ASSERT_EQ(src.info.video_count, 1u);
    EXPECT_EQ(src.info.audio_count, 0u);
    const VideoTrackInfo& v = src.info.video[0];
    EXPECT_EQ(v.fourcc, FourccFromText("JPEG"));
    EXPECT_EQ(v.width, 240u);    // 227 x 149, 4:2:0 (mode 6): whole 16 x 16 MCUs
    EXPECT_EQ(v.height, 160u);
    EXPECT_EQ(v.duration, 1000u);
    EXPECT_EQ(src.info.duration, 1000u);
    EXPECT_EQ(v.max_sample_size, (file.size() + 15) / 16 * 16 + 20480);
    ASSERT_EQ(v.config_length, 19u);
    EXPECT_EQ(v.config[0], 0);
    EXPECT_EQ(v.config[1], 6);
    EXPECT_EQ(v.config[2], 0);

    void* h = src.reader->handle;
    const ReaderInterface& ops = src.reader->ops;
    Bytes small(100);
    SampleRequest r = Request(&small);
    EXPECT_EQ(ops.read_sample(h, &r), kSdkErrBufferTooSmall);
    EXPECT_EQ(r.capacity, file.size());
    Bytes buffer(v.max_sample_size);
    r = Request(&buffer, kTrackAudio);
    EXPECT_EQ(ops.read_sample(h, &r), kSdkErrNoSuchTrack);
    r = Request(&buffer);
    ASSERT_EQ(ops.read_sample(h, &r), kSdkOk);
    EXPECT_EQ(r.time, 0u);
    EXPECT_EQ(r.kind, kTrackVideo);
    // Two DQT and four DHT segments: delivered as it is.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + r.length), file);
    r = Request(&buffer);
    EXPECT_EQ(ops.read_sample(h, &r), kSdkErrEndOfTrack);
    // A seek anywhere lands on the one picture and reports its time, the time of the
    // sample read next.
    for (uint32_t target : {0u, 333u, 1000u, 5000u}) {
        uint32_t ms = target;
        EXPECT_EQ(ops.seek(h, &ms, target % 2), 1);
        EXPECT_EQ(ms, 0u) << target;
        r = Request(&buffer);
        EXPECT_EQ(ops.read_sample(h, &r), kSdkOk);
        EXPECT_EQ(r.time, 0u);
    }
}

TEST(JpgReader, ProgressiveGreyAndNotJpeg) {
    Source progressive(mp4test::ReadFileBytes(rrtest::DataPath("jpeg/testimgp.jpg")));
    EXPECT_EQ(progressive.info.video[0].fourcc, FourccFromText("PGJP"));
    EXPECT_EQ(progressive.info.video[0].config[0], 1);
    const Bytes grey = Join({{0xFF, 0xD8}, Segment(0xC0, {8, 0, 75, 0, 100, 1, 1, 0x11, 0}), {0xFF, 0xD9}});
    Source g(grey);
    EXPECT_EQ(g.info.video[0].config[1], 0);
    EXPECT_EQ(g.info.video[0].width, 104u);
    EXPECT_EQ(g.info.video[0].height, 80u);
    // FF D8 alone: a JPEG with nothing in it describes size 0 and still succeeds.
    Bytes bare = {0xFF, 0xD8, 0xFF, 0x00, 0x00, 0x00};
    Source b(bare);
    EXPECT_EQ(b.info_status, kSdkOk);
    EXPECT_EQ(b.info.video[0].width, 0u);
}

TEST(JpgReader, ExifThumbnailInTheConfiguration) {
    // TIFF (big-endian): IFD0 without entries, IFD1 with width 160, height 120, offset
    // 0x200, length 5,000; the thumbnail bytes lie beyond the segment, inside the file.
    Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 14, 0, 4};
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        const Bytes e = {static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag), 0, static_cast<uint8_t>(type), 0, 0, 0, 1,
                         static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                         static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        tiff.insert(tiff.end(), e.begin(), e.end());
    };
    entry(0x0100, 4, 160);
    entry(0x0101, 4, 120);
    entry(0x0201, 4, 0x200);
    entry(0x0202, 4, 5000);
    tiff.insert(tiff.end(), {0, 0, 0, 0});
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    Bytes file = Join({{0xFF, 0xD8}, Segment(0xE1, app1), Segment(0xC0, {8, 0, 8, 0, 8, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1})});
    file.resize(12 + 0x200 + 5000, 0);
    Source src(file);
    const uint8_t* c = src.info.video[0].config;
    EXPECT_EQ(c[2], 1);
    EXPECT_EQ(Be32(c + 3), 160u);
    EXPECT_EQ(Be32(c + 7), 120u);
    EXPECT_EQ(Be32(c + 11), 5000u);
    EXPECT_EQ(Be32(c + 15), 12u + 0x200);   // the TIFF header stands at byte 12
    // ReadRawSample gives the thumbnail's bytes.
    Bytes buffer(6000);
    SampleRequest r = Request(&buffer);
    EXPECT_EQ(src.reader->ops.read_raw_sample(src.reader->handle, &r), kSdkOk);
    EXPECT_EQ(r.length, 5000u);
}

// DQT (one table), SOF0 with three components, DHT DC 0, DHT AC 0, SOS, EOI.
Bytes OneTableSet(const Bytes& dqt_body) {
    Bytes dc = {0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    Bytes ac = {0x10, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01};
    return Join({{0xFF, 0xD8}, Segment(0xDB, dqt_body),
                 Segment(0xC0, {8, 0, 16, 0, 16, 3, 1, 0x22, 1, 2, 0x11, 1, 3, 0x11, 1}), Segment(0xC4, dc),
                 Segment(0xC4, ac), Segment(0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}), {0x12, 0x34, 0xFF, 0xD9}});
}

TEST(JpgReader, TableRewriteGivesTheChromaTablesOfItsOwn) {
    Bytes q(65, 7);
    q[0] = 0;
    const Bytes file = OneTableSet(q);
    // Room for the file only: the rewritten image is longer, so it asks for that.
    Source tight(file);
    Bytes buffer(file.size());
    SampleRequest r = Request(&buffer);
    EXPECT_EQ(tight.reader->ops.read_sample(tight.reader->handle, &r), kSdkErrBufferTooSmall);
    const size_t grown = file.size() + 69 + 17 + 18 + 10;   // + DQT, + DC and AC table lengths, + two DHT heads
    EXPECT_EQ(r.capacity, grown);
    buffer.resize(grown + 100);
    r = Request(&buffer);
    ASSERT_EQ(tight.reader->ops.read_sample(tight.reader->handle, &r), kSdkOk);
    ASSERT_EQ(r.length, grown);
    const Bytes out(buffer.begin(), buffer.begin() + r.length);
    // DQT 0 and 1, then the frame header with the luma selector 0, then DHT 0x00, 0x10,
    // 0x01, 0x11, then the scan as it was.
    const Bytes dqt1 = [&] {
        Bytes b = q;
        b[0] = 1;
        return Segment(0xDB, b);
    }();
    EXPECT_EQ(Bytes(out.begin() + 2, out.begin() + 71), Segment(0xDB, q));
    EXPECT_EQ(Bytes(out.begin() + 71, out.begin() + 140), dqt1);
    EXPECT_EQ(out[140 + 12], 0);   // the first component's quantisation selector
    size_t at = 140 + 19;
    for (uint8_t id : {0x00, 0x10, 0x01, 0x11}) {
        ASSERT_EQ(out[at + 1], 0xC4);
        EXPECT_EQ(out[at + 4], id);
        at += 2 + (out[at + 2] << 8 | out[at + 3]);
    }
    EXPECT_EQ(out[at + 1], 0xDA);
    EXPECT_EQ(Bytes(out.end() - 4, out.end()), (Bytes{0x12, 0x34, 0xFF, 0xD9}));
}

TEST(JpgReader, TableRewriteLeavesOtherLayoutsAlone) {
    // A first DQT holding both tables: unchanged (its chroma table would be lost).
    Bytes two(130, 3);
    two[0] = 0;
    two[65] = 1;
    // A DC table that is really an AC table, and a segment length below 2.
    Bytes q(65, 7);
    q[0] = 0;
    Bytes swapped = OneTableSet(q);
    swapped[2 + 69 + 19 + 4] = 0x10;
    Bytes short_length = OneTableSet(q);
    short_length[2 + 69 + 19 + 3] = 1;
    for (const Bytes& file : {OneTableSet(two), swapped, short_length}) {
        Bytes buffer = file;
        buffer.resize(file.size() + 1000);
        EXPECT_EQ(JpgRewriteTables(buffer.data(), file.size(), buffer.size()), file.size());
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(file.size())), file);
    }
}

}  // namespace
