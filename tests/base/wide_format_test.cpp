#include <gtest/gtest.h>

#include <string>

#include "engine/base/wide_format.h"

namespace {

TEST(WideFormat, FixedForms) {
    char16_t out[16];
    EXPECT_EQ(WFmtUnsigned(12345, out), 8u);
    EXPECT_EQ(std::u16string(out), u"00012345");
    WFmtUnsigned(123456789, out);
    EXPECT_EQ(std::u16string(out), u"23456789");
    EXPECT_EQ(WFmtHex(0xBEEF, out), 8u);
    EXPECT_EQ(std::u16string(out), u"0000BEEF");
    WFmtHex(0xFFFFFFFF, out);
    EXPECT_EQ(std::u16string(out), u"FFFFFFFF");
    EXPECT_EQ(WFmtSigned(-42, out), 3u);
    EXPECT_EQ(std::u16string(out), u"-42");
    WFmtSigned(0, out);
    EXPECT_EQ(std::u16string(out), u"0");
    WFmtSigned(INT32_MIN, out);
    EXPECT_EQ(std::u16string(out), u"-2147483648");
}

TEST(WideFormat, Conversions) {
    char16_t out[64];
    auto check = [&](size_t n, const char16_t* expected) {
        EXPECT_EQ(std::u16string(out), expected);
        EXPECT_EQ(n, std::u16string(expected).size());
    };
    check(WFormat(out, u"%04u", 12345u), u"2345");
    check(WFormat(out, u"%x", 255u), u"FF");
    check(WFormat(out, u"%u", 0u), u"0");
    check(WFormat(out, u"%s_%ld", u"a", 7), u"a_ld");
    check(WFormat(out, u"%u", 4000000000u), u"4000000000");
    check(WFormat(out, u"%d|%D", -15, 15), u"-15|15");
    check(WFormat(out, u"%c%C", 0x10041u, static_cast<uint32_t>(u'\u00E9')), u"A\u00E9");
    check(WFormat(out, u"%02u:%02U:%08u", 7u, 123u, 5u), u"07:23:00000005");
    check(WFormat(out, u"%02x %04X %08x %X", 0xABCu, 0xABCu, 0xABCu, 0u), u"BC 0ABC 00000ABC 0");
    check(WFormat(out, u"%S-%s", u"clip", static_cast<const char16_t*>(nullptr)), u"clip-");
    check(WFormat(out, u"100%% %q"), u"100% q");
    check(WFormat(out, u"%05u"), u"5u");      // width 5 is not a width
    check(WFormat(out, u"%02d", 3), u"d");    // only u and x take a width
    check(WFormat(out, u"end%"), u"end");
    check(WFormat(out, u"end%0"), u"end");
    check(WFormat(out, u""), u"");
    // Arguments stay in step after text-only conversions.
    check(WFormat(out, u"%l%u/%u", 1u, 2u), u"l1/2");
}

}  // namespace
