/*
 * Finds out whether a map server answers HTTP by sending one GET over a non-blocking socket and
 * examining the header block that comes back. CheckMapServer splits the server text, then
 * connects, sends and receives in turn. These steps share one start time and one limit, so time
 * spent in an early step is gone for the later ones. Failures inside the helpers end as 0, with no
 * error code passed on. The time limit is the only state kept between calls.
 */
#include "viewer/map/map_server_probe.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <strings.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


namespace {

constexpr const char* kProbePath = "/map/probe.txt";
constexpr uint32_t kProbeTimeLimitMs = 4000;
// Atomic so that a test may change the limit while another thread is probing; a probe loads it
// once and keeps that value to its end.
std::atomic<uint32_t> g_probe_time_limit_ms{kProbeTimeLimitMs};
constexpr size_t kMaxHeaderBytes = 16 * 1024;

// Remaining time of a deadline in ms, 0 when it has passed.
uint32_t NowMs() {
    // The steady clock is immune to changes of the system time. The cut to 32 bits makes the value
    // wrap about every 49.7 days, so use it only for differences.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Unsigned subtraction stays right across a wrap: start 0xFFFFFFF0 and now 0x10 give 32 ms used.
// The result is never negative, which matters because poll takes a negative time-out as no limit.
int Remaining(uint32_t start, uint32_t timeout_ms) {
    const uint32_t used = NowMs() - start;
    return used >= timeout_ms ? 0 : static_cast<int>(timeout_ms - used);
}

// Each pass works out the remaining time afresh, so signals that interrupt poll cannot stretch the
// deadline. With no time left poll still checks once, without blocking.
bool WaitFor(int fd, short events, uint32_t start, uint32_t timeout_ms) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, Remaining(start, timeout_ms));
        if (r > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

// Tries the resolved addresses in order and returns the first connected socket, which the caller
// must close, or -1. All addresses draw on the same time limit.
int ConnectTo(const std::string& host, const std::string& port, uint32_t start, uint32_t timeout_ms) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        int error = errno;
        // Writability only says that the connection attempt has ended; SO_ERROR then tells whether
        // it succeeded.
        if (error == EINPROGRESS && WaitFor(fd, POLLOUT, start, timeout_ms)) {
            socklen_t len = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)
                break;
        }
        // Resetting fd to -1 keeps the loop going to the next address and makes the function
        // report failure after the last one.
        close(fd);
        fd = -1;
    }
    freeaddrinfo(list);
    return fd;
}

bool SendAll(int fd, const std::string& data, uint32_t start, uint32_t timeout_ms) {
    size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, hence the running offset. MSG_NOSIGNAL turns a
        // closed peer into an error instead of a SIGPIPE that would end the program.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(fd, POLLOUT, start, timeout_ms))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reads into buffer until it holds `until` (found: true) or the peer ends, fails or
// the time runs out. Stops once the buffer has limit bytes.
bool ReceiveUntil(int fd, std::string* buffer, const char* until, size_t limit, uint32_t start,
                  uint32_t timeout_ms) {
    char chunk[2048];
    while (buffer->find(until) == std::string::npos) {
        // The limit is checked before a read, not after, so the buffer can end up larger: 16,383
        // bytes plus a full chunk gives 18,431.
        if (buffer->size() >= limit || !WaitFor(fd, POLLIN, start, timeout_ms))
            return false;
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n == 0)
            return buffer->find(until) != std::string::npos;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        buffer->append(chunk, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

// The search starts after the first line break, which skips the status line. *length is written
// only on success.
bool HttpContentLength(const std::string& headers, uint32_t* length) {
    size_t pos = headers.find("\r\n");
    while (pos != std::string::npos && pos + 2 < headers.size()) {
        const size_t line_start = pos + 2;
        const size_t line_end = headers.find("\r\n", line_start);
        const std::string line = headers.substr(line_start, line_end == std::string::npos ? std::string::npos
                                                                                           : line_end - line_start);
        const size_t colon = line.find(':');
        // The colon must be at index 14, the length of "Content-Length", so longer names with the
        // same beginning do not match. Case is ignored, as HTTP header names require.
        if (colon != std::string::npos && colon == 14 && strncasecmp(line.c_str(), "Content-Length", 14) == 0) {
            size_t i = colon + 1;
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i])))
                return false;
            uint64_t v = 0;
            for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
                v = v * 10 + static_cast<uint64_t>(line[i] - '0');
                // Checking after each digit keeps v far below the 64-bit range: 4294967295 is
                // accepted, 4294967296 is refused.
                if (v > 0xFFFFFFFFu)
                    return false;
            }
            *length = static_cast<uint32_t>(v);
            return true;
        }
        pos = line_end;
    }
    return false;
}

void SetMapProbeTimeLimitForTest(uint32_t ms) {
    g_probe_time_limit_ms.store(ms ? ms : kProbeTimeLimitMs);
}

int CheckMapServer(const std::string& server, uint32_t timeout_ms) {
    if (server.empty())
        return 0;
    if (timeout_ms == 0)
        timeout_ms = g_probe_time_limit_ms.load();
    std::string host = server;
    std::string port = "80";
    const size_t colon = server.rfind(':');
    // Only a single colon separates a port. Text with several colons, such as an IPv6 address, is
    // taken whole as the host with port 80.
    if (colon != std::string::npos && server.find(':') == colon) {
        host = server.substr(0, colon);
        port = server.substr(colon + 1);
    }
    const uint32_t start = NowMs();
    const int fd = ConnectTo(host, port, start, timeout_ms);
    if (fd < 0)
        return 0;
    const std::string request = std::string("GET ") + kProbePath + " HTTP/1.1\r\nHost: " + host +
                                "\r\nUser-Agent: tarn\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    int reachable = 0;
    std::string answer;
    // The outcome of the send itself is not examined: only an answer counts.
    SendAll(fd, request, start, timeout_ms);
    if (ReceiveUntil(fd, &answer, "\r\n\r\n", kMaxHeaderBytes, start, timeout_ms)) {
        // The received data may already run past the blank line, so the headers are cut off here
        // and body text cannot pass for a header.
        const size_t header_end = answer.find("\r\n\r\n") + 4;
        uint32_t length = 0;
        if (answer.compare(0, 5, "HTTP/") == 0 && HttpContentLength(answer.substr(0, header_end), &length)) {
            // One read of the body, up to its length, discarded.
            if (answer.size() == header_end && length > 0 && WaitFor(fd, POLLIN, start, timeout_ms)) {
                char body[4096];
                const ssize_t ignored = recv(fd, body, length < sizeof body ? length : sizeof body, 0);
                (void)ignored;
            }
            reachable = 1;
        }
    }
    close(fd);
    return reachable;
}
