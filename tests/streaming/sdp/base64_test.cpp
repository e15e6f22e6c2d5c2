#include <gtest/gtest.h>

#include <cstring>

#include "engine/streaming/sdp/base64.h"

namespace {

TEST(Base64Decode, QuadsPaddingAndShortSources) {
    struct Case {
        const char* text;
        const char* bytes;
        size_t count;
    };
    const Case cases[] = {
        {"TWFu", "Man", 3}, {"TWE=", "Ma", 2}, {"TQ==", "M", 1}, {"TW\r\nFu", "Man", 3},
        {"TWFuTWFu", "ManMan", 6}, {"TWFu,TWFu", "Man", 3}, {"TWF", "", 0}, {"====", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[16] = {};
        size_t n = 99;
        Base64Decode(c.text, out, strlen(c.text), &n);
        ASSERT_EQ(n, c.count);
        EXPECT_EQ(memcmp(out, c.bytes, n), 0);
    }
}

TEST(Base64Encode, PadsTheLastGroupAndRoundTrips) {
    // RFC 4648's test vectors, and every byte value once through the decoder.
    const char* const expected[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    const uint8_t foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    for (size_t n = 0; n <= 6; n++) {
        char out[16] = {};
        EXPECT_EQ(Base64Encode(foobar, n, out), strlen(expected[n]));
        EXPECT_STREQ(out, expected[n]);
    }
    uint8_t all[256];
    for (int i = 0; i < 256; i++)
        all[i] = static_cast<uint8_t>(255 - i);
    char text[344];
    ASSERT_EQ(Base64Encode(all, sizeof(all), text), sizeof(text));
    uint8_t back[258] = {};
    size_t n = 0;
    Base64Decode(text, back, sizeof(text), &n);
    ASSERT_EQ(n, sizeof(all));
    EXPECT_EQ(memcmp(back, all, n), 0);
}

TEST(Base64TokenLength, FindsTheTokenOnTheLine) {
    const char* start = nullptr;
    size_t n = 0;
    const char* text = "=  Z0Lg,aM4=;rest";
    ASSERT_NE(Base64TokenLength(text, &start, &n), nullptr);
    EXPECT_EQ(std::string(start, n), "=");  // '=' belongs to the alphabet
    ASSERT_NE(Base64TokenLength(text + 1, &start, &n), nullptr);
    EXPECT_EQ(std::string(start, n), "Z0Lg,aM4=");
    EXPECT_EQ(Base64TokenLength(" ;\r\nZ0Lg", &start, &n), nullptr);
}

TEST(Base64DecodeParameterSets, LengthRecordsWithinCapacity) {
    const char* sets = "Z0LgHtoCgL0B,aM48gA==";
    uint8_t out[32] = {};
    EXPECT_EQ(Base64DecodeParameterSets(sets, strlen(sets), out, sizeof(out)), 17u);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[12], 4);
    // Only the first record fits in 12 bytes; the second is left out whole.
    uint8_t small[12] = {};
    EXPECT_EQ(Base64DecodeParameterSets(sets, strlen(sets), small, sizeof(small)), 11u);
}

}  // namespace
