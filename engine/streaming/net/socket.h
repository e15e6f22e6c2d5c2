// The streaming client's sockets: IPv4 TCP and UDP over platform/net, each failure
// turned into an SdkStatus code.
//
// Contract: a socket is a descriptor; kSdkNoSocket (-1) is "no socket". Codes:
// 0x80000040 a socket cannot be made, set up, bound or waited on; 0x80000042 a send
// failed; 0x80000043 a receive failed or the peer closed the connection; 0x80000044
// a wait ran out of time; 0x80000046 a connect failed (also for a host that does not
// resolve). Hosts are dotted quads or names; a text that is not exactly a dotted quad
// is resolved as a name, so a name that begins with a digit still works.
// Threads: the functions keep no state; one socket may be used by one thread for
// receiving while another sends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_status.h"

using SdkSocket = int;
inline constexpr SdkSocket kSdkNoSocket = -1;

inline constexpr uint32_t kSocketReceiveBufferBytes = 0x40000;
inline constexpr size_t kSocketSelectMax = 64;

// Nothing to start on this system: 0. Kept so that every user pairs its start and stop.
SdkStatus NetStartup();
void NetCleanup();

// A stream (TCP) or, with udp, a datagram socket with a 262,144-byte receive buffer.
// On failure *out is kSdkNoSocket.
SdkStatus SocketOpen(SdkSocket* out, int udp);
// Asked while a connect waits; true gives the connect up (0x80000046).
using SocketStopTest = bool (*)(void* arg);

// A connected stream socket (listen 0) or one bound to host:port and listening
// (listen 1). time_out_ms 0 connects without a limit.
SdkStatus SocketOpenConnect(SdkSocket* out, const char* host, uint16_t port, int listen, uint32_t time_out_ms,
                            SocketStopTest stop = nullptr, void* stop_arg = nullptr);
// Connects within time_out_ms (0: no limit); the socket is blocking afterwards. With a
// time-out, stop (when given) is asked every 100 ms of the wait.
SdkStatus SocketConnect(SdkSocket socket, const char* host, uint16_t port, uint32_t time_out_ms,
                        SocketStopTest stop = nullptr, void* stop_arg = nullptr);
// Binds to host (null: any local address) and port; listens with a backlog of 10 when
// asked. 1 on success, 0 on failure.
int SocketBind(SdkSocket socket, const char* host, uint16_t port, int listen);
// The socket's local port, or 0.
uint16_t SocketGetSockAddr(SdkSocket socket);
// Joins the group on the interface (a strict dotted quad, or null for any), sets
// SO_REUSEADDR and binds to the group and port. 1 on success, 0 on failure.
int SocketMulticastJoin(SdkSocket socket, const char* group, const char* interface_host, uint16_t port);
// A datagram socket: joined to group for multicast; else bound to *port on local_host,
// moving up in steps of 2 for up to 200 attempts (port 0: the system chooses). *port
// is the port bound.
SdkStatus SocketOpenBind(SdkSocket* out, const char* group, const char* local_host, uint16_t* port, int multicast);

// Sends all n bytes (continuing after partial sends): n, or 0x80000042.
int64_t SocketSend(SdkSocket socket, const void* data, size_t n);
int64_t SocketSendTo(SdkSocket socket, const void* data, size_t n, const char* host, uint16_t port);
// Bytes received; 0x80000043 on failure or when the peer closed.
int64_t SocketRecv(SdkSocket socket, void* buffer, size_t n);
// One datagram and its sender's address (host byte order) and port when asked for; 0 for
// an empty datagram, 0x80000043 on failure.
int64_t SocketRecvFrom(SdkSocket socket, void* buffer, size_t n, uint32_t* address, uint16_t* port);
// Positive when the socket is readable (or has failed, so that the next receive says
// so), 0x80000044 after ms, 0x80000040 when the wait fails.
SdkStatus SocketWaitRecv(SdkSocket socket, uint32_t ms);
// The same for readable or writable.
SdkStatus SocketWaitRecvSend(SdkSocket socket, uint32_t ms);

// A set of sockets for SocketSelect; after the wait only the ready ones are left.
struct SocketSet {
    uint32_t count;
    SdkSocket sockets[kSocketSelectMax];
};
// Waits 100 ms for any socket of the sets (each may be null): the number of ready
// sockets, 0x80000044 when none became ready, 0x80000040 on failure.
SdkStatus SocketSelect(SocketSet* read_set, SocketSet* write_set, SocketSet* error_set);
// Closes a socket; kSdkNoSocket is ignored.
void SocketClose(SdkSocket socket);

// The address of a text of exactly four decimal numbers separated by '.', each kept
// modulo 256, with neither a digit nor a letter after the fourth, in network byte
// order; 0 for null, 0xFFFFFFFF when the text is not such a quad.
uint32_t SocketParseIpv4(const char* text);
// The first IPv4 address of a name (network byte order), or 0xFFFFFFFF.
uint32_t SocketGetHostByName(const char* name);
// The address of a host (dotted quad or name); false when it has none.
bool SocketResolveHost(const char* host, uint32_t* address);
