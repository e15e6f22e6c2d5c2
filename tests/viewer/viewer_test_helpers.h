// Helpers of the viewer's window tests: a loopback HTTP server that answers the map
// probe with a canned reply and keeps the requests it saw, Python's http.server serving a
// folder as a real map server, and the data-track samples
// of a recording read through the engine's reader host.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "viewer/model/data_track_records.h"

namespace rrtest {

class LoopbackHttpServer {
public:
    // Listens on 127.0.0.1 at a free port and answers every connection with reply.
    explicit LoopbackHttpServer(std::string reply);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int Port() const { return port_; }
    // "127.0.0.1:port", the form the viewer's map-server setting takes.
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> Requests();

private:
    void Serve();

    std::string reply_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
int ClosedLoopbackPort();

// Python's http.server serving a folder on 127.0.0.1 at a port the system chooses. The
// constructor starts it and waits (at most timeout_ms) until it listens; the destructor
// ends it (terminate, then kill after two seconds) and collects the process. A loaded
// machine may take many seconds to start Python: the bound is generous.
class PythonHttpServer {
public:
    explicit PythonHttpServer(const std::string& folder, uint32_t timeout_ms = 60000);
    ~PythonHttpServer();
    PythonHttpServer(const PythonHttpServer&) = delete;
    PythonHttpServer& operator=(const PythonHttpServer&) = delete;

    // False when the server did not come up (no Python, or no port within the time).
    bool Listening() const { return port_ > 0; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int pid_ = -1;
    int port_ = 0;
    int output_ = -1;  // read end of the server's standard output
};

// A recording of `minutes` minutes made from tests/data/mp4/rec_basic.mp4 (3 s of
// pictures and sound, joined by FFmpeg's stream copy) with a data track that the
// recording generator writes for its whole length, gps_rate GPS sentences and
// accel_rate acceleration records a second; the records (as "time_ms hex" lines) go to
// records_path. The recording's path in dir, or "" when ffmpeg or python3 failed.
std::string MakeLongRecording(const std::string& dir, int minutes, int gps_rate, int accel_rate,
                              const std::string& records_path);
// The records of such a list, in order.
std::vector<RkDataSample> ReadRecordsList(const std::string& path);
// The same recording with a data track that holds exactly these records (damaged ones
// included), in order; "" when ffmpeg or python3 failed.
std::string MakeRecordingWithRecords(const std::string& dir, int minutes, const std::vector<RkDataSample>& records);

// Every data-track sample of a recording, in order; empty when it cannot be read.
std::vector<RkDataSample> ReadDataTrackSamples(const std::string& path, size_t limit = 1024);

}  // namespace rrtest
