// Fuzzes the URL login parser with a URL text: the login ("user:password@" before the
// host, %XX escapes decoded, '@' allowed in the password) is taken out and handed to the
// Basic login of the RTSP state. What is left must be the URL without "login@", the login
// no longer than the text it came from, and the Authorization header must carry the
// login's bytes exactly (zero bytes included). The URL as messages show it keeps all
// but the login's password: the same URL with what follows the login's first ':'
// replaced by "***".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/mem.h"
#include "engine/streaming/net/url.h"
#include "engine/streaming/rtsp/rtsp_msg.h"
#include "engine/streaming/rtsp/rtsp_request.h"
#include "engine/streaming/sdp/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    // The reader takes the URL as a zero-terminated text: bytes after a zero are not part of it.
    std::string url(reinterpret_cast<const char*>(input), size);
    url.resize(strlen(url.c_str()));
    const std::string given = url;
    char* shown_text = UrlHidePassword(given.c_str());
    if (!shown_text)
        abort();
    const std::string shown = shown_text;
    MemFree(shown_text);
    size_t length = 0;
    char* login = UrlTakeUserInfo(url.data(), &length);
    const size_t rest = strlen(url.c_str());
    if (!login) {
        if (rest != given.size() || given.compare(0, rest, url.c_str()) != 0 || length != 0 || shown != given)
            abort();  // without a login the URL stays as it was
        return 0;
    }
    // "scheme://" + login + "@" + rest of the URL.
    const size_t scheme = given.find("://") + 3;
    const size_t removed = given.size() - rest;
    if (removed == 0 || length > removed - 1 || given.compare(0, scheme, url.c_str(), scheme) != 0 ||
        given.compare(scheme + removed, std::string::npos, url.c_str() + scheme) != 0 || given[scheme + removed - 1] != '@')
        abort();
    const std::string raw_login = given.substr(scheme, removed - 1);
    const size_t colon = raw_login.find(':');
    const std::string expected = colon == std::string::npos
                                     ? given
                                     : given.substr(0, scheme + colon) + ":***" + given.substr(scheme + removed - 1);
    if (shown != expected)
        abort();
    RtspMsgConfig config{url.c_str(), nullptr, nullptr, 0, 0, 0};
    RtspMsgObject* msg = nullptr;
    if (RtspMsgCreate(&msg, &config) == kSdkOk && RtspMsgSetCredentials(msg, login, length) == kSdkOk) {
        msg->use_basic = 1;
        char request[4096];
        if (RtspWriteOptions(msg, request, sizeof(request))) {
            // The last header line (the URL itself may hold any text).
            const char* header = nullptr;
            for (const char* p = strstr(request, "\r\nAuthorization: Basic "); p; p = strstr(p + 1, "\r\nAuthorization: Basic "))
                header = p;
            if (!header)
                abort();
            header += 23;
            const size_t coded = strcspn(header, "\r");
            std::string decoded(coded / 4 * 3 + 3, '\0');
            size_t n = 0;
            Base64Decode(header, reinterpret_cast<uint8_t*>(decoded.data()), coded, &n);
            if (n != length || memcmp(decoded.data(), login, length) != 0)
                abort();
        }
    }
    RtspMsgDestroy(msg);
    MemFree(login);
    return 0;
}
