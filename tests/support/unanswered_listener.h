// UnansweredListener: a listener on 127.0.0.1 whose accept queue is full, so that a
// further connect is never answered (for the tests of connects that wait and hear a
// stop). port() is 0 when it could not be set up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rrtest {

class UnansweredListener {
public:
    UnansweredListener();
    ~UnansweredListener();
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;

    // scheme + "://127.0.0.1:PORT/" + path.
    std::string Url(const std::string& scheme, const std::string& path = "plain/rec_basic.mp4") const;
    uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace rrtest
