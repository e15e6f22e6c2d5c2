#include "engine/streaming/net/url.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/mem.h"
#include "engine/streaming/net/socket.h"

namespace {

std::string Take(char* text) {
    std::string out = text ? text : "(null)";
    MemFree(text);
    return out;
}

std::u16string TakeWide(char16_t* text) {
    std::u16string out = text ? text : u"(null)";
    MemFree(text);
    return out;
}

struct UrlCase {
    const char* url;
    const char* host;
    uint32_t port;
    const char* path;
    const char* file;
};

TEST(Url, ComponentsOfUrls) {
    const UrlCase cases[] = {
        {"http://127.0.0.1:8000/rec/a.mp4", "127.0.0.1", 8000, "/rec/a.mp4", "a.mp4"},
        {"http://cam.local/a.mp4", "cam.local", 0, "/a.mp4", "a.mp4"},
        {"httpm://cam-1_x/dir/movie.mp4?id=3", "cam-1_x", 0, "/dir/movie.mp4?id=3", "movie.mp4"},
        // A ':' in the query is no port, and the path still starts after the host.
        {"http://cam/a.mp4?t=10:20", "cam", 0, "/a.mp4?t=10:20", "a.mp4"},
        {"http://cam", "cam", 0, "(null)", "cam"},
        {"http://cam:8080", "cam", 8080, "(null)", "cam:8080"},
        {"http://cam:/x", "cam", 0, "/x", "x"},
        {"http://cam:99999/x", "cam", 99999, "/x", "x"},
        {"rtsp://10.0.0.2:554/live", "10.0.0.2", 554, "/live", "live"},
        {"C:\\clips\\a.mp4", "C", 0, "(null)", "a.mp4"},
        {"nothing", "nothing", 0, "(null)", "(null)"},
        {"", "(null)", 0, "(null)", "(null)"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Take(UrlGetHost(c.url)), c.host);
        EXPECT_EQ(UrlGetPort(c.url), c.port);
        EXPECT_EQ(Take(UrlGetPath(c.url)), c.path);
        EXPECT_EQ(Take(UrlGetFileName(c.url)), c.file);
    }
    EXPECT_EQ(UrlGetHost(nullptr), nullptr);
    EXPECT_EQ(UrlGetPort(nullptr), 0u);
}

TEST(Url, TempFileNameKeepsTheFileNameAndFitsItsRoom) {
    const std::u16string name = TakeWide(MakeTempFileName("http://cam/dir/movie.mp4?id=3"));
    ASSERT_EQ(name.rfind(u"movie.mp4_", 0), 0u);
    const std::u16string number = name.substr(10);
    ASSERT_GE(number.size(), 1u);
    ASSERT_LE(number.size(), 10u);
    for (char16_t c : number)
        EXPECT_TRUE(c >= u'0' && c <= u'9');

    const std::string long_url = "http://cam/" + std::string(300, 'n') + ".mp4";
    const std::u16string cut = TakeWide(MakeTempFileName(long_url.c_str()));
    EXPECT_LT(cut.size(), kTempFileNameChars);
    EXPECT_EQ(cut.rfind(u"nnnn", 0), 0u);
    EXPECT_NE(cut.find(u'_'), std::u16string::npos);

    EXPECT_EQ(MakeTempFileName("no-separator"), nullptr);
}

TEST(SocketAddress, DottedQuads) {
    struct Case {
        const char* text;
        uint32_t address;  // network byte order, as the bytes read
    };
    const Case cases[] = {
        {"192.168.1.10", 0x0A01A8C0u},
        {"192.168.1", 0xFFFFFFFFu},
        {"192.168.1.10x", 0xFFFFFFFFu},
        {"192.168.1.105", 0x6901A8C0u},
        {"300.1.1.1", 0x0101012Cu},
        {"127.0.0.1/path", 0x0100007Fu},
        {"3com.example", 0xFFFFFFFFu},
        {"1.2.3.4.5", 0x04030201u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SocketParseIpv4(c.text), c.address);
    }
    EXPECT_EQ(SocketParseIpv4(nullptr), 0u);
}

TEST(SocketAddress, HostsResolveAsQuadsOrNames) {
    uint32_t address = 0;
    ASSERT_TRUE(SocketResolveHost("127.0.0.1", &address));
    EXPECT_EQ(address, 0x0100007Fu);
    // The all-ones quad is an address, not the parser's "no quad".
    ASSERT_TRUE(SocketResolveHost("255.255.255.255", &address));
    EXPECT_EQ(address, 0xFFFFFFFFu);
    ASSERT_TRUE(SocketResolveHost("localhost", &address));
    EXPECT_EQ(address & 0xFFu, 127u);
    EXPECT_FALSE(SocketResolveHost("", &address));
    EXPECT_FALSE(SocketResolveHost(nullptr, &address));
}

// A login before the host is taken out of the URL; a '@' in the path is no login.
TEST(Url, TakesTheLoginOut) {
    using namespace std::string_literals;
    struct Case {
        const char* url;
        std::string login;  // "(none)": none
        const char* rest;
    };
    const Case cases[] = {
        {"rtsp://admin:12345@192.168.1.10:554/cam", "admin:12345", "rtsp://192.168.1.10:554/cam"},
        {"rtsp://user@host/cam", "user", "rtsp://host/cam"},
        {"rtsp://a%40b:p%3Aw@host/cam", "a@b:p:w", "rtsp://host/cam"},
        {"rtsp://u:p@ss@host/x", "u:p@ss", "rtsp://host/x"},
        {"rtsp://host/cam@night", "(none)", "rtsp://host/cam@night"},
        {"rtsp://host:554", "(none)", "rtsp://host:554"},
        {"no-scheme@host", "(none)", "no-scheme@host"},
        // A zero byte is part of the login, not its end.
        {"rtsp://u:p%00w@host/x", "u:p\0w"s, "rtsp://host/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string url = c.url;
        size_t length = 99;
        char* login = UrlTakeUserInfo(url.data(), &length);
        EXPECT_EQ(login ? std::string(login, length) : std::string("(none)"), c.login);
        EXPECT_STREQ(url.c_str(), c.rest);
        MemFree(login);
    }
}

// As a message shows a URL: the login's password hidden, its user name and the rest kept;
// whatever UrlTakeUserInfo takes for a login, and nothing else.
TEST(Url, HidesThePassword) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"rtspt://admin:12%0045@192.168.1.10:554/cam", "rtspt://admin:***@192.168.1.10:554/cam"},
        {"rtsp://u:p@ss@host/x", "rtsp://u:***@host/x"},
        {"rtsp://u:p:w@host", "rtsp://u:***@host"},
        {"rtsp://:secret@host/x", "rtsp://:***@host/x"},
        {"rtsp://user@host/cam", "rtsp://user@host/cam"},
        {"rtsp://host/cam@night:x", "rtsp://host/cam@night:x"},
        {"rtsp://host:554/a?u=b:c@d", "rtsp://host:554/a?u=b:c@d"},
        {"/home/u/video:1@2.mp4", "/home/u/video:1@2.mp4"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char* shown = UrlHidePassword(c.url);
        ASSERT_NE(shown, nullptr);
        EXPECT_STREQ(shown, c.shown);
        MemFree(shown);
    }
}

}  // namespace
