// Processor time of the viewer playing a recording into its video window at 1x: the
// whole process (decoding, sound, colour conversion, scaling and painting) on a
// virtual X server, in CPU seconds per second of video; and of the viewer holding that
// recording paused, then stopped.
//
//   viewer_play_bench [--runs N] [--keep DIR]
//
// It makes two 20 s recordings with FFmpeg (libx264 Baseline with AAC sound, the
// camera's data track added by tools/cardgen), 1920x1080 at 30 pictures per second and
// 1280x720 at 15, starts Xvfb, and runs itself as the viewer (--play FILE) once per run
// and recording: the main window opens as the program opens it, the recording plays
// through the main window's playback path, and the child reports when playing started
// and ended. The parent reads the child's utime + stime from /proc/PID/stat at both
// moments, so start-up and shut-down are not counted. The median over the runs must
// stay under 0.30 (1080p30) and 0.15 (720p15) CPU seconds per second, and in the median
// run every picture of the recording must have reached the window; the program exits 1
// otherwise. The medians are the margin for a noisy machine.
//
// A long recording costs no more per second of play than a short one: the bench makes a
// 1080p30 clip of 20 s (a lighter encoding, with the data track at 10 GPS and 10
// acceleration records a second), and an hour of the same clip repeated by stream copy
// (its data track has 72,000 records), and per run measures 15 s of play of each: the
// clip from a second after its start, the hour after a seek to 40:00 (--play FILE
// SECONDS START_MS). The hour's median must stay within 10 % (and 0.01) of the clip's.
//
// Then, per run, the viewer plays the 1080p recording (--idle FILE), is paused with its
// Pause command and, 5 s later, stopped with its Stop command; the parent reads the
// processor time over 5 s of each (after half a second to settle). Paused and stopped,
// nothing is redrawn or polled in a loop: the medians must stay under 0.03 CPU seconds
// per second (3 % of a core). Sound goes the desktop's way here, through SDL2 (its
// silent dummy driver on a machine without sound), not to the virtual sink, whose pump
// wakes every 2 ms as a test device's should.
// Needs ffmpeg, python3 and Xvfb on PATH.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/os_time.h"
#include "platform/ui/ui_app.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_video_window.h"
#include "viewer/app.h"
#include "viewer/kv_player.h"
#include "viewer/main_frame.h"
#include "viewer/viewer_messages.h"
#include "viewer/text_utf.h"

#ifndef RR_SOURCE_DIR
#define RR_SOURCE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    int width;
    int height;
    int rate;
    double limit;  // CPU seconds per second of video
};

// The goals: CPU seconds per second of video.
constexpr Case kCases[] = {
    {"1080p30", 1920, 1080, 30, 0.30},
    {"720p15", 1280, 720, 15, 0.15},
};
constexpr int kSeconds = 20;

// The long recording: the clip repeated kHourCopies times. The clip and the hour are
// measured over kHourSeconds of play (the clip's from a second after its start, so that
// it ends after the stretch), the hour's from kHourStartMs.
constexpr int kHourCopies = 180;
constexpr int kHourSeconds = 15;
constexpr uint32_t kHourStartMs = 40 * 60 * 1000;

int Run(const std::vector<std::string>& args, const char* out_file = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakeRecording(const std::string& dir, const Case& c, std::string* path) {
    const std::string src = dir + "/src_" + c.name + ".mp4";
    *path = dir + "/rec_" + c.name + ".mp4";
    if (fs::exists(*path))
        return true;
    char video[160];
    std::snprintf(video, sizeof video, "testsrc2=size=%dx%d:rate=%d", c.width, c.height, c.rate);
    const std::vector<std::string> ffmpeg = {
        "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", video, "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=44100", "-t", std::to_string(kSeconds), "-c:v", "libx264", "-profile:v",
        "baseline", "-preset", "veryfast", "-crf", "23", "-g", std::to_string(c.rate), "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-b:a", "64k", "-ac", "1", "-movflags", "+faststart", src};
    if (Run(ffmpeg) != 0)
        return false;
    return Run({"python3", std::string(RR_SOURCE_DIR) + "/tools/cardgen/cardgen.py", "addtrack", src, *path}) == 0;
}

// The long case's clip (the data track at 10 + 10 records a second) and the hour made of
// it by stream copy (FFmpeg's concat demuxer), its data track added afterwards.
bool MakeHourRecordings(const std::string& dir, std::string* clip, std::string* hour) {
    const std::string src = dir + "/src_hour_clip.mp4";
    *clip = dir + "/rec_hour_clip.mp4";
    *hour = dir + "/rec_hour.mp4";
    if (fs::exists(*clip) && fs::exists(*hour))
        return true;
    const std::string cardgen = std::string(RR_SOURCE_DIR) + "/tools/cardgen/cardgen.py";
    const std::vector<std::string> ffmpeg = {
        "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f",
        "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", std::to_string(kSeconds), "-c:v", "libx264",
        "-profile:v", "baseline", "-preset", "veryfast", "-crf", "35", "-g", "30", "-pix_fmt", "yuv420p", "-c:a",
        "aac", "-b:a", "64k", "-ac", "1", src};
    if (Run(ffmpeg) != 0)
        return false;
    if (Run({"python3", cardgen, "addtrack", src, *clip, "--gps-rate", "10", "--accel-rate", "10"}) != 0)
        return false;
    const std::string list = dir + "/hour_list.txt";
    {
        std::ofstream out(list);
        for (int i = 0; i < kHourCopies; i++)
            out << "file '" << src << "'\n";
    }
    const std::string joined = dir + "/src_hour.mp4";
    const bool ok = Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list, "-c",
                         "copy", joined}) == 0 &&
                    Run({"python3", cardgen, "addtrack", joined, *hour, "--gps-rate", "10", "--accel-rate", "10"}) == 0;
    fs::remove(joined);
    return ok;
}

// Starts Xvfb on a free display number; its pid, or -1.
pid_t StartXvfb(std::string* display) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                          nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return -1;
    }
    std::string number;
    char ch = 0;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n')
        number += ch;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    *display = ":" + number;
    return pid;
}

// utime + stime of a process in seconds.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close_paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Measure {
    bool ok = false;
    double cpu_per_second = 0;
    double seconds = 0;
    long presented = 0;
    long painted = 0;
};

// Runs this program as the viewer (mode --play or --idle, one file) on the display. The
// child reports each measured stretch with a line "start NAME" at its beginning and
// "end NAME presented=P painted=Q" at its end; the parent reads the child's processor
// time at both lines. The measures by name, in the order they ended; empty when the
// child could not run or failed.
std::vector<std::pair<std::string, Measure>> RunViewer(const char* self, const std::string& display,
                                                       const std::string& work, const char* mode,
                                                       const std::string& file,
                                                       const std::vector<std::string>& more = {}) {
    std::vector<std::pair<std::string, Measure>> measures;
    fs::remove_all(work);
    fs::create_directories(work + "/profile");
    int fds[2];
    if (pipe(fds) != 0)
        return measures;
    const bool idle = std::strcmp(mode, "--idle") == 0;
    std::vector<std::string> env_text;
    for (char** e = environ; *e; e++) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            entry.rfind("RR_AUDIO=", 0) != 0 && entry.rfind("SDL_AUDIODRIVER=", 0) != 0)
            env_text.push_back(entry);
    }
    env_text.push_back("DISPLAY=" + display);
    env_text.push_back("QT_QPA_PLATFORM=xcb");
    env_text.push_back("RR_PROFILE_DIR=" + work + "/profile");
    env_text.push_back("RR_CARD_ROOTS=" + work + "/nocard");
    env_text.push_back("RR_DEMO_CARD=");
    env_text.push_back("RR_MAP_SERVER=127.0.0.1:9");
    if (idle) {
        env_text.push_back("RR_AUDIO=sdl");
        env_text.push_back("SDL_AUDIODRIVER=dummy");
    } else {
        env_text.push_back("RR_AUDIO=virtual");
    }
    std::vector<char*> envp;
    for (std::string& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (work + "/stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<const char*> argv = {self, mode, file.c_str()};
    for (const std::string& a : more)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, self, &actions, nullptr, const_cast<char* const*>(argv.data()), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return measures;
    }
    FILE* lines = fdopen(fds[0], "r");
    char line[256];
    char name[64];
    std::string started;
    double cpu_start = -1;
    auto wall_start = std::chrono::steady_clock::now();
    while (lines && std::fgets(line, sizeof line, lines)) {
        if (std::sscanf(line, "start %63s", name) == 1) {
            started = name;
            cpu_start = ProcessCpuSeconds(pid);
            wall_start = std::chrono::steady_clock::now();
        } else if (std::sscanf(line, "end %63s", name) == 1 && started == name && cpu_start >= 0) {
            const double cpu_end = ProcessCpuSeconds(pid);
            Measure m;
            m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
            std::sscanf(line, "end %*s presented=%ld painted=%ld", &m.presented, &m.painted);
            m.cpu_per_second = (cpu_end - cpu_start) / m.seconds;
            m.ok = m.seconds > 0;
            measures.emplace_back(name, m);
            started.clear();
        }
    }
    if (lines)
        std::fclose(lines);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        measures.clear();
    return measures;
}

// The child's report of one measured stretch over the video window's counters.
class Stretch {
public:
    Stretch(const char* name, ui::VideoWindow* video)
        : name_(name), video_(video), presented_(video->FramesPresented()), painted_(video->FramesPainted()) {
        std::printf("start %s\n", name_);
        std::fflush(stdout);
    }
    ~Stretch() {
        std::printf("end %s presented=%ld painted=%ld\n", name_,
                    static_cast<long>(video_->FramesPresented() - presented_),
                    static_cast<long>(video_->FramesPainted() - painted_));
        std::fflush(stdout);
    }

private:
    const char* name_;
    ui::VideoWindow* video_;
    uint64_t presented_;
    uint64_t painted_;
};

// The child: the viewer's application object on the X server, playing one file; with
// idle set, paused and then stopped while it plays. With seconds, only that much play is
// measured, from start_ms (sought once playing began).
int PlayInViewer(int argc, char** argv, const char* file, bool idle, int seconds, uint32_t start_ms) {
    ui::PlatformStart(&argc, argv);
    CRiRuvuziApp app;
    if (!app.InitInstance())
        return 2;
    CRkMainFrame* frame = app.MainFrame();
    ui::PumpMessagesFor(500);
    if (!frame->OpenAndPlay(Utf8ToUtf16(file)))
        return 3;
    // Playing once the bridge says so; ended once it leaves that state.
    const uint32_t start = os::TickMs();
    while (frame->BridgeState() != 1) {
        if (os::TickMs() - start > 20000)
            return 4;
        ui::PumpMessagesFor(1);
    }
    ui::VideoWindow* video = frame->VideoArea();
    if (idle) {
        ui::PumpMessagesFor(2000);
        frame->OnPause();
        ui::PumpMessagesFor(500);
        {
            Stretch paused("paused", video);
            ui::PumpMessagesFor(5000);
        }
        frame->OnStop();
        ui::PumpMessagesFor(500);
        {
            Stretch stopped("stopped", video);
            ui::PumpMessagesFor(5000);
        }
    } else if (seconds > 0) {
        if (start_ms > 0) {
            ui::PumpMessagesFor(200);
            Viewer().player->Seek(static_cast<int32_t>(start_ms));
            const uint32_t seek = os::TickMs();
            while (frame->BridgeState() != 1 || GetPlayTimePosition() < start_ms) {
                if (os::TickMs() - seek > 20000)
                    return 6;
                ui::PumpMessagesFor(5);
            }
        }
        ui::PumpMessagesFor(1000);
        {
            Stretch playing("playing", video);
            ui::PumpMessagesFor(static_cast<uint32_t>(seconds) * 1000u);
        }
        if (frame->BridgeState() != 1)
            return 7;
        frame->OnStop();
    } else {
        Stretch playing("playing", video);
        while (frame->BridgeState() == 1) {
            if (os::TickMs() - start > (kSeconds + 60) * 1000u)
                return 5;
            ui::PumpMessagesFor(20);
        }
    }
    app.ExitInstance();
    return 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::strcmp(argv[1], "--play") == 0 || std::strcmp(argv[1], "--idle") == 0))
        return PlayInViewer(argc, argv, argv[2], std::strcmp(argv[1], "--idle") == 0, 0, 0);
    if (argc == 5 && std::strcmp(argv[1], "--play") == 0)
        return PlayInViewer(argc, argv, argv[2], false, std::atoi(argv[3]),
                            static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
    int runs = 3;
    std::string keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = argv[i + 1];
    }
    const std::string dir = keep.empty() ? (fs::temp_directory_path() / ("viewer_play_bench." + std::to_string(getpid()))).string() : keep;
    fs::create_directories(dir);
    std::string display;
    const pid_t xvfb = StartXvfb(&display);
    if (xvfb < 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    bool pass = true;
    std::string idle_file;
    for (const Case& c : kCases) {
        std::string file;
        if (!MakeRecording(dir, c, &file)) {
            std::fprintf(stderr, "%s: making the recording failed (ffmpeg and python3 needed)\n", c.name);
            pass = false;
            continue;
        }
        if (idle_file.empty())
            idle_file = file;
        std::vector<double> values;
        std::vector<long> shown;
        const long expected = static_cast<long>(kSeconds) * c.rate;
        for (int r = 0; r < runs; r++) {
            const auto measures = RunViewer(self.c_str(), display, dir + "/run", "--play", file);
            if (measures.size() != 1) {
                std::fprintf(stderr, "%s: run %d failed (see %s/run/stderr.txt)\n", c.name, r + 1, dir.c_str());
                pass = false;
                break;
            }
            const Measure& m = measures[0].second;
            std::printf("%s run %d: %.3f CPU s per s over %.1f s, %ld of %ld pictures presented, %ld painted\n",
                        c.name, r + 1, m.cpu_per_second, m.seconds, m.presented, expected, m.painted);
            std::fflush(stdout);
            values.push_back(m.cpu_per_second);
            shown.push_back(m.presented);
        }
        if (values.size() < static_cast<size_t>(runs))
            continue;
        std::sort(shown.begin(), shown.end());
        const double median = Median(values);
        // The first picture may be presented before playing is reported.
        const bool all_shown = shown[shown.size() / 2] >= expected - 1;
        const bool ok = median <= c.limit && all_shown;
        std::printf("%s: median %.3f CPU s per s of video (limit %.2f), median %ld of %ld pictures presented: %s\n",
                    c.name, median, c.limit, shown[shown.size() / 2], expected, ok ? "ok" : "FAIL");
        pass = pass && ok;
    }
    // The clip and an hour of it.
    std::string clip, hour;
    if (!MakeHourRecordings(dir, &clip, &hour)) {
        std::fprintf(stderr, "hour: making the recordings failed (ffmpeg and python3 needed)\n");
        pass = false;
    } else {
        const std::string stretch = std::to_string(kHourSeconds);
        std::vector<double> clip_values, hour_values;
        std::vector<long> hour_shown;
        for (int r = 0; r < runs; r++) {
            const auto clip_measures = RunViewer(self.c_str(), display, dir + "/run", "--play", clip, {stretch, "0"});
            const auto hour_measures = RunViewer(self.c_str(), display, dir + "/run", "--play", hour,
                                                 {stretch, std::to_string(kHourStartMs)});
            if (clip_measures.size() != 1 || hour_measures.size() != 1) {
                std::fprintf(stderr, "hour: run %d failed (see %s/run/stderr.txt)\n", r + 1, dir.c_str());
                pass = false;
                break;
            }
            const Measure& c = clip_measures[0].second;
            const Measure& h = hour_measures[0].second;
            std::printf("hour run %d: the 20 s clip %.3f CPU s per s, the hour at 40:00 %.3f CPU s per s over %.1f s, "
                        "%ld of %d pictures presented\n",
                        r + 1, c.cpu_per_second, h.cpu_per_second, h.seconds, h.presented, kHourSeconds * 30);
            std::fflush(stdout);
            clip_values.push_back(c.cpu_per_second);
            hour_values.push_back(h.cpu_per_second);
            hour_shown.push_back(h.presented);
        }
        if (hour_values.size() == static_cast<size_t>(runs)) {
            std::sort(hour_shown.begin(), hour_shown.end());
            const double clip_median = Median(clip_values);
            const double hour_median = Median(hour_values);
            const double limit = std::max(clip_median * 1.10, clip_median + 0.01);
            // Pictures presented over the measured stretch, give or take the one at each end.
            const bool all_shown = hour_shown[hour_shown.size() / 2] >= kHourSeconds * 30 - 2;
            const bool ok = hour_median <= limit && all_shown;
            std::printf("hour: median %.3f CPU s per s at 40:00 of an hour, %.3f for its 20 s clip (limit %.3f), "
                        "median %ld of %d pictures presented: %s\n",
                        hour_median, clip_median, limit, hour_shown[hour_shown.size() / 2], kHourSeconds * 30,
                        ok ? "ok" : "FAIL");
            pass = pass && ok;
        }
    }
    // Paused and stopped.
    constexpr double kIdleLimit = 0.03;
    std::vector<double> paused, stopped;
    for (int r = 0; r < runs && !idle_file.empty(); r++) {
        const auto measures = RunViewer(self.c_str(), display, dir + "/run", "--idle", idle_file);
        if (measures.size() != 2) {
            std::fprintf(stderr, "idle run %d failed (see %s/run/stderr.txt)\n", r + 1, dir.c_str());
            pass = false;
            break;
        }
        for (const auto& [name, m] : measures) {
            std::printf("%s run %d: %.4f CPU s per s over %.1f s, %ld pictures presented, %ld painted\n",
                        name.c_str(), r + 1, m.cpu_per_second, m.seconds, m.presented, m.painted);
            (name == "paused" ? paused : stopped).push_back(m.cpu_per_second);
        }
        std::fflush(stdout);
    }
    if (paused.size() == static_cast<size_t>(runs)) {
        for (const auto& [name, values] : {std::pair{"paused", paused}, std::pair{"stopped", stopped}}) {
            const double median = Median(values);
            const bool ok = median <= kIdleLimit;
            std::printf("%s: median %.4f CPU s per s (limit %.2f): %s\n", name, median, kIdleLimit, ok ? "ok" : "FAIL");
            pass = pass && ok;
        }
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    if (keep.empty())
        fs::remove_all(dir);
    return pass ? 0 : 1;
}
