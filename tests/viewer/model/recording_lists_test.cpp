/*
 * Exercises the per-kind recording lists: sorted insertion, removal by path, saved view states and
 * the conversion of a record into a list row. Each kind has its own list and its own state, so
 * adding a recording to one leaves the others alone. Kinds out of range are answered with null,
 * false or zero.
 */
#include "viewer/model/recording_lists.h"

#include <gtest/gtest.h>

#include "viewer/model/reclist_item.h"

namespace {

TEST(RecordingLists, SortedInsertKeepsArrivalOrderOfEqualNames) {
    CRkRecordingLists lists;
    RkSystemTime time;
    lists.Insert(kRecordingEvent, u"B.mp4", u"/1/B.mp4", time);
    lists.Insert(kRecordingEvent, u"A.mp4", u"/1/A.mp4", time);
    lists.Insert(kRecordingEvent, u"B.mp4", u"/2/B.mp4", time);
    lists.Insert(kRecordingEvent, u"a.mp4", u"/1/a.mp4", time);  // lower case sorts after upper
    // U+00C4 is 196, above the 97 of a lower-case a, so this name goes last: the order follows
    // character codes, not a language's alphabet.
    lists.Insert(kRecordingEvent, u"\u00C4.mp4", u"/1/ae.mp4", time);
    lists.Insert(kRecordingEvent, u"A.mp4", u"/2/A.mp4", time);
    const char16_t* expected_paths[] = {u"/1/A.mp4", u"/2/A.mp4", u"/1/B.mp4", u"/2/B.mp4", u"/1/a.mp4", u"/1/ae.mp4"};
    ASSERT_EQ(lists.Count(kRecordingEvent), 6);
    for (size_t i = 0; i < 6; i++)
        EXPECT_EQ(lists.GetListItem(kRecordingEvent, i)->path, expected_paths[i]);
    // An index equal to the count is already past the end.
    EXPECT_EQ(lists.GetListItem(kRecordingEvent, 6), nullptr);
    EXPECT_EQ(lists.GetListItem(kRecordingEvent, 0)->kind_text, u"EVENT");
    // Inserting under a specific kind doesn't fill the list of all recordings; a caller that wants
    // both inserts twice, as the next test does.
    EXPECT_EQ(lists.Count(kRecordingAll), 0);
    EXPECT_EQ(lists.Insert(4, u"x", u"x", time), nullptr);
    EXPECT_EQ(lists.Insert(-1, u"x", u"x", time), nullptr);
    EXPECT_EQ(lists.GetListItem(7, 0), nullptr);
    EXPECT_EQ(lists.Count(-1), 0);
}

TEST(RecordingLists, RemoveTakesTheFirstMatchIgnoringCase) {
    CRkRecordingLists lists;
    RkSystemTime time;
    for (int32_t kind : {kRecordingAll, kRecordingEvent}) {
        lists.Insert(kind, u"A.mp4", u"/card/EVENT/A.mp4", time);
        lists.Insert(kind, u"A.mp4", u"/card/event/a.MP4", time);
    }
    lists.Insert(kRecordingNormal, u"B.mp4", u"/card/INFINITE/B.mp4", time);
    // As the Delete command does it: every list once per checked row.
    int removed = 0;
    // Each call removes at most one entry, so the sum is two: one from the full list, one from the
    // event list and none from the others.
    for (int32_t kind = 0; kind < kRecordingKindCount; kind++)
        removed += lists.RemoveListItem(kind, u"/CARD/EVENT/A.MP4");
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(lists.Count(kRecordingAll), 1);
    EXPECT_EQ(lists.Count(kRecordingEvent), 1);
    // Both paths match when case is ignored; the earlier entry went, which leaves the one added
    // second.
    EXPECT_EQ(lists.GetListItem(kRecordingAll, 0)->path, u"/card/event/a.MP4");
    // The whole path has to match, so one that lacks its last character removes nothing.
    EXPECT_FALSE(lists.RemoveListItem(kRecordingNormal, u"/card/INFINITE/B.mp"));
    EXPECT_FALSE(lists.RemoveListItem(9, u"/card/INFINITE/B.mp4"));
    lists.FreeRecordingLists();
    for (int32_t kind = 0; kind < kRecordingKindCount; kind++)
        EXPECT_EQ(lists.Count(kind), 0);
}

TEST(RecordingLists, SavedStatesAndRows) {
    CRkRecordingLists lists;
    lists.State(kRecordingParking).saved_row = 4;
    lists.State(kRecordingParking).saved_scroll = 92;
    // A saved row of -1 is the starting value, and setting the parking state doesn't touch this
    // one.
    EXPECT_EQ(lists.State(kRecordingAll).saved_row, -1);
    lists.ResetStates();
    EXPECT_EQ(lists.State(kRecordingParking).saved_row, -1);
    EXPECT_EQ(lists.State(kRecordingParking).saved_scroll, 0);

    RkSystemTime time;
    time.year = 2012;
    const BBOX_ITEM* record = lists.Insert(kRecordingNormal, u"n.mp4", u"/p/n.mp4", time);
    // The 3 and the 23 come back as the row's type and height, while name, path, kind text and
    // time are taken from the record.
    const RECLIST_ITEM row = MakeRecListItem(*record, 0, 3, 23);
    EXPECT_EQ(row.id, -1);
    EXPECT_EQ(row.name, u"n.mp4");
    EXPECT_EQ(row.path, u"/p/n.mp4");
    EXPECT_EQ(row.kind, u"NORMAL");
    EXPECT_EQ(row.time.year, 2012);
    EXPECT_EQ(row.type, 3);
    EXPECT_EQ(row.height, 23);
    EXPECT_EQ(row.check, 0);
}

}  // namespace
