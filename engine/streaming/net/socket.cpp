#include "engine/streaming/net/socket.h"

#include <arpa/inet.h>

#include "engine/base/sdk_os.h"
#include "platform/net/net_socket.h"

namespace {

constexpr int kListenBacklog = 10;
constexpr int kBindAttempts = 200;
constexpr uint32_t kSelectMs = 100;
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Strict dotted quad: false when the text is not one.
bool ParseQuad(const char* text, uint32_t* address) {
    if (!text || !IsDigit(*text))
        return false;
    uint8_t parts[4];
    const char* p = text;
    for (int i = 0; i < 4; i++) {
        if (!IsDigit(*p))
            return false;
        uint32_t value = 0;
        while (IsDigit(*p))
            value = (value * 10 + static_cast<uint32_t>(*p++ - '0')) & 0xFFu;
        parts[i] = static_cast<uint8_t>(value);
        if (i < 3 && *p++ != '.')
            return false;
    }
    if (IsDigit(*p) || IsLetter(*p))
        return false;
    *address = static_cast<uint32_t>(parts[0]) | static_cast<uint32_t>(parts[1]) << 8 |
               static_cast<uint32_t>(parts[2]) << 16 | static_cast<uint32_t>(parts[3]) << 24;
    return true;
}

SdkStatus WaitFor(SdkSocket socket, uint32_t want, uint32_t ms) {
    net::PollEntry entry{socket, want, 0};
    const int result = net::SocketPoll(&entry, 1, ms);
    if (result < 0)
        return kSdkErrSocketCreate;
    return result == 0 ? kSdkErrTimeout : result;
}

// Waits up to ms for a pending connect to finish (the socket writable), in slices of
// kSelectMs so that stop is heard; kSdkErrTimeout when the time ran out or stop said so.
SdkStatus WaitConnected(SdkSocket socket, uint32_t ms, SocketStopTest stop, void* stop_arg) {
    const uint32_t start = TickCount();
    for (;;) {
        const uint32_t waited = TickCount() - start;
        if (waited >= ms || (stop && stop(stop_arg)))
            return kSdkErrTimeout;
        const uint32_t left = ms - waited;
        const SdkStatus status = WaitFor(socket, net::kWaitWritable, left < kSelectMs ? left : kSelectMs);
        if (status != kSdkErrTimeout)
            return status;
    }
}

void AddToPoll(net::PollEntry* entries, size_t* count, const SocketSet* set, uint32_t want) {
    if (!set)
        return;
    for (uint32_t i = 0; i < set->count && i < kSocketSelectMax && *count < 3 * kSocketSelectMax; i++)
        entries[(*count)++] = {set->sockets[i], want, 0};
}

// Keeps the ready sockets of a set; entries run in the order AddToPoll put them.
void KeepReady(SocketSet* set, const net::PollEntry* entries, size_t* next) {
    if (!set)
        return;
    uint32_t kept = 0;
    const uint32_t count = set->count < kSocketSelectMax ? set->count : kSocketSelectMax;
    for (uint32_t i = 0; i < count; i++) {
        const net::PollEntry& e = entries[(*next)++];
        if (e.ready)
            set->sockets[kept++] = e.fd;
    }
    set->count = kept;
}

}  // namespace

SdkStatus NetStartup() {
    return kSdkOk;
}

void NetCleanup() {}

SdkStatus SocketOpen(SdkSocket* out, int udp) {
    *out = kSdkNoSocket;
    const int fd = net::SocketCreate(udp ? net::SocketKind::kDatagram : net::SocketKind::kStream);
    if (fd == net::kNoSocket)
        return kSdkErrSocketCreate;
    if (!net::SocketSetOption(fd, net::SocketOption::kReceiveBuffer, static_cast<int>(kSocketReceiveBufferBytes))) {
        DebugPrint("SocketOpen: SO_RCVBUF failed (%d)", net::LastError());
        net::SocketClose(fd);
        return kSdkErrSocketCreate;
    }
    *out = fd;
    return kSdkOk;
}

SdkStatus SocketOpenConnect(SdkSocket* out, const char* host, uint16_t port, int listen, uint32_t time_out_ms,
                            SocketStopTest stop, void* stop_arg) {
    SdkSocket socket;
    SdkStatus status = SocketOpen(&socket, 0);
    if (SdkFailed(status)) {
        *out = kSdkNoSocket;
        return status;
    }
    if (!listen)
        status = SocketConnect(socket, host, port, time_out_ms, stop, stop_arg);
    else if (!SocketBind(socket, host, port, 1))
        status = kSdkErrSocketCreate;
    if (SdkFailed(status)) {
        SocketClose(socket);
        socket = kSdkNoSocket;
    }
    *out = socket;
    return status;
}

SdkStatus SocketConnect(SdkSocket socket, const char* host, uint16_t port, uint32_t time_out_ms, SocketStopTest stop,
                        void* stop_arg) {
    uint32_t address;
    if (!SocketResolveHost(host, &address))
        return kSdkErrNoConnection;
    if (time_out_ms == 0)
        return net::SocketConnect(socket, address, port) == net::ConnectResult::kConnected ? kSdkOk
                                                                                          : kSdkErrNoConnection;
    if (!net::SocketSetNonBlocking(socket, true))
        return kSdkErrSocketCreate;
    SdkStatus status = kSdkOk;
    switch (net::SocketConnect(socket, address, port)) {
    case net::ConnectResult::kConnected: break;
    case net::ConnectResult::kFailed: status = kSdkErrNoConnection; break;
    case net::ConnectResult::kInProgress:
        // The connect has finished, one way or the other, once the socket is writable;
        // its pending error says which.
        if (SdkFailed(WaitConnected(socket, time_out_ms, stop, stop_arg)) || net::SocketPendingError(socket) != 0)
            status = kSdkErrNoConnection;
        break;
    }
    if (!net::SocketSetNonBlocking(socket, false))
        return kSdkErrSocketCreate;
    return status;
}

int SocketBind(SdkSocket socket, const char* host, uint16_t port, int listen) {
    uint32_t address = htonl(INADDR_ANY);
    if (host && !SocketResolveHost(host, &address))
        return 0;
    if (!net::SocketBind(socket, address, port))
        return 0;
    return !listen || net::SocketListen(socket, kListenBacklog) ? 1 : 0;
}

uint16_t SocketGetSockAddr(SdkSocket socket) {
    const int port = net::SocketLocalPort(socket);
    return port > 0 ? static_cast<uint16_t>(port) : 0;
}

int SocketMulticastJoin(SdkSocket socket, const char* group, const char* interface_host, uint16_t port) {
    uint32_t group_address;
    uint32_t interface_address = htonl(INADDR_ANY);
    if (!SocketResolveHost(group, &group_address))
        return 0;
    if (interface_host && !ParseQuad(interface_host, &interface_address))
        return 0;
    if (!net::SocketJoinMulticast(socket, group_address, interface_address) ||
        !net::SocketSetOption(socket, net::SocketOption::kReuseAddress, 1))
        return 0;
    return net::SocketBind(socket, group_address, port) ? 1 : 0;
}

SdkStatus SocketOpenBind(SdkSocket* out, const char* group, const char* local_host, uint16_t* port, int multicast) {
    SdkSocket socket;
    const SdkStatus status = SocketOpen(&socket, 1);
    if (SdkFailed(status)) {
        *out = kSdkNoSocket;
        return status;
    }
    bool bound = false;
    if (multicast) {
        bound = SocketMulticastJoin(socket, group, local_host, *port) != 0;
    } else if (*port == 0) {
        bound = SocketBind(socket, nullptr, 0, 0) != 0;
        if (bound)
            *port = SocketGetSockAddr(socket);
    } else {
        uint32_t candidate = *port;
        for (int attempt = 0; attempt < kBindAttempts && candidate <= 0xFFFF && !bound; attempt++) {
            bound = SocketBind(socket, local_host, static_cast<uint16_t>(candidate), 0) != 0;
            if (!bound)
                candidate += 2;
        }
        if (bound)
            *port = static_cast<uint16_t>(candidate);
    }
    if (!bound) {
        SocketClose(socket);
        *out = kSdkNoSocket;
        return kSdkErrSocketCreate;
    }
    *out = socket;
    return kSdkOk;
}

int64_t SocketSend(SdkSocket socket, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t sent = 0;
    while (sent < n) {
        const int64_t got = net::SocketSend(socket, p + sent, n - sent);
        if (got <= 0)
            return kSdkErrSend;
        sent += static_cast<size_t>(got);
    }
    return n ? static_cast<int64_t>(n) : kSdkErrSend;
}

int64_t SocketSendTo(SdkSocket socket, const void* data, size_t n, const char* host, uint16_t port) {
    uint32_t address;
    if (!SocketResolveHost(host, &address))
        return kSdkErrSend;
    const int64_t sent = net::SocketSendTo(socket, data, n, address, port);
    return sent > 0 ? sent : kSdkErrSend;
}

int64_t SocketRecv(SdkSocket socket, void* buffer, size_t n) {
    const int64_t got = net::SocketRecv(socket, buffer, n);
    return got > 0 ? got : kSdkErrRecv;
}

int64_t SocketRecvFrom(SdkSocket socket, void* buffer, size_t n, uint32_t* address, uint16_t* port) {
    uint32_t from = 0;
    const int64_t got = net::SocketRecvFrom(socket, buffer, n, &from, port);
    if (got < 0)
        return kSdkErrRecv;  // an empty datagram is 0: a datagram socket is never closed
    if (address)
        *address = ntohl(from);
    return got;
}

SdkStatus SocketWaitRecv(SdkSocket socket, uint32_t ms) {
    return WaitFor(socket, net::kWaitReadable, ms);
}

SdkStatus SocketWaitRecvSend(SdkSocket socket, uint32_t ms) {
    return WaitFor(socket, net::kWaitReadable | net::kWaitWritable, ms);
}

SdkStatus SocketSelect(SocketSet* read_set, SocketSet* write_set, SocketSet* error_set) {
    net::PollEntry entries[3 * kSocketSelectMax];
    size_t count = 0;
    AddToPoll(entries, &count, read_set, net::kWaitReadable);
    AddToPoll(entries, &count, write_set, net::kWaitWritable);
    // An error shows as readiness of any kind, so asking for readable covers it.
    AddToPoll(entries, &count, error_set, net::kWaitReadable);
    const int result = net::SocketPoll(entries, count, kSelectMs);
    if (result < 0)
        return kSdkErrSocketCreate;
    if (result == 0)
        return kSdkErrTimeout;
    size_t next = 0;
    KeepReady(read_set, entries, &next);
    KeepReady(write_set, entries, &next);
    KeepReady(error_set, entries, &next);
    return result;
}

void SocketClose(SdkSocket socket) {
    if (socket != kSdkNoSocket)
        net::SocketClose(socket);
}

uint32_t SocketParseIpv4(const char* text) {
    if (!text)
        return 0;
    uint32_t address;
    return ParseQuad(text, &address) ? address : kNoAddress;
}

uint32_t SocketGetHostByName(const char* name) {
    uint32_t address;
    return net::ResolveIpv4(name, &address) ? address : kNoAddress;
}

bool SocketResolveHost(const char* host, uint32_t* address) {
    if (!host || !host[0])
        return false;
    if (ParseQuad(host, address))
        return true;
    return net::ResolveIpv4(host, address);
}
