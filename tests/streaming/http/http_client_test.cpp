/*
 * Runs the HTTP client against a scripted local server, where the first part of the URL path picks
 * how the reply behaves: whole, chunked, cut, stalled, echoed back and so on. A typical download
 * test opens with 1 as the third argument, waits for the state to leave running, compares the
 * result and the stored bytes with the recording on disk, and closes the client. Tests that pass 0
 * instead read the reply from the client's own buffer and may send further requests through it.
 * The scheme "http" stores into a temporary file, "httpm" into memory.
 */
#include "engine/streaming/http/http_client.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/sdk_file.h"
#include "engine/base/sdk_os.h"
#include "platform/os/os_file.h"
#include "tests/streaming/http/scripted_server.h"
#include "tests/support/test_data.h"
#include "tests/support/unanswered_listener.h"

namespace {

using rrtest::ScriptedServer;

// A file that cannot be opened gives an empty vector, not an error, so a wrong path shows up only
// in a later comparison.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Read once, on the first call, and shared by reference afterwards.
const std::vector<uint8_t>& Recording() {
    static const std::vector<uint8_t> bytes = ReadAll(rrtest::DataPath("mp4/rec_basic.mp4"));
    return bytes;
}

// Waits (at most 20 s) until the download has ended; its final state.
HttpDownloadState WaitForEnd(HttpClient* client) {
    for (int i = 0; i < 2000 && HttpClientDownloadState(client) == kHttpDownloadRunning; i++)
        ThreadSleep(10);
    // After a time-out this is still the running state, so the caller's comparison with an end
    // state fails instead of the test hanging.
    return HttpClientDownloadState(client);
}

// Reads back from offset 0 as many bytes as the client counts at this moment, so call it once the
// download has ended if the whole body is wanted. A short read is reported as a failure, but the
// buffer is still returned with zeros in the part not filled.
std::vector<uint8_t> Stored(HttpClient* client) {
    std::vector<uint8_t> bytes(HttpClientReceived(client));
    EXPECT_EQ(HttpClientReadStored(client, 0, bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

// The names in a folder.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    // The iterator leaves out "." and "..", so an empty folder gives an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

// Points TMPDIR at dir while it lives.
class TempFolderScope {
public:
    explicit TempFolderScope(const std::string& dir) {
        if (const char* saved = std::getenv("TMPDIR"))
            saved_ = saved, had_ = true;
        // The old value was copied into a string first, because the pointer from getenv need not
        // stay valid once the variable is overwritten.
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempFolderScope() {
        if (had_)
            setenv("TMPDIR", saved_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::string saved_;
    // Tells a TMPDIR that was unset from one that was set but empty: the first is removed again at
    // the end, the second gets its empty value back.
    bool had_ = false;
};

// The test framework builds a new fixture for each test, so no connection or server state carries
// over from one test to the next.
class HttpClientDownload : public ::testing::Test {
protected:
    ScriptedServer server{rrtest::DataPath("mp4")};
    // A fatal failure here keeps the test body from running, so no test has to deal with a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(server.started()); }
    std::string Url(const std::string& scheme, const std::string& path) { return server.Url(scheme, path); }
};

TEST_F(HttpClientDownload, StoresEveryBodyFramingWhole) {
    for (const char* scheme : {"http", "httpm"}) {
        // Two schemes with six modes make twelve downloads. Each has to give the same bytes,
        // however the server marks the end of the body or spaces out its sending.
        for (const char* mode : {"plain", "chunked", "close", "split", "long", "slow"}) {
            SCOPED_TRACE(std::string(scheme) + " " + mode);
            const std::string url = Url(scheme, std::string(mode) + "/rec_basic.mp4");
            HttpClient* client = nullptr;
            ASSERT_EQ(HttpClientOpen(&client, url.c_str(), 1, 0), kSdkOk);
            EXPECT_EQ(WaitForEnd(client), kHttpDownloadComplete);
            EXPECT_EQ(HttpClientDownloadResult(client), kSdkOk);
            EXPECT_EQ(HttpClientReceived(client), Recording().size());
            EXPECT_TRUE(Stored(client) == Recording());
            HttpClientClose(client);
        }
    }
}

// These cases fail inside the open itself, so there is no download to wait for and no client to
// close.
TEST_F(HttpClientDownload, RefusedResponsesGiveTheirStatus) {
    struct Case {
        std::string url;
        SdkStatus result;
    };
    // Redirects are not followed: 301 and 302 come back as a bad argument. The last four never get
    // as far as a reply, since the URL itself is refused: no path after the port, a port above
    // 65535, a space in the path, and a scheme other than the client's own.
    const Case cases[] = {
        {Url("http", "status/404"), kSdkErrFileNotFound},
        {Url("http", "plain/missing.mp4"), kSdkErrFileNotFound},
        {Url("http", "status/403"), kSdkErrInvalidRequest},
        {Url("http", "status/500"), kSdkErrServerInternal},
        {Url("http", "status/503"), kSdkErrServerInternal},
        {Url("http", "status/301"), kSdkErrBadArgument},
        {Url("http", "status/302"), kSdkErrBadArgument},
        {Url("http", "garbage/"), kSdkErrProtocolSyntax},
        {Url("http", "bighead/"), kSdkErrProtocolSyntax},
        {"http://127.0.0.1:" + std::to_string(server.port()), kSdkErrUnsupportedUrl},
        {"http://127.0.0.1:99999/plain/rec_basic.mp4", kSdkErrUnsupportedUrl},
        {"http://127.0.0.1:" + std::to_string(server.port()) + "/plain/a b", kSdkErrUnsupportedUrl},
        {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/plain/rec_basic.mp4", kSdkErrUnsupportedUrl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Starts as a non-null junk value, so the check for null below proves that a failed open
        // clears the pointer and does not merely leave it alone.
        HttpClient* client = reinterpret_cast<HttpClient*>(1);
        EXPECT_EQ(HttpClientOpen(&client, c.url.c_str(), 1, 0), c.result);
        EXPECT_EQ(client, nullptr);
    }
}

TEST_F(HttpClientDownload, BrokenBodiesEndTheDownloadWithAFailure) {
    const size_t size = Recording().size();
    struct Case {
        const char* path;
        SdkStatus result;
        // The exact count expected, or 0 where a reset makes the count vary from run to run; those
        // cases are only held to an upper bound of half the file.
        uint64_t received;
    };
    const Case cases[] = {
        {"cut/rec_basic.mp4", kSdkErrDisconnected, size / 2},
        // Announces 10 GB, sends the file and closes (a memory download refuses it).
        {"lie/rec_basic.mp4", kSdkErrDisconnected, size},
        {"badchunk/rec_basic.mp4", kSdkErrProtocolSyntax, 16},
        // Without a length: every chunk but the final one; half the body, then a reset.
        {"chunkcut/rec_basic.mp4", kSdkErrDisconnected, size},
        {"closereset/rec_basic.mp4", kSdkErrDisconnected, 0},
        {"http10reset/rec_basic.mp4", kSdkErrDisconnected, 0},
    };
    for (const char* scheme : {"http", "httpm"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(scheme) + " " + c.path);
            // Both sides are C strings, so one is wrapped in std::string to compare text, not
            // addresses. The skipped pair fails at the open with another result and has its own
            // test below.
            if (scheme == std::string("httpm") && c.path == std::string("lie/rec_basic.mp4"))
                continue;
            HttpClient* client = nullptr;
            const SdkStatus opened = HttpClientOpen(&client, Url(scheme, c.path).c_str(), 1, 0);
            // A short broken body can arrive together with the head, and then the open already
            // reports the failure. That is the expected result too, only seen earlier, and it
            // leaves nothing to wait for.
            if (opened == c.result)
                continue;  // the whole broken body came with the head
            ASSERT_EQ(opened, kSdkOk);
            EXPECT_EQ(WaitForEnd(client), kHttpDownloadFailed);
            EXPECT_EQ(HttpClientDownloadResult(client), c.result);
            // A reset may take bytes not yet read with it: at most half then.
            if (c.received)
                EXPECT_EQ(HttpClientReceived(client), c.received);
            else
                EXPECT_LE(HttpClientReceived(client), size / 2);
            const std::vector<uint8_t> stored = Stored(client);
            if (c.result == kSdkErrDisconnected) {  // what came is kept
                // This form of std::equal takes its length from the stored bytes alone, so it
                // checks a prefix and relies on the recording being at least as long.
                EXPECT_TRUE(std::equal(stored.begin(), stored.end(), Recording().begin()));
            }
            HttpClientClose(client);
        }
    }
}

TEST_F(HttpClientDownload, SilenceOfSixSecondsFailsTheDownload) {
    HttpClient* client = nullptr;
    ASSERT_EQ(HttpClientOpen(&client, Url("http", "stall/rec_basic.mp4").c_str(), 1, 0), kSdkOk);
    // The 20 s allowed by WaitForEnd must stay longer than the client's own limit on silence, or
    // the state would still read as running here.
    EXPECT_EQ(WaitForEnd(client), kHttpDownloadFailed);
    EXPECT_EQ(HttpClientDownloadResult(client), kSdkErrDisconnected);
    // The half that came before the silence remains counted after the failure.
    EXPECT_EQ(HttpClientReceived(client), Recording().size() / 2);
    HttpClientClose(client);
}

// Silence before any head fails the open itself, with the same result that silence in the middle
// of a body gives the download.
TEST_F(HttpClientDownload, ServerThatNeverAnswersFailsTheOpen) {
    HttpClient* client = nullptr;
    EXPECT_EQ(HttpClientOpen(&client, Url("http", "silent/").c_str(), 1, 0), kSdkErrDisconnected);
}

TEST_F(HttpClientDownload, TemporaryFileHasNoNameInTheFolder) {
    // The file is created new and its name removed at once: the folder stays empty while
    // the download runs and after it, and the bytes are read through the client.
    const std::string dir = rrtest::TempDir();
    TempFolderScope scope(dir);
    HttpClient* client = nullptr;
    // The query and the fragment are there to show that the stored name is built from the last
    // path part alone: it holds "rec_basic.mp4_", with neither '?' nor '#'. The slow mode keeps
    // the download going while the folder is listed.
    ASSERT_EQ(HttpClientOpen(&client, Url("http", "slow/rec_basic.mp4?x=1#part").c_str(), 1, 0), kSdkOk);
    const std::u16string path = HttpClientGetStorage(client);
    EXPECT_NE(path.find(u"rec_basic.mp4_"), std::u16string::npos);
    EXPECT_EQ(path.find(u'?'), std::u16string::npos);
    EXPECT_EQ(path.find(u'#'), std::u16string::npos);
    EXPECT_TRUE(Entries(dir).empty());
    EXPECT_EQ(WaitForEnd(client), kHttpDownloadComplete);
    EXPECT_TRUE(Stored(client) == Recording());
    EXPECT_TRUE(Entries(dir).empty());
    HttpClientClose(client);
    // A null client may be closed.
    HttpClientClose(nullptr);
}

TEST_F(HttpClientDownload, MissingTemporaryFolderFailsTheOpen) {
    // The subfolder is never created, so no temporary file can be made in it.
    const std::string dir = rrtest::TempDir() + "/missing";
    TempFolderScope scope(dir);
    HttpClient* client = nullptr;
    EXPECT_EQ(HttpClientOpen(&client, Url("http", "plain/rec_basic.mp4").c_str(), 1, 0), kSdkErrFileCreate);
    // Memory downloads need no file.
    EXPECT_EQ(HttpClientOpen(&client, Url("httpm", "plain/rec_basic.mp4").c_str(), 1, 0), kSdkOk);
    HttpClientClose(client);
}

TEST_F(HttpClientDownload, TrafficLogIsPrivateAndNeverFollowsALink) {
    const std::string dir = rrtest::TempDir();
    TempFolderScope scope(dir);
    const std::string victim = rrtest::TempDir() + "/victim.txt";
    std::ofstream(victim) << "keep";
    std::filesystem::create_symlink(victim, dir + "/http_log.txt");
    // With this variable set the client writes its traffic log as http_log.txt in dir, which is
    // both TMPDIR and the folder named here.
    setenv("RR_DEBUG_LOG", (dir + "/debug.txt").c_str(), 1);
    HttpClient* client = nullptr;
    // The link standing at the log's name must not fail the open; only the log is affected.
    ASSERT_EQ(HttpClientOpen(&client, Url("http", "plain/rec_basic.mp4").c_str(), 1, 0), kSdkOk);
    HttpClientClose(client);
    EXPECT_TRUE(ReadAll(victim) == std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    // Without the planted link the log is written, readable by the user only.
    std::filesystem::remove(dir + "/http_log.txt");
    ASSERT_EQ(HttpClientOpen(&client, Url("http", "plain/rec_basic.mp4").c_str(), 1, 0), kSdkOk);
    HttpClientClose(client);
    // Cleared before the checks, so that later tests in the same process run without logging.
    unsetenv("RR_DEBUG_LOG");
    const auto perms = std::filesystem::status(dir + "/http_log.txt").permissions();
    // Compared for equality, so one extra bit for the group or for others fails the test.
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(ReadAll(dir + "/http_log.txt").empty());
}

// The announced length alone decides, at the open. The same reply over "http" opens and fails only
// when the connection closes early.
TEST_F(HttpClientDownload, MemoryDownloadAnnouncedBeyondTheBoundIsRefused) {
    // "lie" announces 10 GB.
    HttpClient* client = nullptr;
    EXPECT_EQ(HttpClientOpen(&client, Url("httpm", "lie/rec_basic.mp4").c_str(), 1, 0), kSdkErrNoMemory);
    EXPECT_EQ(client, nullptr);
}

TEST_F(HttpClientDownload, FragmentIsNotSentAndBareLineFeedsAreRead) {
    HttpClient* client = nullptr;
    ASSERT_EQ(HttpClientOpen(&client, Url("http", "echo/name#fragment").c_str(), 0, 5000), kSdkOk);
    // The buffer holds head and body together, and the body runs from body_offset to
    // response_length. The echo reply's body is the request as the server received it.
    const std::string got(reinterpret_cast<const char*>(client->response + client->body_offset),
                          client->response_length - client->body_offset);
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(got.rfind("GET /echo/name HTTP/1.1\r\n", 0), 0u);
    HttpClientClose(client);
    ASSERT_EQ(HttpClientOpen(&client, Url("http", "lfhead/rec_basic.mp4").c_str(), 1, 0), kSdkOk);
    EXPECT_EQ(WaitForEnd(client), kHttpDownloadComplete);
    EXPECT_TRUE(Stored(client) == Recording());
    HttpClientClose(client);
}

TEST(HttpClientConnect, UnansweredConnectKeepsItsTimeOutAndHearsAStop) {
    rrtest::UnansweredListener listener;
    ASSERT_NE(listener.port(), 0);
    HttpClient* client = nullptr;
    // Nothing answers the connect, so the 300 ms limit passed as the last argument ends it.
    EXPECT_EQ(HttpClientOpen(&client, listener.Url("http").c_str(), 1, 300), kSdkErrNoConnection);
    // A stop ends a wait that would last a minute.
    std::atomic<int> asked{0};
    // Counts its calls: the first three return false and the fourth returns true. Having no
    // captures, the lambda converts to the plain function pointer the client takes, and the
    // counter travels through the argument.
    auto stop = [](void* arg) { return ++*static_cast<std::atomic<int>*>(arg) > 3; };
    const uint32_t start = TickCount();
    EXPECT_EQ(HttpClientOpen(&client, listener.Url("http").c_str(), 1, 60000, stop, &asked), kSdkErrNoConnection);
    // Half of the 60 s limit, so passing shows that the stop ended the wait and not the time-out.
    EXPECT_LT(TickCount() - start, 30000u);
    EXPECT_GT(asked.load(), 3);
}

TEST_F(HttpClientDownload, LongGetAndFormPostShareTheConnection) {
    const std::string path = "echo/" + std::string(3000, 'p');
    HttpClient* client = nullptr;
    ASSERT_EQ(HttpClientOpen(&client, Url("http", path).c_str(), 0, 5000), kSdkOk);
    const std::string got(reinterpret_cast<const char*>(client->response + client->body_offset),
                          client->response_length - client->body_offset);
    // The expected text stops after the colon because the server's port follows it.
    EXPECT_EQ(got.rfind("GET /" + path + " HTTP/1.1\r\nAccept: */*\r\nHost: 127.0.0.1:", 0), 0u);
    EXPECT_NE(got.find("\r\nConnection: Keep-Alive\r\n"), std::string::npos);

    const std::string form = "user=" + std::string(1000, 'u');
    // The path is given without a leading slash, yet the request line below reads "/echo/form":
    // the client adds it.
    ASSERT_EQ(HttpSendPost(client, "echo/form", form.c_str(), form.size()), kSdkOk);
    const char* body = nullptr;
    size_t length = 0;
    ASSERT_EQ(HttpRecvResponse(client, &body, &length), kSdkOk);
    const std::string echoed(body, length);
    EXPECT_EQ(echoed.rfind("POST /echo/form HTTP/1.1\r\nHost: 127.0.0.1\r\n", 0), 0u);
    // The form is 5 + 1000 characters, so the header has to say 1005.
    EXPECT_NE(echoed.find("\r\nContent-Length: " + std::to_string(form.size()) + "\r\n"), std::string::npos);
    // The form is the last part of the request, so the tail of the echo must equal it.
    EXPECT_EQ(echoed.substr(echoed.size() - form.size()), form);
    HttpClientClose(client);
}

TEST_F(HttpClientDownload, ResponseLargerThanTheBufferIsRefused) {
    HttpClient* client = nullptr;
    // A short reply fits the buffer and leaves an open client on which the large file is then
    // requested.
    ASSERT_EQ(HttpClientOpen(&client, Url("http", "status/200").c_str(), 0, 5000), kSdkOk);
    ASSERT_EQ(HttpSendGet(client, "/plain/rec_basic.mp4", 0, nullptr), kSdkOk);
    // Both outputs start with values a failure must not leave behind, so the checks below prove
    // that they are reset to null and 0.
    const char* body = reinterpret_cast<const char*>(1);
    size_t length = 1;
    EXPECT_EQ(HttpRecvResponse(client, &body, &length), kSdkErrProtocolSyntax);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(length, 0u);
    HttpClientClose(client);
}

}  // namespace
