// The MP4 reader on tracks with FFmpeg's edit lists, made here with FFmpeg: a track that
// starts late (an empty first edit) has its samples at the times ffprobe gives them, edit
// list honoured; the usual edit lists of normal files (the B-frame delay of pictures,
// the priming of AAC) leave the times as they were; and a seek to a time before a late
// track's first sample keeps that time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/mp4_test_util.h"
#include "tests/support/test_data.h"

namespace {

using mp4test::ReadAll;
using mp4test::Sample;
using mp4test::Source;

bool Run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// 6 s of pictures and a tone, encoded as told (filters included).
bool MakeFile(const std::string& out, const std::string& options) {
    return Run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:s=160x96:r=25:d=6 -f lavfi -i sine=f=440:r=48000:d=6 -map 0:v -map 1:a " +
               options + " -c:a aac -b:a 64k -pix_fmt yuv420p '" + out + "' >/dev/null");
}

// The presentation times of one stream's packets (ms, truncated), as ffprobe gives them
// with the edit list honoured; sorted (pictures come in decode order).
std::vector<int64_t> ProbedTimes(const std::string& file, const char* stream) {
    const std::string list = file + "." + stream + ".txt";
    if (!Run(std::string("ffprobe -v error -select_streams ") + stream +
             " -show_entries stream=time_base:packet=pts -of csv=p=0 '" + file + "' > '" + list + "'"))
        return {};
    std::ifstream in(list);
    std::string line;
    int64_t num = 0, den = 0;
    std::vector<int64_t> times;
    while (std::getline(in, line)) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos) {
            num = std::stoll(line.substr(0, slash));
            den = std::stoll(line.substr(slash + 1));
        } else if (!line.empty() && line != "N/A") {
            times.push_back(std::stoll(line));
        }
    }
    if (den == 0)
        return {};
    for (int64_t& t : times) {
        const int64_t ticks = t * num * 1000;
        t = ticks >= 0 ? ticks / den : -((-ticks + den - 1) / den);
    }
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<int64_t> ReaderTimes(Reader* reader, uint32_t kind) {
    std::vector<int64_t> times;
    for (const Sample& s : ReadAll(reader, kind))
        times.push_back(s.time);
    std::sort(times.begin(), times.end());
    return times;
}

// Each time within 1 ms of the expected one, after shifting the expected ones by shift.
void ExpectTimes(const std::vector<int64_t>& got, const std::vector<int64_t>& expected, int64_t shift) {
    ASSERT_EQ(got.size(), expected.size());
    int wrong = 0;
    for (size_t i = 0; i < got.size(); i++) {
        if (std::llabs(got[i] - (expected[i] + shift)) > 1 && wrong++ < 5)
            ADD_FAILURE() << "sample " << i << ": " << got[i] << " ms, expected " << expected[i] + shift;
    }
}

struct EditCase {
    const char* name;
    const char* options;
    // The reader's times against ffprobe's: the same, or counted from the first packet
    // (a normal file's priming or B-frame delay is not given as negative times).
    bool audio_from_first, video_from_first;
};

class Mp4EditLists : public testing::TestWithParam<EditCase> {};

TEST_P(Mp4EditLists, TimesAreTheProbedOnes) {
    const EditCase& c = GetParam();
    const std::string file = rrtest::TempDir() + "/" + c.name + ".mp4";
    if (!MakeFile(file, c.options))
        GTEST_SKIP() << "ffmpeg could not make the file";
    const std::vector<int64_t> audio = ProbedTimes(file, "a");
    const std::vector<int64_t> video = ProbedTimes(file, "v");
    if (audio.empty() || video.empty())
        GTEST_SKIP() << "ffprobe gave no packets";
    Source src(file);
    ASSERT_EQ(src.info_status, 0);
    {
        SCOPED_TRACE("sound");
        ExpectTimes(ReaderTimes(src.reader, kTrackAudio), audio, c.audio_from_first ? -audio[0] : 0);
    }
    {
        SCOPED_TRACE("pictures");
        ExpectTimes(ReaderTimes(src.reader, kTrackVideo), video, c.video_from_first ? -video[0] : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Mp4EditLists,
    testing::Values(
        // The sound begins 3 s in: an empty edit of about 2.98 s (the AAC priming comes off).
        EditCase{"LateSound", "-af atrim=start=3 -c:v libx264 -profile:v baseline -g 25", false, false},
        // Pictures 1 s late, with B-frames: an empty edit, then the B-frame delay.
        EditCase{"LatePicturesWithBFrames", "-vf setpts=PTS+1/TB -c:v libx264 -profile:v main -bf 2 -g 25", true,
                 false},
        // A normal file: the sound's first edit skips its priming, the pictures' their
        // B-frame delay.
        EditCase{"BFramesAndPriming", "-c:v libx264 -profile:v main -bf 2 -g 25", true, false}),
    [](const testing::TestParamInfo<EditCase>& param) { return std::string(param.param.name); });

// Seeks around a sound that starts 3 s late: before it, the pictures keep the time asked
// for and the sound waits at its first sample; after it, both are where they would be.
TEST(Mp4EditLists, SeekBeforeALateTrackKeepsTheTime) {
    const std::string file = rrtest::TempDir() + "/late_seek.mp4";
    if (!MakeFile(file, "-af atrim=start=3 -c:v libx264 -profile:v baseline -g 25"))
        GTEST_SKIP() << "ffmpeg could not make the file";
    struct Case {
        uint32_t target, flag;
        uint32_t reached;     // the time reported when the pictures lead: the key frame's
        uint32_t sound_from;  // the next sound's time is at or after this
        uint32_t sound_to;    // and before this
    };
    const Case cases[] = {
        {1000, 0, 1000, 2978, 2979},  // the pictures lead
        {1000, 1, 1000, 2978, 2979},  // the sound leads: the time asked, not its first sample's
        {4000, 0, 4000, 4000, 4022},
        {4000, 1, 4000, 4000, 4022},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + " flag " + std::to_string(c.flag));
        Source src(file);
        ASSERT_EQ(src.info_status, 0);
        uint32_t ms = c.target;
        ASSERT_EQ(ReaderSeek(src.reader, &ms, c.flag), 1);
        const auto picture = ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
        const auto sound = ReadAll(src.reader, kTrackAudio, 0, nullptr, 1);
        ASSERT_EQ(picture.size(), 1u);
        ASSERT_EQ(sound.size(), 1u);
        if (c.flag == 0) {
            EXPECT_EQ(ms, c.reached);
            EXPECT_EQ(picture[0].time, c.reached);
        } else {
            // The sound leads: the time it reached (its first sample at or after the
            // target, or the target before its start), and the pictures from the key
            // frame at or before that.
            EXPECT_GE(ms, c.target);
            EXPECT_LT(ms, c.target + 22);
            EXPECT_LE(picture[0].time, c.target);
            EXPECT_GE(picture[0].time + 1000, c.target);
        }
        EXPECT_GE(sound[0].time, c.sound_from);
        EXPECT_LT(sound[0].time, c.sound_to);
    }
    // The sound track lasts until the pictures' end, its late start included.
    Source src(file);
    ASSERT_EQ(src.info_status, 0);
    EXPECT_NEAR(src.info.audio[0].duration, 6000, 30);
}

}  // namespace
