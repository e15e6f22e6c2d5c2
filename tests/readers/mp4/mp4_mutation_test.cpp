// Damaged recordings made by changing bytes of good ones at random (fixed seeds): every
// one opens or fails with a status, and reading and seeking end without a crash or a
// hang.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/mp4_test_util.h"
#include "tests/support/test_data.h"

namespace {

TEST(Mp4Mutation, RandomlyDamagedHeadersNeverCrash) {
    for (const char* name : {"rec_basic.mp4", "frag.mp4", "rec_co64.mp4"}) {
        const auto good = mp4test::ReadFileBytes(rrtest::DataPath(std::string("mp4/") + name));
        ASSERT_FALSE(good.empty());
        // The headers (and, for the fragmented file, its first fragment) lie in the
        // first 4 KB; damage there exercises the box walk and the tables.
        const size_t region = std::min<size_t>(good.size(), 4096);
        std::mt19937 rng(1234);
        for (int round = 0; round < 400; round++) {
            auto bad = good;
            const int changes = 1 + static_cast<int>(rng() % 8);
            for (int c = 0; c < changes; c++) {
                const size_t at = rng() % region;
                switch (rng() % 3) {
                case 0: bad[at] = static_cast<uint8_t>(rng()); break;
                case 1: bad[at] = 0xFF; break;
                default: bad[at] = 0; break;
                }
            }
            SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
            mp4test::Source src(bad);
            if (SdkFailed(src.open_status) || SdkFailed(src.info_status))
                continue;
            for (uint32_t kind : {kTrackAudio, kTrackVideo, kTrackText})
                mp4test::ReadAll(src.reader, kind, 0, nullptr, 400);
            for (uint32_t ms : {0u, 1500u, 2999u, 100000u}) {
                uint32_t t = ms;
                ReaderSeekKeyFrame(src.reader, &t, 0);
                t = ms;
                ReaderSeek(src.reader, &t, 1);
                mp4test::ReadAll(src.reader, kTrackVideo, 0, nullptr, 5);
            }
        }
    }
}

}  // namespace
