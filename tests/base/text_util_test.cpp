#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/base/mem.h"
#include "engine/base/text_util.h"

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(TextUtil, Numbers) {
    EXPECT_EQ(StrToUInt("12a"), 12u * 10 + ('a' - '0'));
    EXPECT_EQ(StrToUInt(""), 0u);
    EXPECT_EQ(StrToUInt("4294967296"), 0u);  // wraps
    EXPECT_EQ(HexStrToUInt("1F"), 31u);
    EXPECT_EQ(HexStrToUInt("1f"), 31u);
    EXPECT_EQ(HexStrToUInt("DEADbeef"), 0xDEADBEEFu);

    struct Case {
        const char* text;
        uint32_t ms;
    };
    for (const Case& c : {Case{"10", 10000}, Case{"10.", 10000}, Case{"0.5", 500}, Case{"1.5", 1500},
                          Case{"1.05", 1050}, Case{"1.0005", 1000}, Case{".25", 250}, Case{"", 0}})
        EXPECT_EQ(NptSecondsToMs(c.text), c.ms) << c.text;
    for (const Case& c : {Case{"01:02:03.25", 3723250}, Case{"00:00:10", 10000}, Case{"10:00", 36000000},
                          Case{"01:02", 3720000}, Case{"1", 3600000}, Case{"", 0}})
        EXPECT_EQ(NptClockToMs(c.text), c.ms) << c.text;
}

TEST(TextUtil, CaseAndComparison) {
    char code[] = "avc1\0xy";
    EXPECT_EQ(StrToUpperN(code, 4), code);
    EXPECT_EQ(std::string(code), "AVC1");
    StrToUpperN(code, 7);  // does not stop at the zero byte
    EXPECT_EQ(std::memcmp(code, "AVC1\0XY", 7), 0);
    StrToLowerN(code, 2);
    EXPECT_EQ(std::string(code), "avC1");
    EXPECT_EQ(StrToLowerN(code, 0), code);
    EXPECT_EQ(std::string(code), "avC1");
    EXPECT_EQ(StrToUpperN(nullptr, 3), nullptr);

    EXPECT_EQ(StrCaseCmp("Content-Length", "content-length"), 0);
    EXPECT_EQ(Sign(StrCaseCmp("abc", "ABD")), -1);
    EXPECT_EQ(Sign(StrCaseCmp("abc", "ab")), 1);
    EXPECT_EQ(Sign(StrCaseCmp("ab", "abc")), -1);
    EXPECT_EQ(StrNCaseCmp("RED", "redish", 3), 0);
    EXPECT_NE(StrNCaseCmp("RED", "redish", 4), 0);
    EXPECT_EQ(StrNCaseCmp("x", "y", 0), 0);
    EXPECT_EQ(StrNCaseCmp("[", "{", 1), '[' - '{');  // only letters fold
}

TEST(TextUtil, Copies) {
    char* part = StrNDup("session;timeout=60", 7);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::string(part), "session");
    MemFree(part);
    char* whole = StrDup("Rock");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(whole), "Rock");
    MemFree(whole);
    EXPECT_EQ(StrNDup(nullptr, 3), nullptr);
    EXPECT_EQ(StrDup(nullptr), nullptr);
}

TEST(TextUtil, LinesAndKeys) {
    EXPECT_EQ(LineIsNumber("  96 mpeg4"), 1);
    EXPECT_EQ(LineIsNumber("\tx96"), 0);
    EXPECT_EQ(LineIsNumber(nullptr), 0);

    const char* text = "a=b;c=d\r\nc=e";
    EXPECT_EQ(LineFindKey(text, "c="), text + 4);
    EXPECT_EQ(LineFindKey(text + 5, "c="), nullptr);  // the next line does not count
    EXPECT_EQ(LineFindKey(nullptr, "c="), nullptr);

    char headers[] = "CSeq: 2\r\nRTP-Info: url=a,\r\n url=b\r\n\r\nbody";
    size_t length = 0;
    char* line = LineGetFolded(headers, &length);
    EXPECT_EQ(line, headers);
    EXPECT_EQ(std::string(line, length), "CSeq: 2\r\n");
    line = LineGetFolded(line + length, &length);
    EXPECT_EQ(std::string(line, length), "RTP-Info: url=a,   url=b\r\n");
    line = LineGetFolded(line + length, &length);
    EXPECT_EQ(std::string(line, length), "\r\n");
    line = LineGetFolded(line + length, &length);
    EXPECT_EQ(std::string(line, length), "body");  // runs to the zero byte
    char indented[] = "  v=0\n";
    line = LineGetFolded(indented, &length);
    EXPECT_EQ(line, indented + 2);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(LineGetFolded(nullptr, &length), nullptr);
}

TEST(TextUtil, ValuesAfterKeys) {
    const char* transport = "client_port=4000-4001;x\r\nport=9";
    uint32_t u = 0;
    const char* p = GetUIntAfterKey(transport, "port=", &u);
    EXPECT_EQ(u, 4000u);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, '-');
    p = GetUIntAfterKey(p, nullptr, &u);
    EXPECT_EQ(u, 4001u);
    EXPECT_EQ(*p, ';');
    EXPECT_EQ(GetUIntAfterKey(p, nullptr, &u), nullptr);  // no digit before the line end
    EXPECT_EQ(GetUIntAfterKey(transport, "ttl=", &u), nullptr);
    EXPECT_NE(GetUIntAfterKey("12", nullptr, nullptr), nullptr);

    int32_t i = 0;
    EXPECT_NE(GetIntAfterKey("x = -15", "x", &i), nullptr);
    EXPECT_EQ(i, -15);
    EXPECT_NE(GetIntAfterKey("offset 42", nullptr, &i), nullptr);
    EXPECT_EQ(i, 42);

    uint32_t hex = 0;
    p = GetHexAfterKey("ssrc=  1A2b3C4d;mode", "ssrc=", &hex);
    EXPECT_EQ(hex, 0x1A2B3C4Du);
    EXPECT_EQ(*p, ';');

    uint32_t ms = 0;
    p = GetSecondsMsAfterKey("npt=12.5-20\r\n", "npt=", &ms);
    EXPECT_EQ(ms, 12500u);
    EXPECT_EQ(*p, '-');
    p = GetSecondsMsAfterKey(p, nullptr, &ms);
    EXPECT_EQ(ms, 20000u);
    EXPECT_EQ(GetSecondsMsAfterKey("npt=now-", "npt=", &ms), nullptr);
    EXPECT_NE(GetClockMsAfterKey("npt=01:02:03.25-", "npt=", &ms), nullptr);
    EXPECT_EQ(ms, 3723250u);

    // A value longer than 19 characters converts its first 19; the whole run is passed.
    const char* longer = "n=1234567890123456789999;";
    p = GetUIntAfterKey(longer, "n=", &u);
    EXPECT_EQ(*p, ';');
}

TEST(TextUtil, TokenScans) {
    const char* line = "  RTSP/1.0 200 OK\r\n";
    const char* start = nullptr;
    size_t length = 0;
    const char* p = ScanWord(line, &start, &length);
    EXPECT_EQ(std::string(start, length), "RTSP");
    EXPECT_EQ(p, line + 6);
    p = ScanToken(line, &start, &length);
    EXPECT_EQ(std::string(start, length), "RTSP/1.0");
    p = ScanWord(p, &start, &length);
    EXPECT_EQ(std::string(start, length), "200");
    EXPECT_EQ(ScanWord(" \r\nnext", &start, &length), nullptr);
    EXPECT_EQ(ScanWord(nullptr, &start, &length), nullptr);

    p = ScanToken("\x01image/jpeg\0", &start, &length);
    EXPECT_EQ(std::string(start, length), "image/jpeg");
    p = ScanToken("url=\"rtsp://h/a?x=1&y={2}\" ;", &start, &length);
    EXPECT_EQ(std::string(start, length), "url=\"rtsp://h/a?x=1&y={2}\"");

    p = ScanHexToken("config=000001B0F5;", &start, &length);
    EXPECT_EQ(std::string(start, length), "c");  // 'c' is a hexadecimal digit
    p = ScanHexToken("=000001B0F5;", &start, &length);
    EXPECT_EQ(std::string(start, length), "000001B0F5");

    p = ScanHost("rtsp://cam-1.local:554/live", &start, &length);
    EXPECT_EQ(std::string(start, length), "cam-1.local");
    EXPECT_EQ(*p, ':');
    ScanHost("cam.local/x", &start, &length);
    EXPECT_EQ(std::string(start, length), "cam.local");

    p = ScanRestOfLine("Server:  Cam Server 2\r\nX", &start, &length);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, '\r');
    EXPECT_EQ(std::string(start, length), "Server:  Cam Server 2");
    EXPECT_EQ(ScanRestOfLine("no end", &start, &length), nullptr);
    EXPECT_EQ(ScanRestOfLine(nullptr, &start, &length), nullptr);
}

}  // namespace
