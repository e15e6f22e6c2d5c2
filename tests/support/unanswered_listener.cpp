/*
 * Fills the queue of a loopback TCP listener with connects and never accepts one, so that a later
 * connect to the same port stays pending; the sockets stay open until the destructor.
 */
#include "tests/support/unanswered_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/base/sdk_os.h"

namespace rrtest {

UnansweredListener::UnansweredListener() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in address lets the kernel choose a free port, which getsockname writes back; a
    // failure returns before port_ is set.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    // The queue holds one connection beyond the backlog; a few more fill it for sure.
    for (int i = 0; i < 4; i++) {
        // Non-blocking, because a connect that meets the full queue would hold up the constructor.
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers_.push_back(filler);
    }
    ThreadSleep(200);
}

UnansweredListener::~UnansweredListener() {
    for (int fd : fillers_)
        close(fd);
    close(listener_);
}

std::string UnansweredListener::Url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

}  // namespace rrtest
