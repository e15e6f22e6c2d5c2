#include "tests/support/script_peer.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/test_data.h"

extern char** environ;

namespace rrtest {

ScriptPeer::ScriptPeer(const std::string& script, const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0)
        return;
    const std::string path = DataDir() + "/../tools/" + script;
    std::vector<const char*> argv = {"/usr/bin/python3", path.c_str()};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, const_cast<char* const*>(argv.data()), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The peer prints its port once it listens; Python may take many seconds to start on
    // a loaded machine.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
        char buffer[64];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    if (line.rfind("PORT ", 0) == 0)
        port_ = static_cast<uint16_t>(std::atoi(line.c_str() + 5));
}

ScriptPeer::~ScriptPeer() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string ScriptPeer::Url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

bool GstRtspServerAvailable() {
    return system("/usr/bin/python3 -c \"import gi; gi.require_version('GstRtspServer', '1.0'); "
                  "from gi.repository import GstRtspServer\" >/dev/null 2>&1") == 0;
}

bool MulticastLoopsBack() {
    // The probe of the multicast test peer, at a port of its own.
    const std::string command = "/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" + DataDir() +
                                "/../tools'); from rtsp_transport_peers import multicast_loops; "
                                "sys.exit(0 if multicast_loops('239.255.77.77', " +
                                std::to_string(40000 + getpid() % 20000) + ") else 1)\" >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

}  // namespace rrtest
