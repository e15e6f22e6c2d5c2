#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/char_convert.h"
#include "engine/base/mem.h"

namespace {

std::u16string Wide(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string(u"<null>");
}

TEST(CharConvert, AnsiIsWindows1252) {
    char16_t out[16];
    const char* text = "caf\xE9 \x80\x9F\x81";
    EXPECT_EQ(AnsiToWide(text, 8, out, 16), 9u);  // whole text with its terminator
    EXPECT_EQ(std::u16string(out), u"caf\u00E9 \u20AC\u0178\u0081");
    // The output never runs past its capacity.
    out[3] = u'#';
    EXPECT_EQ(AnsiToWide(text, 8, out, 3), 9u);
    EXPECT_EQ(std::u16string(out), u"ca");
    EXPECT_EQ(out[3], u'#');

    char narrow[16];
    EXPECT_EQ(WideToAnsi(u"caf\u00E9\u20AC\u4E2D\u0178", 7, narrow, 16), 8u);
    EXPECT_EQ(std::string(narrow), "caf\xE9\x80?\x9F");
    EXPECT_EQ(WideToAnsi(u"abcdef", 6, narrow, 4), 7u);
    EXPECT_EQ(std::string(narrow), "abc");

    char* url = WideToAnsiAlloc(u"rtsp://cam/\u00E9");
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(std::string(url), "rtsp://cam/\xE9");
    MemFree(url);
    EXPECT_EQ(WideToAnsiAlloc(nullptr), nullptr);

    EXPECT_EQ(StrSizeA("abc"), 4u);
    EXPECT_EQ(StrSizeW(u"abc"), 4u);
    EXPECT_EQ(StrSizeA(""), 1u);
    EXPECT_EQ(StrSizeW(nullptr), 0u);
}

TEST(CharConvert, Utf8ToWide) {
    struct Case {
        std::string utf8;
        size_t capacity;
        std::u16string wide;
    };
    const Case cases[] = {
        {"\xE2\x82\xAC", 8, u"\u20AC"},
        {"\xC3\xA9", 8, u"\u00E9"},
        {"A\xC3\xA9Z", 8, u"A\u00E9Z"},
        {"\xF0\x9F\x98\x80!", 8, u"\U0001F600!"},  // surrogate pair
        {"\xF0\x9F\x98\x80", 1, u""},              // a pair needs two places
        {"ab\xE2\x82", 8, u"ab"},                  // cut-off sequence ends the text
        {"ab\xC3", 8, u"ab"},
        {"\x80z", 8, u"\u0080z"},  // stray continuation byte taken as it is
        {"abcdef", 3, u"abc"},
    };
    for (const Case& c : cases) {
        std::vector<char16_t> out(c.capacity + 1, u'#');
        const size_t n = Utf8ToWideN(c.utf8.data(), c.utf8.size(), out.data(), c.capacity);
        EXPECT_EQ(std::u16string(out.data()), c.wide) << c.utf8;
        EXPECT_EQ(n, c.wide.size()) << c.utf8;
    }
    // Count 0: the zero-terminated text.
    char16_t out[8];
    EXPECT_EQ(Utf8ToWideN("h\xC3\xA9", 0, out, 7), 2u);
    EXPECT_EQ(std::u16string(out), u"h\u00E9");

    char16_t* alloc = Utf8ToWideAlloc("\xE2\x82\xAC 5", 0);
    EXPECT_EQ(Wide(alloc), u"\u20AC 5");
    MemFree(alloc);
    alloc = Utf8ToWideAlloc("abcdef", 3);
    EXPECT_EQ(Wide(alloc), u"abc");
    MemFree(alloc);
    EXPECT_EQ(Utf8ToWideAlloc(nullptr, 0), nullptr);
}

TEST(CharConvert, Utf16FoldKeepsPairsAndReplacesLoneSurrogates) {
    char16_t out[8];
    const char16_t pair_text[] = {u'a', 0xD83D, 0xDE00, u'b', 0};
    EXPECT_EQ(Utf16FoldN(pair_text, 0, out, 7), 4u);
    EXPECT_EQ(std::u16string(out), std::u16string(pair_text));

    const char16_t lone[] = {0xDE00, u'a', 0xD83D, u'b', 0xD83D, 0};
    EXPECT_EQ(Utf16FoldN(lone, 5, out, 7), 5u);
    EXPECT_EQ(std::u16string(out), u"\uFFFDa\uFFFDb\uFFFD");

    EXPECT_EQ(Utf16FoldN(pair_text, 4, out, 2), 1u);  // the pair does not fit whole
    EXPECT_EQ(std::u16string(out), u"a");
}

TEST(CharConvert, Utf16WithByteOrderMark) {
    struct Case {
        std::vector<uint8_t> bytes;
        size_t count;  // 0: up to the 00 00 terminator
        bool big_endian_default;
        std::u16string wide;
    };
    const Case cases[] = {
        {{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42, 0x00, 0x00}, 0, false, u"AB"},
        {{0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00}, 0, true, u"AB"},
        {{0x00, 0x41, 0x00, 0x42}, 4, true, u"AB"},           // no mark: the default
        {{0x41, 0x00, 0x42, 0x00}, 4, true, u"AB"},           // ASCII in the other order
        {{0xFE, 0xFF, 0x4E, 0x2D, 0x01, 0x00}, 6, false, u"\u4E2D\u0100"},  // converted through
        {{0xFF, 0xFE, 0x2D, 0x4E, 0x00, 0x01}, 6, true, u"\u4E2D\u0100"},
        {{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}, 6, false, u"\U0001F600"},
        {{0xFE, 0xFF, 0x00, 0x41, 0x00}, 5, false, u"A"},  // odd count: last byte dropped
        {{0xFE, 0xFF}, 2, false, u""},
    };
    for (const Case& c : cases) {
        // At an odd address, to show that alignment does not matter.
        std::vector<uint8_t> storage(c.bytes.size() + 1);
        std::copy(c.bytes.begin(), c.bytes.end(), storage.begin() + 1);
        char16_t* wide = Utf16BomToWideAlloc(storage.data() + 1, c.count, c.big_endian_default);
        EXPECT_EQ(Wide(wide), c.wide);
        MemFree(wide);
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), storage.begin() + 1));  // input untouched
    }
    EXPECT_EQ(Utf16BomToWideAlloc(nullptr, 4, true), nullptr);
}

}  // namespace
