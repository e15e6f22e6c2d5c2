// Diagnostic, not run by default: with RR_SBR_DUMP=DIR the HE-AAC test streams are
// decoded through the core in each SBR mode and written to DIR as 16-bit PCM for
// tests/data/aac/sbr_reference.py (the script that measures them against FFmpeg and faad
// and writes the committed band-energy tables).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/audio/aac/aac_test_util.h"
#include "tests/support/test_data.h"

namespace {

TEST(SbrDumpTest, DISABLED_WritesDecodedStreams) {
    const char* dir = std::getenv("RR_SBR_DUMP");
    if (!dir) GTEST_SKIP() << "RR_SBR_DUMP not set";
    struct Mode {
        const char* stream;
        int quality;
        int downsampled;
        const char* out;
    };
    const Mode modes[] = {
        {"aac/he1_32m.aac", 0, 0, "he1_32m_hq"},   {"aac/he1_32m.aac", 1, 0, "he1_32m_lp"},
        {"aac/he1_44s.aac", 2, 0, "he1_44s_hq"},   {"aac/he1_44s.aac", 0, 0, "he1_44s_lp"},
        {"aac/he1_32m.aac", 2, 1, "he1_32m_down"}, {"aac/he1_44s.aac", 1, 1, "he1_44s_down_lp"},
    };
    for (const Mode& m : modes) {
        aactest::Decoded d =
            aactest::DecodeWithCore(aactest::LoadFile(rrtest::DataPath(m.stream)), 0, m.quality, m.downsampled);
        std::string path = std::string(dir) + "/" + m.out + ".pcm";
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        fwrite(d.pcm.data(), sizeof(int16_t), d.pcm.size(), f);
        fclose(f);
        printf("%s %d Hz %d ch %zu samples\n", m.out, d.sample_rate, d.channels, d.pcm.size());
    }
}

}  // namespace

namespace {

// The crafted variants of tests/data/aac/sbr_variants.py in both qualities, as
// NAME_hq.pcm and NAME_lp.pcm for its --measure.
TEST(SbrDumpTest, DISABLED_WritesVariants) {
    const char* dir = std::getenv("RR_SBR_DUMP");
    if (!dir) GTEST_SKIP() << "RR_SBR_DUMP not set";
    const std::string folder = rrtest::DataPath("aac/sbr_variants");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".aac") continue;
        const std::vector<uint8_t> data = aactest::LoadFile(entry.path().string());
        for (int quality : {1, 2}) {
            aactest::Decoded d = aactest::DecodeWithCore(data, 0, quality);
            const std::string path = std::string(dir) + "/" + entry.path().stem().string() +
                                     (quality == 2 ? "_hq.pcm" : "_lp.pcm");
            FILE* f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr) << path;
            fwrite(d.pcm.data(), sizeof(int16_t), d.pcm.size(), f);
            fclose(f);
        }
    }
}

}  // namespace
