// ScriptPeer: a network peer for tests, a Python script of tests/tools run with
// /usr/bin/python3 that listens on 127.0.0.1 and prints "PORT <n>" as its first line.
// The constructor waits up to 20 s for that line; the destructor kills the script.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace rrtest {

class ScriptPeer {
public:
    ScriptPeer(const std::string& script, const std::vector<std::string>& args);
    ~ScriptPeer();
    ScriptPeer(const ScriptPeer&) = delete;
    ScriptPeer& operator=(const ScriptPeer&) = delete;

    // False when the script did not print its port in time.
    bool started() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    // scheme + "://127.0.0.1:PORT/" + path.
    std::string Url(const std::string& scheme, const std::string& path) const;

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// True when GStreamer's RTSP server (for tests/tools/rtsp_test_server.py) can be loaded
// through /usr/bin/python3.
bool GstRtspServerAvailable();

// True when a datagram sent with TTL 0 to a multicast group comes back to a member of
// the group on this host (a route for the group and an interface that loops it back).
bool MulticastLoopsBack();

}  // namespace rrtest
