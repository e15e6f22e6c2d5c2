/*
 * Backs the viewer tests with local HTTP servers and with recordings built and read back during
 * the test. The in-process server uses one thread that takes connections one at a time, logs each
 * request under a lock and sends the same reply. The Python server is a child process whose port
 * is learned from its own output. Long recordings come from shell commands: ffmpeg joins copies of
 * a short clip, then a script adds the data track. Records pass through text files as a time and
 * hex bytes per line.
 */
#include "tests/viewer/viewer_test_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/base/media_types.h"
#include "engine/player/reader_host.h"
#include "tests/support/test_data.h"

namespace rrtest {

namespace {

// Returns a listening descriptor the caller must close, or -1; port is written only on success.
int ListenOnLoopback(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so getsockname has to follow bind to learn which
    // one it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

// The thread starts after the socket listens, so port_ is already set and early connections wait
// in the backlog. If listening fails, port_ stays 0 and no thread runs.
LoopbackHttpServer::LoopbackHttpServer(std::string reply) : reply_(std::move(reply)) {
    listen_fd_ = ListenOnLoopback(&port_);
    if (listen_fd_ >= 0)
        thread_ = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The order matters: raise the flag, join, then close. Serve uses listen_fd_ until it returns,
    // and a number closed earlier could be reused for another descriptor.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listen_fd_ >= 0)
        close(listen_fd_);
}

// Returns a copy taken under the lock, because the server thread may be appending meanwhile.
std::vector<std::string> LoopbackHttpServer::Requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

void LoopbackHttpServer::Serve() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms limit lets an idle loop look at stop_ again.
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int client = accept(listen_fd_, nullptr, nullptr);
        if (client < 0)
            continue;
        std::string request;
        char chunk[1024];
        // Reads up to the blank line that ends the headers and does not wait for a body. Two
        // seconds of silence, a close or an error also ends the loop; what arrived by then is
        // still logged and answered.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd c{client, POLLIN, 0};
            if (poll(&c, 1, 2000) <= 0)
                break;
            const ssize_t n = recv(client, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            request.append(chunk, static_cast<size_t>(n));
        }
        {
            // Logged before the reply goes out, so a client that has its reply finds its request
            // in Requests().
            std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(request);
        }
        // MSG_NOSIGNAL turns a client that hung up into an error return; otherwise SIGPIPE could
        // end the test process.
        const ssize_t sent = send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        (void)sent;
        shutdown(client, SHUT_WR);
        close(client);
    }
}

#ifndef RR_PYTHON3
#define RR_PYTHON3 "python3"
#endif

PythonHttpServer::PythonHttpServer(const std::string& folder, uint32_t timeout_ms) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, except the copy that dup2 puts on its
    // standard output.
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // -u: the "Serving HTTP on ... port N" line reaches the pipe at once.
    std::string args[] = {RR_PYTHON3, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", folder};
    // The extra element stays null and ends the argument list. The pointers lead into args, which
    // must outlive the spawn call.
    char* argv[std::size(args) + 1] = {};
    for (size_t i = 0; i < std::size(args); ++i)
        argv[i] = args[i].data();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read returns 0 once the child exits, so a failed start
    // ends the wait before the deadline.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return;
    }
    pid_ = pid;
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const std::string marker = " port ";
    // Ends on a port, the deadline or the end of output. In the last two cases port_ stays 0, but
    // pid_ is kept so the destructor still collects the child.
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
        // The whole line, newline included: an unbuffered print writes the newline
        // on its own.
        const size_t at = text.find(marker);
        // For " port 40123 (" atoi starts after the marker and stops at the space, giving 40123.
        // Without the newline test, a read cut after " port 40" would give 40.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            port_ = std::atoi(text.c_str() + at + marker.size());
    }
    // The pipe stays open while the server runs: a server that writes to a closed pipe
    // fails with a broken pipe and ends.
    output_ = out[0];
}

PythonHttpServer::~PythonHttpServer() {
    if (output_ >= 0)
        close(output_);
    // The guard matters because kill with -1 would signal every process the user may signal.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // Up to 100 checks, 20 ms apart; waitpid returns 0 while the child still runs and its pid once
    // collected.
    for (int waited = 0; waited < 2000; waited += 20) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

int ClosedLoopbackPort() {
    int port = 0;
    const int fd = ListenOnLoopback(&port);
    if (fd >= 0)
        close(fd);
    return port;
}

namespace {

bool RunQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool JoinCopies(const std::string& piece, int copies, const std::string& list, const std::string& out) {
    {
        // The inner scope closes the list, flushing it to disk before ffmpeg reads it.
        std::ofstream text(list);
        for (int i = 0; i < copies; i++)
            text << "file '" << piece << "'\n";
    }
    // -safe 0 allows absolute paths in the list. The maps keep the first video stream and the
    // sound, so the clip's own data track is left out.
    return RunQuiet("ffmpeg -nostdin -v error -y -f concat -safe 0 -i '" + list +
                    "' -map 0:v:0 -map 0:a -c copy '" + out + "'");
}

// The minutes of pictures and sound with the data track the generator's addtrack
// options describe.
std::string MakeRecordingWithTrack(const std::string& dir, int minutes, const std::string& track_options) {
    // A minute of 3 s pieces, then the minutes: no list grows long.
    const std::string minute = dir + "/minute.mp4";
    const std::string joined = dir + "/joined.mp4";
    const std::string out = dir + "/long_" + std::to_string(minutes) + ".mp4";
    // Made absolute because ffmpeg resolves relative list entries against the list's folder, not
    // the working directory.
    const std::string clip = std::filesystem::absolute(DataPath("mp4/rec_basic.mp4")).string();
    // Twenty 3 s pieces make 60 s; ten minutes then needs lists of 20 and 10 lines instead of one
    // of 200.
    if (!JoinCopies(clip, 20, dir + "/pieces.txt", minute) ||
        !JoinCopies(minute, minutes, dir + "/minutes.txt", joined))
        return "";
    const std::string cardgen = std::filesystem::absolute(DataDir() + "/../../tools/cardgen/cardgen.py").string();
    // track_options is left unquoted so the shell splits it into separate arguments; callers quote
    // the path inside it.
    const bool made = RunQuiet("python3 '" + cardgen + "' addtrack '" + joined + "' '" + out + "' " + track_options);
    std::remove(minute.c_str());
    std::remove(joined.c_str());
    return made ? out : "";
}

}  // namespace

std::string MakeLongRecording(const std::string& dir, int minutes, int gps_rate, int accel_rate,
                              const std::string& records_path) {
    return MakeRecordingWithTrack(dir, minutes,
                                  "--gps-rate " + std::to_string(gps_rate) + " --accel-rate " +
                                      std::to_string(accel_rate) + " --records '" + records_path + "'");
}

std::string MakeRecordingWithRecords(const std::string& dir, int minutes, const std::vector<RkDataSample>& records) {
    const std::string list = dir + "/records_in.txt";
    {
        std::ofstream text(list);
        for (const RkDataSample& r : records) {
            text << r.time_ms << ' ';
            for (const uint8_t b : r.bytes) {
                static const char kHex[] = "0123456789abcdef";
                // High half first: byte 0x3f is written as "3f", the order ReadRecordsList
                // expects.
                text << kHex[b >> 4] << kHex[b & 15];
            }
            text << '\n';
        }
    }
    return MakeRecordingWithTrack(dir, minutes, "--records-in '" + list + "'");
}

std::vector<RkDataSample> ReadRecordsList(const std::string& path) {
    std::vector<RkDataSample> records;
    std::ifstream in(path);
    uint32_t time = 0;
    std::string hex;
    // Stops at the first pair that does not parse; a file that cannot be opened gives an empty
    // list.
    while (in >> time >> hex) {
        RkDataSample r;
        r.time_ms = time;
        // "3fa0" gives 0x3f, then 0xa0; a lone last digit is dropped.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            r.bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<RkDataSample> ReadDataTrackSamples(const std::string& path, size_t limit) {
    std::vector<RkDataSample> samples;
    // Each byte becomes one UTF-16 unit, so the path must be ASCII.
    const std::u16string wide(path.begin(), path.end());
    ReaderOpenParams params{};
    params.path = wide.c_str();
    Reader* reader = nullptr;
    if (SdkFailed(ReaderOpen(&reader, &params)))
        return samples;
    MediaInfo info{};
    if (!SdkFailed(ReaderGetInfo(reader, &info))) {
        std::vector<uint8_t> buffer(64 * 1024);
        // Stops at limit or at the first failed read, keeping the samples gathered so far.
        while (samples.size() < limit) {
            SampleRequest request{};
            request.buffer = buffer.data();
            request.capacity = static_cast<uint32_t>(buffer.size());
            request.kind = kTrackText;
            if (SdkFailed(ReaderRead(reader, &request)))
                break;
            RkDataSample s;
            s.time_ms = request.time;
            // Copied out because the next read reuses the buffer.
            s.bytes.assign(buffer.data(), buffer.data() + request.length);
            samples.push_back(std::move(s));
        }
    }
    ReaderClose(reader);
    return samples;
}

}  // namespace rrtest
