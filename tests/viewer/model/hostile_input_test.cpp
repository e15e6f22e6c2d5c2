// Random and mutated input for every parser of the viewer model: nothing may crash or
// read out of bounds (run under ASan), and results stay within their documented ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "viewer/model/data_track_records.h"
#include "viewer/model/drive_list.h"
#include "viewer/model/recording_names.h"

namespace {

// Bytes drawn mostly from the characters the parsers look for.
std::vector<uint8_t> RandomSample(std::mt19937* rng, size_t max_size) {
    static const char kAlphabet[] = "G$GPRMC,,,AVMNSEW0123456789.-+eE \x00\xFF\x80";
    std::uniform_int_distribution<size_t> size_dist(0, max_size);
    // The bound is inclusive, so the literal's closing zero can be drawn as well as the zero byte
    // written inside it.
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(size_dist(*rng));
    // About one byte in four comes from the full 0 to 255 range, the others from the alphabet.
    for (uint8_t& b : bytes)
        b = (*rng)() % 4 == 0 ? static_cast<uint8_t>(byte(*rng)) : static_cast<uint8_t>(kAlphabet[pick(*rng)]);
    return bytes;
}

TEST(HostileInput, DataTrackSamples) {
    // A fixed seed lets a failing run be repeated.
    std::mt19937 rng(1234);
    const std::string valid = "G$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
    CRkDataTrackRecords records;
    for (int i = 0; i < 3000; i++) {
        std::vector<uint8_t> bytes = RandomSample(&rng, 300);
        if (i % 2 == 0) {
            // Mutations of a valid sentence: a few bytes replaced, the rest cut off.
            bytes.assign(valid.begin(), valid.end());
            for (int k = 0; k < 3; k++)
                bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
            // The modulus is size plus one, so both an empty sample and an uncut sentence can
            // occur.
            bytes.resize(rng() % (bytes.size() + 1));
        }
        records.AddSample(static_cast<uint32_t>(i), bytes.data(), bytes.size());
    }
    // The two lists run in parallel, one time for each fix.
    EXPECT_EQ(records.gps().size(), records.gps_times().size());
    // Without entries the range loops below would pass without checking anything.
    EXPECT_FALSE(records.gps().empty());
    EXPECT_FALSE(records.gsensor().empty());
    for (const CRkGPSTrace& fix : records.gps()) {
        // 99 is the most two decimal digits can hold; an hour such as 30 is accepted here.
        EXPECT_LE(fix.date_time.hour, 99);
        EXPECT_LE(fix.date_time.year, 99);
    }
    RkPositionFix shown;
    // Samples were added at 0 to 2999, so the last position lies far past the end and must still
    // yield a fix.
    for (uint32_t position : {0u, 1500u, 0xFFFFFFFFu})
        EXPECT_TRUE(records.FollowPosition(position, &shown));
    for (const CRkGSensorInfo& g : records.gsensor()) {
        EXPECT_GE(g.x, -128);
        EXPECT_LE(g.x, 127);
    }
}

TEST(HostileInput, MountInfoAndNames) {
    std::mt19937 rng(99);
    static const char kAlphabet[] = "0123456789: -\\/\n\t_abc";
    for (int i = 0; i < 2000; i++) {
        std::string text(rng() % 400, ' ');
        // Here the closing zero is left out of the draw, so c_str() below passes the whole text.
        for (char& c : text)
            c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
        // Undoing an escape turns four characters into one, so a mount point can't outgrow its
        // input.
        for (const RkMountEntry& mount : ParseMountInfo(text))
            EXPECT_LE(mount.mount_point.size(), text.size());
        // The same noise serves as mount table and as root variable. The result is ignored, as
        // only a crash or a bad read matters.
        ListDriveRoots(text, text.c_str(), [](uint32_t, uint32_t) { return true; });

        std::u16string name(rng() % 32, u'0');
        static const char16_t kNameAlphabet[] = u"0123456789_IPMEB.mp4aviRECEVTMANMOT";
        // sizeof counts bytes, so it is divided by the size of a char16_t before the terminator is
        // taken off.
        for (char16_t& c : name)
            c = kNameAlphabet[rng() % (sizeof kNameAlphabet / sizeof kNameAlphabet[0] - 1)];
        RecordingKind kind = kRecordingAll;
        for (int group = 0; group < 3; group++) {
            if (ClassifyScannedName(name, static_cast<CardFolderKind>(group), &kind)) {
                // A name that is accepted must get a specific kind, never the catch-all that the
                // variable started with.
                EXPECT_NE(kind, kRecordingAll);
            }
        }
        ClassifyOpenedName(name, &kind);
    }
}

}  // namespace
