// The AudioSpecificConfig's parametric-stereo announcement: the corpus HE-AAC v2 MP4's
// config (AAC-LC with the SBR and PS sync extensions), object type 29, and configs that
// stop short or announce SBR only.
#include <gtest/gtest.h>

#include <vector>

#include "engine/audio/aac/aac_config.h"

namespace {

TEST(AacConfigTest, ParametricStereoAnnouncement) {
    const struct {
        std::vector<uint8_t> asc;
        bool ps;
    } cases[] = {
        {{0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x80}, true},
        {{0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x00}, false},  // psPresentFlag 0
        {{0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48}, false},        // cut before the flag
        {{0x13, 0x88, 0x56, 0xE5, 0xA0}, false},              // SBR only
        {{0x13, 0x88}, false},                                // plain AAC-LC
        {{0x13, 0x80, 0x56, 0xE5, 0xA5, 0x48, 0x80}, false},  // channel configuration 0
        {{0xEB, 0x09, 0x88, 0x00}, true},                     // object type 29
        {{0x2B, 0x8A, 0x08, 0x00}, false},                    // object type 5
    };
    for (const auto& c : cases)
        EXPECT_EQ(AacConfigAnnouncesPs(c.asc.data(), c.asc.size()), c.ps) << c.asc.size() << " " << int{c.asc.back()};
    EXPECT_FALSE(AacConfigAnnouncesPs(nullptr, 4));
}

}  // namespace
