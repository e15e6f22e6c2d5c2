// The H.264 profile read for telling the user why a stream is not decoded: from an avcC
// record, Annex B bytes and 4-byte length-prefixed units, never past the data given.
#include "engine/video/h264/h264_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(H264Profile, FoundInEachLayout) {
    const struct {
        const char* name;
        Bytes data;
        uint32_t profile;
    } cases[] = {
        {"avcC record, High", {0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x04, 0x67, 0x64, 0x00, 0x1F}, 100},
        {"Annex B, delimiter then Main SPS", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x67, 0x4D, 0x40, 0x1E}, 77},
        {"length-prefixed, SEI then Baseline SPS", {0, 0, 0, 2, 0x06, 0x05, 0, 0, 0, 3, 0x67, 0x42, 0xC0}, 66},
        {"Annex B without an SPS", {0, 0, 0, 1, 0x65, 0x88, 0x80, 0x40}, 0},
        {"SPS header cut off at the end", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x67}, 0},
        {"unit length past the end", {0, 0, 0, 9, 0x67, 0x64}, 0},
        {"no profile has this number", {0, 0, 1, 0x67, 0x07, 0x00, 0x1E}, 0},
        {"too short", {0x01, 0x64}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy exactly as long as the case, so that a read past it is caught by ASan.
        std::vector<uint8_t> exact(c.data);
        EXPECT_EQ(H264FindProfile(exact.data(), exact.size()), c.profile);
    }
    EXPECT_EQ(H264FindProfile(nullptr, 16), 0u);
}

TEST(H264Profile, RefusalNamesTheProfile) {
    char text[64];
    ASSERT_TRUE(H264ProfileRefusal(100, text, sizeof text));
    EXPECT_STREQ(text, "H.264 High profile: only Baseline is decoded");
    ASSERT_TRUE(H264ProfileRefusal(77, text, sizeof text));
    EXPECT_STREQ(text, "H.264 Main profile: only Baseline is decoded");
    EXPECT_FALSE(H264ProfileRefusal(66, text, sizeof text));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(H264ProfileRefusal(0, text, sizeof text));
    char small[8];
    ASSERT_TRUE(H264ProfileRefusal(110, small, sizeof small));
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

}  // namespace
