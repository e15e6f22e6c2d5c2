/*
 * Pins down, with tables of file names, how a name alone decides which kind of recording it is.
 * Names found by scanning the card go through ClassifyScannedName once per folder group, because
 * the same name can be listed in one group and skipped in another. Names picked by the user go
 * through ClassifyOpenedName, which has no group and is laxer about unknown names. The last test
 * covers the kind texts and the digit check at the edges of their ranges.
 */
#include "viewer/model/recording_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Cannot be mistaken for a kind: the last test shows that -1 has no kind text, while the four
// named kinds each have one.
constexpr int kSkipped = -1;

// Cuts each UTF-16 unit down to one char, which is enough for the ASCII names in these tables;
// used for failure traces only.
std::string Narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

TEST(RecordingNames, ScannedFilesByFolderGroup) {
    struct Case {
        std::u16string_view name;
        // The order matters: the loop below matches these columns to CardFolderKind values 0, 1
        // and 2.
        int infinite, event, parking;  // the kind per folder group, or kSkipped
    };
    // Counted from the end of 20120304_123456_P0E.mp4, E is the 5th character and P the 7th. The
    // malformed names 12030A_, 120304- and 2012030412345_ keep the 19 characters of a good name,
    // so length alone cannot reject them.
    const Case cases[] = {
        {u"20120304_123456_I.mp4", kSkipped, kSkipped, kSkipped},  // 21 characters
        {u"120304_123456_I.mp4", kRecordingNormal, kSkipped, kRecordingNormal},
        {u"120304_123456_P.mp4", kRecordingParking, kRecordingParking, kRecordingParking},
        {u"120304_123456_M.mp4", kRecordingParking, kRecordingParking, kRecordingParking},
        {u"120304_123456_E.mp4", kSkipped, kRecordingEvent, kSkipped},
        {u"120304_123456_B.mp4", kSkipped, kRecordingEvent, kSkipped},
        {u"120304_123456_i.mp4", kSkipped, kSkipped, kSkipped},  // letters are upper case
        {u"120304_123456_X.mp4", kSkipped, kSkipped, kSkipped},
        {u"120304_123456_I.MP4", kRecordingNormal, kSkipped, kRecordingNormal},
        {u"120304_123456_I.Avi", kRecordingNormal, kSkipped, kRecordingNormal},
        {u"120304_123456_I.mov", kSkipped, kSkipped, kSkipped},
        {u"120304_123456_I.mp4 ", kSkipped, kSkipped, kSkipped},
        // Shape C by L5 in EVENT, by its prefix in INFINITE.
        {u"REC_2012_03_04_12_34_56_E.mp4", kRecordingNormal, kRecordingEvent, kSkipped},
        // L7 P, L5 E: the EVENT rules come first; L7 P beats L5 I in INFINITE.
        {u"20120304_123456_P0E.mp4", kRecordingParking, kRecordingEvent, kRecordingParking},
        {u"20120304_123456_P0I.mp4", kRecordingParking, kRecordingParking, kRecordingParking},
        {u"20120304_123456_I0P.mp4", kRecordingNormal, kRecordingParking, kRecordingNormal},
        {u"EVT_2012_03_04_12_34_56_X.mp4", kSkipped, kRecordingEvent, kSkipped},
        {u"MAN_2012_03_04_12_34_56_X.avi", kSkipped, kRecordingEvent, kSkipped},
        {u"MOT_2012_03_04_12_34_56_X.mp4", kSkipped, kSkipped, kRecordingParking},
        // Shape tests: a letter among the digits, a missing underscore.
        {u"12030A_123456_I.mp4", kSkipped, kSkipped, kSkipped},
        {u"120304-123456_I.mp4", kSkipped, kSkipped, kSkipped},
        {u"2012030412345_I.mp4", kSkipped, kSkipped, kSkipped},
        {u"REC_2012_03_0X_12_34_56_E.mp4", kSkipped, kSkipped, kSkipped},
        {u"", kSkipped, kSkipped, kSkipped},
        {u".mp4", kSkipped, kSkipped, kSkipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        const int expected[3] = {c.infinite, c.event, c.parking};
        for (int group = 0; group < 3; group++) {
            // Set afresh for each group so no earlier result carries over. No row expects
            // kRecordingAll, so a call that returns true without setting the kind fails.
            RecordingKind kind = kRecordingAll;
            const bool listed = ClassifyScannedName(c.name, static_cast<CardFolderKind>(group), &kind);
            EXPECT_EQ(listed ? int(kind) : kSkipped, expected[group]) << "group " << group;
        }
    }
}

// Here the extension does not matter (M.txt is still PARKING). A 19-character name without the
// camera shape, abcdefghijklmno.mp4, goes to ALL only, while one with the shape but an unknown
// letter, 120304_123456_X.mp4, is not listed at all.
TEST(RecordingNames, OpenedFiles) {
    struct Case {
        std::u16string_view name;
        RkOpenedListing listing;
        RecordingKind kind;
    };
    const Case cases[] = {
        {u"holiday.mp4", RkOpenedListing::kAllOnly, kRecordingAll},
        {u"20120304_123456_I.mp4", RkOpenedListing::kAllOnly, kRecordingAll},
        {u"abcdefghijklmno.mp4", RkOpenedListing::kAllOnly, kRecordingAll},
        {u"120304_123456_X.mp4", RkOpenedListing::kNotListed, kRecordingAll},
        {u"120304_123456_I.mp4", RkOpenedListing::kKindAndAll, kRecordingNormal},
        {u"120304_123456_M.txt", RkOpenedListing::kKindAndAll, kRecordingParking},
        {u"120304_123456_E.mp4", RkOpenedListing::kKindAndAll, kRecordingEvent},
        {u"120304_123456_B.mp4", RkOpenedListing::kKindAndAll, kRecordingEvent},
        // L7 E comes after the L5 rules of NORMAL and PARKING.
        {u"20120304_123456_E0I.mp4", RkOpenedListing::kKindAndAll, kRecordingNormal},
        {u"REC_2012_03_04_12_34_56_E.mp4", RkOpenedListing::kKindAndAll, kRecordingNormal},
        {u"EVT_2012_03_04_12_34_56_X.mp4", RkOpenedListing::kKindAndAll, kRecordingEvent},
        {u"MOT_2012_03_04_12_34_56_X.mp4", RkOpenedListing::kKindAndAll, kRecordingParking},
        {u"", RkOpenedListing::kAllOnly, kRecordingAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        // Rows that are kAllOnly or kNotListed expect this starting value back.
        RecordingKind kind = kRecordingAll;
        EXPECT_EQ(ClassifyOpenedName(c.name, &kind), c.listing);
        EXPECT_EQ(kind, c.kind);
    }
}

TEST(RecordingNames, KindTextsAndDigits) {
    // Wrapped in a string so that the characters are compared, not the pointers; the null results
    // below must stay unwrapped.
    EXPECT_EQ(std::u16string(RecordingKindText(kRecordingAll)), u"ALL");
    EXPECT_EQ(std::u16string(RecordingKindText(kRecordingNormal)), u"NORMAL");
    EXPECT_EQ(std::u16string(RecordingKindText(kRecordingEvent)), u"EVENT");
    EXPECT_EQ(std::u16string(RecordingKindText(kRecordingParking)), u"PARKING");
    EXPECT_EQ(RecordingKindText(4), nullptr);
    EXPECT_EQ(RecordingKindText(-1), nullptr);
    EXPECT_TRUE(IsDigitW(u'0'));
    EXPECT_TRUE(IsDigitW(u'9'));
    // The slash and the colon are the direct neighbours of 0 and 9 in the character table, so an
    // off-by-one bound shows up here.
    EXPECT_FALSE(IsDigitW(u'/'));
    EXPECT_FALSE(IsDigitW(u':'));
    EXPECT_FALSE(IsDigitW(u'\xFF10'));  // full-width zero
}

}  // namespace
