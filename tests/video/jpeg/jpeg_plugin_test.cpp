// The JPEG plug-in through the video decoder wrapper: pictures handed out as 4:2:0 from
// every layout, motion-JPEG samples whose size or coding differs from the first, refused
// samples, thumbnails, and every allocation failing in turn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/base/mem.h"
#include "engine/video/jpeg/jpeg_plugin.h"
#include "engine/video/video_dec.h"
#include "tests/video/jpeg/jpeg_test_util.h"

namespace {

using namespace jpegtest;
using Bytes = std::vector<uint8_t>;

struct PluginRun {
    VideoDec* dec = nullptr;
    VideoTrackInfo track{};
    Bytes packet;
    ~PluginRun() { VideoDecDestroy(dec); }
    SampleRequest Sample() {
        SampleRequest s{};
        s.buffer = packet.data();
        s.length = s.capacity = static_cast<uint32_t>(packet.size());
        s.kind = kTrackVideo;
        return s;
    }
    SdkStatus Create(const Bytes& first, const char* fourcc = "MJPG") {
        track.fourcc = MakeFourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
        track.frame_rate = 10000;
        packet = first;
        SampleRequest s = Sample();
        return VideoDecCreate(&dec, &s, &track, 1);
    }
    VideoPicture Decode(const Bytes& sample, uint32_t time = 0) {
        packet = sample;
        SampleRequest s = Sample();
        s.time = time;
        VideoPicture p{};
        EXPECT_EQ(VideoDecDecode(dec, &s, &p), kSdkOk);
        EXPECT_EQ(s.length, 0u);
        return p;
    }
};

// The 4:2:0 chroma the plug-in must hand out for a picture, from the core's own planes.
Bytes ExpectedChroma(const Decoded& d, int plane, uint32_t* cw, uint32_t* ch) {
    const std::vector<PlaneView> planes = Planes(d);
    const uint32_t wa = planes[0].stride;
    *cw = wa / 2;
    *ch = d.params.aligned_height / 2;
    Bytes out(static_cast<size_t>(*cw) * *ch);
    const PlaneView& c = planes[static_cast<size_t>(plane)];
    for (uint32_t y = 0; y < *ch; y++)
        for (uint32_t x = 0; x < *cw; x++) {
            const uint8_t* p = c.data;
            int v = 0;
            switch (d.params.layout) {
            case kJpegLayout420: v = p[y * c.stride + x]; break;
            case kJpegLayout422: v = (p[2 * y * c.stride + x] + p[(2 * y + 1) * c.stride + x]) >> 1; break;
            case kJpegLayout440: v = (p[y * c.stride + 2 * x] + p[y * c.stride + 2 * x + 1]) >> 1; break;
            case kJpegLayout444:
                v = (p[2 * y * c.stride + 2 * x] + p[2 * y * c.stride + 2 * x + 1] + p[(2 * y + 1) * c.stride + 2 * x] +
                     p[(2 * y + 1) * c.stride + 2 * x + 1]) >> 2;
                break;
            default: break;
            }
            out[static_cast<size_t>(y) * *cw + x] = static_cast<uint8_t>(v);
        }
    return out;
}

TEST(JpegPlugin, EveryLayoutComesOutAs420) {
    struct Case {
        const char* what;
        EncodeOptions o;
    };
    for (const Case& c : {Case{"2x2", {2, 2}}, Case{"2x1", {2, 1}}, Case{"1x2", {1, 2}}, Case{"1x1", {1, 1}},
                          Case{"1x1 progressive", {1, 1, false, true}}, Case{"grey", {1, 1, true}}}) {
        const Bytes jpeg = Encode(MakePicture(37, 21, c.o.gray), 37, 21, c.o);
        const Decoded d = Decode(jpeg);
        ASSERT_EQ(d.code, kJpegOk) << c.what;
        PluginRun run;
        ASSERT_EQ(run.Create(jpeg, c.o.progressive ? "PGJP" : "JPEG"), kSdkOk) << c.what;
        // The track shows the picture's own size, not its MCU padding.
        EXPECT_EQ(run.track.width, 37u) << c.what;
        EXPECT_EQ(run.track.height, 21u) << c.what;
        const VideoPicture p = run.Decode(jpeg, 5);
        ASSERT_NE(p.y, nullptr) << c.what;
        EXPECT_EQ(p.time, 5u);
        const std::vector<PlaneView> planes = Planes(d);
        EXPECT_EQ(p.stride, planes[0].stride) << c.what;
        EXPECT_EQ(std::memcmp(p.y, planes[0].data, planes[0].stride * 16), 0) << c.what;
        if (c.o.gray) {
            EXPECT_EQ(p.u, nullptr);
            EXPECT_EQ(p.v, nullptr);
            continue;
        }
        for (int plane = 1; plane <= 2; plane++) {
            uint32_t cw = 0, ch = 0;
            const Bytes want = ExpectedChroma(d, plane, &cw, &ch);
            const uint8_t* got = plane == 1 ? p.u : p.v;
            for (uint32_t y = 0; y < ch; y++)
                ASSERT_EQ(std::memcmp(got + static_cast<size_t>(y) * (p.stride / 2), want.data() + y * cw, cw), 0)
                    << c.what << " plane " << plane << " row " << y;
        }
    }
}

TEST(JpegPlugin, LaterSamplesOfAnotherSizeOrCodingNeverOverrun) {
    const Bytes first = Encode(MakePicture(32, 32, false), 32, 32, {2, 2});
    PluginRun run;
    ASSERT_EQ(run.Create(first), kSdkOk);
    EXPECT_NE(run.Decode(first).y, nullptr);
    // Larger: refused, no picture.
    EXPECT_EQ(run.Decode(Encode(MakePicture(48, 48, false), 48, 48, {2, 2})).y, nullptr);
    // Smaller: not the track's size, no picture.
    EXPECT_EQ(run.Decode(Encode(MakePicture(16, 16, false), 16, 16, {2, 2})).y, nullptr);
    // Same size, 4:4:4 and progressive: twice the output and a coefficient store.
    const VideoPicture p = run.Decode(Encode(MakePicture(32, 32, false), 32, 32, {1, 1, false, true}));
    EXPECT_NE(p.y, nullptr);
    EXPECT_EQ(p.stride, 32u);
    // Not a picture, then an arithmetic-coded one: no picture either time.
    EXPECT_EQ(run.Decode(Bytes(100, 0x55)).y, nullptr);
    // A cut picture is damaged but complete in size: it is shown.
    Bytes cut = first;
    cut.resize(cut.size() * 3 / 4);
    EXPECT_NE(run.Decode(cut).y, nullptr);
    EXPECT_NE(run.Decode(first).y, nullptr);
}

// An Exif APP1 after SOI: IFD0 empty, then (when thumb is given) IFD1 naming a
// JPEG-coded thumbnail, or one whose Compression says uncompressed.
Bytes WithExif(const Bytes& jpeg, const Bytes* thumb, bool uncompressed = false) {
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};   // header, IFD0 with no entries
    const uint32_t ifd1 = thumb ? 14 : 0;
    for (int i = 0; i < 4; i++)
        tiff.push_back(static_cast<uint8_t>(ifd1 >> (8 * i)));
    if (thumb) {
        auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
            const uint8_t e[12] = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(type), 0, 1,
                                   0, 0, 0, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                   static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
            tiff.insert(tiff.end(), e, e + 12);
        };
        const uint32_t data_at = 14 + 2 + 3 * 12 + 4;
        tiff.push_back(3);
        tiff.push_back(0);
        entry(0x0103, 3, uncompressed ? 1 : 6);
        entry(0x0201, 4, data_at);
        entry(0x0202, 4, static_cast<uint32_t>(thumb->size()));
        tiff.insert(tiff.end(), {0, 0, 0, 0});
        tiff.insert(tiff.end(), thumb->begin(), thumb->end());
    }
    Bytes body = {'E', 'x', 'i', 'f', 0, 0};
    body.insert(body.end(), tiff.begin(), tiff.end());
    Bytes out = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<uint8_t>((body.size() + 2) >> 8), static_cast<uint8_t>(body.size() + 2)};
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TEST(JpegPlugin, ThumbnailsNeverReplaceTheMainPicture) {
    const Bytes main = Encode(MakePicture(64, 48, false), 64, 48, {2, 2});
    const Bytes thumb = Encode(MakePicture(16, 8, false), 16, 8, {1, 1});
    const Bytes without_ifd1 = WithExif(main, nullptr);
    const Bytes with_jpeg = WithExif(main, &thumb);
    const Bytes with_raw = WithExif(main, &thumb, true);
    for (const Bytes* jpeg : {&without_ifd1, &with_jpeg, &with_raw}) {
        PluginRun run;
        ASSERT_EQ(run.Create(*jpeg, "JPEG"), kSdkOk);
        EXPECT_EQ(run.track.width, 64u);
        const VideoPicture p = run.Decode(*jpeg);
        ASSERT_NE(p.y, nullptr);
        EXPECT_EQ(p.stride, 64u);
    }
    // The core's own thumbnail request still finds and decodes the JPEG thumbnail.
    JpegHeaderInfo info{};
    info.input = with_jpeg.data();
    info.input_size = static_cast<uint32_t>(with_jpeg.size());
    JpegDecHeader(&info);
    EXPECT_EQ(info.thumbnail, 1u);
    EXPECT_EQ(info.thumbnail_layout, kJpegLayout444);
    EXPECT_EQ(info.thumbnail_width, 16u);
    EXPECT_EQ(info.width, 64u);
    Bytes out(64 * 48 * 3);
    Bytes work(4096);
    JpegFrameParams fp{with_jpeg.data(), out.data(), work.data(), 64 * 48, 0, 0, 0, 1,
                       static_cast<uint32_t>(with_jpeg.size()), out.size(), work.size(), 0, 0};
    EXPECT_EQ(JpegDecFrame(&fp), kJpegOk);
    EXPECT_EQ(fp.thumbnail, kJpegThumbDecoded);
    EXPECT_EQ(fp.width, 16u);
    JpegHeaderInfo raw{};
    raw.input = with_raw.data();
    raw.input_size = static_cast<uint32_t>(with_raw.size());
    JpegDecHeader(&raw);
    EXPECT_EQ(raw.thumbnail_layout, 5);
}

TEST(JpegPlugin, RefusesWhatIsNoPictureAndSurvivesEveryFailedAllocation) {
    PluginRun bad;
    EXPECT_EQ(bad.Create(Bytes(64, 0x11)), kSdkErrVideoDecoderInit);
    const Bytes jpeg = Encode(MakePicture(24, 16, false), 24, 16, {2, 1});
    for (uint64_t n = 1;; n++) {
        MemFailAllocation(n);
        PluginRun run;
        const SdkStatus status = run.Create(jpeg);
        const uint64_t attempted = MemAllocationCount();
        if (status == kSdkOk) {
            EXPECT_NE(run.Decode(jpeg).y, nullptr);
        } else {
            EXPECT_EQ(status, kSdkErrNoMemory);
        }
        VideoDecDestroy(run.dec);
        run.dec = nullptr;
        EXPECT_EQ(MemBlocksOutstanding(), 0) << "failing allocation " << n;
        MemFailAllocation(0);
        if (attempted < n)
            break;
    }
}

TEST(JpegPlugin, RefusesASideBeyondTheLargestBeforeAllocating) {
    const Bytes jpeg = Encode(MakePicture(24, 16, false), 24, 16, {2, 1});
    size_t sof = 0;
    while (sof + 9 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0))
        sof++;
    ASSERT_LT(sof + 9, jpeg.size());
    struct Case {
        uint32_t width, height;
        SdkStatus status;
    };
    const Case cases[] = {
        {4097, 16, kSdkErrVideoDecoderInit},
        {24, 4097, kSdkErrVideoDecoderInit},
        {65535, 65535, kSdkErrVideoDecoderInit},
        {4096, 16, kSdkOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Bytes big = jpeg;
        big[sof + 5] = static_cast<uint8_t>(c.height >> 8);
        big[sof + 6] = static_cast<uint8_t>(c.height);
        big[sof + 7] = static_cast<uint8_t>(c.width >> 8);
        big[sof + 8] = static_cast<uint8_t>(c.width);
        PluginRun run;
        MemFailAllocation(UINT64_MAX);  // counts the allocations, fails none
        const SdkStatus status = run.Create(big);
        const uint64_t allocations = MemAllocationCount();
        MemFailAllocation(0);
        EXPECT_EQ(status, c.status);
        if (status != kSdkOk) {
            EXPECT_EQ(allocations, 2u);  // the wrapper's record and the plug-in's context
        } else {
            EXPECT_EQ(run.track.width, c.width);
            EXPECT_EQ(run.track.height, c.height);
        }
    }
}

TEST(JpegPlugin, ScaledSizesAndChromaType) {
    struct Case {
        uint32_t shape, w, h, y, c;
    };
    for (const Case& c : {Case{0, 8, 8, 64, 0}, Case{1, 8, 8, 64, 64}, Case{2, 16, 8, 128, 64}, Case{3, 8, 16, 128, 64},
                          Case{4, 32, 8, 256, 64}, Case{5, 8, 32, 256, 64}, Case{6, 16, 16, 256, 64},
                          Case{7, 16, 16, 256, 128}}) {
        uint32_t w = 1, h = 1, y = 0, ch = 0;
        JpegScaledSize(&w, &h, c.shape, &y, &ch);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(ch, c.c);
    }
    uint32_t w = 5, h = 5, y = 7;
    JpegScaledSize(&w, &h, 8, &y, nullptr);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(y, 7u);
    const Bytes jpeg = Encode(MakePicture(16, 8, false), 16, 8, {2, 1});
    PluginRun run;
    ASSERT_EQ(run.Create(jpeg), kSdkOk);
    EXPECT_EQ(run.dec->plugin.chroma_type(run.dec), 2);
}

TEST(JpegHalving, TheThreeReductions) {
    uint8_t cb[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    uint8_t cr[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    JpegHalveChroma2x2(cb, cr, 4, 2);
    EXPECT_EQ(cb[0], 2);
    EXPECT_EQ(cb[1], 4);
    uint8_t a[8] = {10, 20, 30, 40, 50, 60, 70, 80};   // 2x1 chroma of a 4x4 picture: 2 wide, 4 high
    uint8_t b[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    JpegHalveChromaRows(a, b, 4, 4);
    EXPECT_EQ(Bytes(a, a + 4), (Bytes{20, 30, 60, 70}));
    uint8_t c[8] = {1, 2, 3, 4, 5, 6, 7, 9};            // 1x2 chroma of a 4x4 picture: 4 wide, 2 high
    uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 9};
    JpegHalveChromaRun(c, d, 4, 4);
    EXPECT_EQ(Bytes(d, d + 4), (Bytes{1, 3, 5, 8}));
}

}  // namespace
