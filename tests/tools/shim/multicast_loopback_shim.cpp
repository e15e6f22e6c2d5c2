// A preload library for a multicast sender under test on the same host as its receiver
// (tests/tools/rtsp_shared_multicast_server.py runs GStreamer's RTSP server with it).
// GStreamer binds the group's ports without SO_REUSEADDR and turns multicast loopback
// off, so that no receiver on its own host could take the group's datagrams; here every
// UDP socket may share its address and every multicast send loops back.
#include <cstring>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

template <typename Function>
Function Next(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    Function function = nullptr;
    static_assert(sizeof(function) == sizeof(symbol));
    std::memcpy(&function, &symbol, sizeof(function));
    return function;
}

using BindFunction = int (*)(int, const sockaddr*, socklen_t);
using SetOptionFunction = int (*)(int, int, int, const void*, socklen_t);

}  // namespace

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
    static const SetOptionFunction next = Next<SetOptionFunction>("setsockopt");
    if ((level == SOL_SOCKET && name == SO_REUSEADDR) || (level == IPPROTO_IP && name == IP_MULTICAST_LOOP)) {
        const int on = 1;
        return next(fd, level, name, &on, sizeof(on));
    }
    return next(fd, level, name, value, length);
}

extern "C" int bind(int fd, const sockaddr* address, socklen_t length) {
    static const BindFunction next = Next<BindFunction>("bind");
    int type = 0;
    socklen_t size = sizeof(type);
    if (address && address->sa_family == AF_INET && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
        type == SOCK_DGRAM) {
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    return next(fd, address, length);
}
