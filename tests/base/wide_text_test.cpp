#include <gtest/gtest.h>

#include <string>

#include "engine/base/wide_text.h"

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(WideText, CompareFamilies) {
    EXPECT_EQ(WStrLen(u""), 0u);
    EXPECT_EQ(WStrLen(u"clip.mp4"), 8u);
    EXPECT_EQ(WStrCmp(u"abc", u"abc"), 0);
    EXPECT_EQ(Sign(WStrCmp(u"abc", u"abd")), -1);
    EXPECT_EQ(Sign(WStrCmp(u"abcd", u"abc")), 1);
    EXPECT_EQ(WStrCmp(u"\u00E9", u"\u00E9"), 0);
    EXPECT_GT(WStrCmp(u"\uFFFF", u"a"), 0);  // unsigned characters

    EXPECT_EQ(WStrNCmp(u"rtsp://cam/live", u"rtsp://", 7), 0);
    EXPECT_NE(WStrNCmp(u"rtsp:/", u"rtsp://", 7), 0);
    EXPECT_EQ(WStrNCmp(u"a", u"b", 0), 0);
    EXPECT_EQ(WStrNCmp(u"ab", u"ab", 5), 0);  // stops at the terminators

    EXPECT_EQ(WStrICmp(u"SDP", u"sdp"), 0);
    EXPECT_EQ(WStrICmp(u"Mp4", u"mP4"), 0);
    EXPECT_NE(WStrICmp(u"\u00C9", u"\u00E9"), 0);  // only ASCII folds
    EXPECT_EQ(Sign(WStrICmp(u"avi", u"AVIX")), -1);
}

TEST(WideText, CopiesAndSearches) {
    char16_t buf[16];
    EXPECT_EQ(WStrCpy(buf, u"clip"), buf);
    EXPECT_EQ(std::u16string(buf), u"clip");
    WStrCat(buf, u".avi");
    EXPECT_EQ(std::u16string(buf), u"clip.avi");

    char16_t padded[6];
    for (auto& c : padded)
        c = u'#';
    WStrNCpy(padded, u"ab", 5);
    EXPECT_EQ(std::u16string(padded, 6), std::u16string(u"ab\0\0\0#", 6));
    WStrNCpy(padded, u"abcdefg", 3);
    EXPECT_EQ(std::u16string(padded, 3), u"abc");

    const char16_t* path = u"dir.v1/clip.mp4";
    EXPECT_EQ(WStrRChr(path, u'.'), path + 11);
    EXPECT_EQ(WStrRChr(path, u'x'), nullptr);

    char16_t rev[] = u"abcde";
    EXPECT_EQ(std::u16string(WStrReverse(rev)), u"edcba");
    char16_t even[] = u"ab";
    EXPECT_EQ(std::u16string(WStrReverse(even)), u"ba");

    EXPECT_EQ(WStrToInt(u"1234"), 1234);
    EXPECT_EQ(WStrToInt(u""), 0);
    EXPECT_EQ(WStrToInt(u"1a"), 10 + ('a' - '0'));  // no digit check
    EXPECT_EQ(ReturnZero(), 0);
}

TEST(WideText, FindInLineAndNumberAfterKey) {
    const char16_t* text = u"x=10\r\n20";
    EXPECT_EQ(WStrFindInLine(text, u"x="), text);
    const char16_t* line = u"a b=1";
    EXPECT_EQ(WStrFindInLine(line, u"b="), line + 2);
    EXPECT_EQ(WStrFindInLine(text, u"20"), nullptr);  // on the next line
    EXPECT_EQ(WStrFindInLine(nullptr, u"x"), nullptr);

    int32_t value = -1;
    const char16_t* end = WStrGetNumberAfter(text, u"x=", &value);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(end, text + 4);  // at the CR
    EXPECT_EQ(WStrGetNumberAfter(text, u"y=", &value), nullptr);
    EXPECT_EQ(WStrGetNumberAfter(u"key\r\n5", nullptr, &value), nullptr);  // no digit on the line

    const char16_t* genre = u"(17) Rock";
    end = WStrGetNumberAfter(genre, nullptr, &value);
    EXPECT_EQ(value, 17);
    EXPECT_EQ(end, genre + 3);
    EXPECT_EQ(WStrGetNumberAfter(genre, nullptr, nullptr), genre + 3);

    // A digit run longer than 19 converts its first 19 digits and is passed whole.
    const char16_t* longer = u"n=123456789012345678901 rest";
    end = WStrGetNumberAfter(longer, u"n=", &value);
    EXPECT_EQ(end, longer + 23);
}

}  // namespace
