// Bit-exact decoding of the JVT Baseline conformance streams.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/support/test_data.h"
#include "tests/video/h264/h264_test_util.h"

namespace {

// Two parameterized suites decode whole streams by file name and compare the MD5 of the output
// with one looked up in a reference list. Each test fetches the hash first, then decodes, and
// stops early if the hash is empty or the decoder did not initialize. The later checks are
// non-fatal, so one run reports all of them.
class H264Conformance : public ::testing::TestWithParam<const char*> {};

TEST_P(H264Conformance, MatchesReferenceMd5) {
    const std::string name = GetParam();
    const std::string expected = h264test::LookupMd5(rrtest::DataPath("h264/conformance/reference_yuv.md5"), name);
    ASSERT_FALSE(expected.empty());
    h264test::DecodeSummary s = h264test::DecodeFile(rrtest::DataPath("h264/conformance/" + name));
    ASSERT_TRUE(s.initOk);
    EXPECT_TRUE(s.buffersIntact);
    int failed = 0;
    // Counts nonzero results instead of stopping at the first: results 0, 4, 0, 1 give 2, which
    // the failure message then shows.
    for (int r : s.results) {
        failed += r != 0;
    }
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(s.md5, expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, H264Conformance,
                         ::testing::Values("BA1_Sony_D.jsv", "BA_MW_D.264", "BANM_MW_D.264", "BASQP1_Sony_C.jsv",
                                           "CI_MW_D.264", "MIDR_MW_D.264", "NRF_MW_E.264", "MPS_MW_A.264",
                                           "SVA_BA1_B.264", "SVA_Base_B.264", "LS_SVA_D.264", "NL1_Sony_D.jsv",
                                           "MR1_BT_A.h264", "BAMQ1_JVC_C.264"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "BA1_Sony_D.jsv" becomes "BA1_Sony_D_jsv".
                             std::string n = param.param;
                             for (char& c : n) {
                                 // The cast matters where char is signed: isalnum is undefined for
                                 // negative values other than EOF.
                                 if (!isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return n;
                         });

}  // namespace

namespace {

// Small libx264 Baseline streams (slices, several references, deblocking settings, QP
// extremes, cropping, constrained intra, large motion) against FFmpeg's decode.
class H264X264Streams : public ::testing::TestWithParam<const char*> {};

TEST_P(H264X264Streams, MatchesFfmpegMd5) {
    const std::string name = GetParam();
    const std::string expected = h264test::LookupMd5(rrtest::DataPath("h264/x264/reference_md5.txt"), name);
    ASSERT_FALSE(expected.empty());
    h264test::DecodeSummary s = h264test::DecodeFile(rrtest::DataPath("h264/x264/" + name));
    ASSERT_TRUE(s.initOk);
    EXPECT_TRUE(s.buffersIntact);
    // Compares counts only: a nonzero result code does not fail this suite by itself, unlike the
    // conformance one.
    EXPECT_EQ(s.shown, static_cast<int>(s.results.size()));
    EXPECT_EQ(s.md5, expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, H264X264Streams,
                         ::testing::Values("slices_refs.264", "deblock_off.264", "deblock_offsets.264",
                                           "deblock_strong.264", "qp_high.264", "qp_low.264", "crop_120x90.264",
                                           "constrained_intra.264", "fast_motion.264", "bench_720p.264",
                                           "refs16.264", "intra_refresh.264", "qp_one.264", "qp_max.264",
                                           "size_1080p.264"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string n = param.param;
                             // Keeps the part before the first dot, "crop_120x90" for
                             // "crop_120x90.264". Two streams differing only in extension would
                             // get the same test name, which GoogleTest rejects.
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
