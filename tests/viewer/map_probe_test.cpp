// The map page's script calls and the map-server probe (no display needed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui_browser.h"
#include "tests/viewer/viewer_test_helpers.h"
#include "viewer/map/map_server_probe.h"
#include "viewer/map/map_view.h"

namespace {

// The latitude comes in first, but the script call carries the longitude first, so the two swap
// places. The decimals are fixed at six: -48.1173 is padded to -48.117300.
TEST(MapScript, DrawCurrentPutsTheLongitudeFirstWithSixDecimals) {
    EXPECT_EQ(DrawCurrentScriptUrl(37.5, 127.25), "javascript:DrawCurrent('127.250000', '37.500000')");
    EXPECT_EQ(DrawCurrentScriptUrl(-48.1173, -11.516667), "javascript:DrawCurrent('-11.516667', '-48.117300')");
}

// Spaces, tabs, commas and quotes separate arguments and empty pieces drop out, so 'a b' ,,\t'c'
// gives a, b and c. Text before javascript: is skipped. Text without a parenthesis still succeeds,
// with an empty name; of these cases only the empty text fails.
TEST(MapScript, ScriptUrlsSplitIntoNameAndArguments) {
    const struct {
        const char* text;
        bool ok;
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"javascript:DrawCurrent('1.5', '2.5')", true, "DrawCurrent", {"1.5", "2.5"}},
        {"DrawCurrent(\"1.5\",\"2.5\");", true, "DrawCurrent", {"1.5", "2.5"}},
        {"  javascript:  Go ( 'a b' ,,\t'c' )", true, "Go", {"a", "b", "c"}},
        {"xx javascript:F()", true, "F", {}},
        {"NoParenthesis", true, "", {}},
        {"", false, "", {}},
    };
    for (const auto& c : cases) {
        // The junk proves that both outputs are overwritten in each case, even the failing one,
        // which must leave them empty.
        std::string name = "junk";
        std::vector<std::string> args{"junk"};
        EXPECT_EQ(ParseScriptUrl(c.text, &name, &args), c.ok) << c.text;
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(args, c.args) << c.text;
    }
}

// The wrapper turns a missing page function, or a result that is not a string, into an empty
// string instead of a script error.
TEST(MapScript, PageCallIsGuardedAndQuoted) {
    EXPECT_EQ(ui::BrowserCallScript("DrawCurrent", {"127.250000", "37.500000"}),
              "(function(){var f=window[\"DrawCurrent\"];if(typeof f!=='function')return '';"
              "var r=f(\"127.250000\",\"37.500000\");return typeof r==='string'?r:'';})()");
    // Quotes, backslashes and control characters cannot break out of the strings.
    const std::string s = ui::BrowserCallScript("f", {"a\"b\\c\n"});
    EXPECT_NE(s.find("f(\"a\\\"b\\\\c\\u000a\")"), std::string::npos) << s;
}

// The header name matches in either letter case but only as a whole, so X-Content-Length does not
// count. 4294967295 is the largest uint32_t; one more is refused rather than wrapped to 0.
TEST(MapProbe, ContentLengthHeader) {
    const struct {
        const char* headers;
        bool ok;
        uint32_t length;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", true, 12},
        {"HTTP/1.1 404 Not Found\r\ncontent-length:0\r\n\r\n", true, 0},
        {"HTTP/1.0 200 OK\r\nX: 1\r\nContent-Length:  4294967295\r\n\r\n", true, 4294967295u},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n", false, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n", false, 0},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", false, 0},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 5\r\n\r\n", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t length = 99;
        EXPECT_EQ(HttpContentLength(c.headers, &length), c.ok) << c.headers;
        if (c.ok) {
            EXPECT_EQ(length, c.length) << c.headers;
        }
    }
}

TEST(MapProbe, AnyAnswerWithALengthCountsAsReachable) {
    rrtest::LoopbackHttpServer not_found("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    ASSERT_GT(not_found.Port(), 0);
    EXPECT_EQ(CheckMapServer(not_found.Address()), 1);
    const std::vector<std::string> requests = not_found.Requests();
    // Stops the test when no request arrived, because the lines below index requests[0].
    ASSERT_EQ(requests.size(), 1u);
    // With position 0, rfind can match only at the very start, so this is a prefix check.
    EXPECT_EQ(requests[0].rfind("GET /map/probe.txt HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: tarn\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("\r\nAccept: */*\r\n"), std::string::npos);
    // The line break right after the address means that no port may follow it in the Host header.
    EXPECT_NE(requests[0].find("\r\nHost: 127.0.0.1\r\n"), std::string::npos);

    rrtest::LoopbackHttpServer ok("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(CheckMapServer(ok.Address()), 1);
}

TEST(MapProbe, FailsCleanlyWithoutAUsableAnswer) {
    rrtest::LoopbackHttpServer no_length("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody");
    EXPECT_EQ(CheckMapServer(no_length.Address()), 0);
    // This answer has a valid length but no HTTP status line, so the length alone is not enough.
    rrtest::LoopbackHttpServer not_http("hello\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(CheckMapServer(not_http.Address()), 0);
    rrtest::LoopbackHttpServer silent("");
    EXPECT_EQ(CheckMapServer(silent.Address(), 500), 0);
    EXPECT_EQ(CheckMapServer("127.0.0.1:" + std::to_string(rrtest::ClosedLoopbackPort())), 0);
    // The .invalid top-level domain is reserved and never resolves, so this exercises a failed
    // name lookup.
    EXPECT_EQ(CheckMapServer("host.invalid"), 0);
    EXPECT_EQ(CheckMapServer(""), 0);
}

}  // namespace
