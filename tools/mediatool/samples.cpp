// mediatool samples FILE --kind audio|video|text [--track N]: one line per sample,
//   time_ms duration_ms size key first-bytes-in-hex
// read through the reader host, the source started as playback starts it. Exits 0 when
// the track ended normally; SIGINT or SIGTERM (a live camera's stream has no end) stops
// the listing: "stopped by SIGINT" on stderr, exit status 128 + the signal.
#include <cstdio>
#include <cstring>

#include "engine/base/media_types.h"
#include "engine/player/reader_host.h"
#include "tools/mediatool/mediatool.h"
#include "tools/mediatool/stop_signals.h"

namespace mediatool {
namespace {

constexpr uint32_t kHexBytes = 16;

SdkStatus PrintSample(void*, const SampleRequest& s) {
    std::printf("%u %u %u %u ", s.time, s.duration, s.length, s.key);
    for (uint32_t i = 0; i < s.length && i < kHexBytes; i++)
        std::printf("%02x", s.buffer[i]);
    std::printf("\n");
    return kSdkOk;
}

bool ParseKind(const std::string& text, uint32_t* kind) {
    if (text == "audio")
        *kind = kTrackAudio;
    else if (text == "video")
        *kind = kTrackVideo;
    else if (text == "text")
        *kind = kTrackText;
    else
        return false;
    return true;
}

}  // namespace

int RunSamples(const Args& args) {
    static const char kUsage[] = "usage: mediatool samples FILE --kind audio|video|text [--track N]\n";
    uint32_t kind = 0, track = 0;
    std::string file;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if ((a == "--kind" || a == "--track") && !has_value)
            return UsageError(a + " needs a value", kUsage);
        if (a == "--kind") {
            if (!ParseKind(args[++i], &kind))
                return UsageError("--kind " + args[i] + ": not audio, video or text", kUsage);
        } else if (a == "--track") {
            if (!ParseUint(args[++i], &track))
                return UsageError("--track " + args[i] + ": not a number", kUsage);
        } else if (a.rfind("--", 0) == 0) {
            return UsageError("unknown option '" + a + "'", kUsage);
        } else if (!file.empty()) {
            return UsageError("one argument too many: '" + a + "'", kUsage);
        } else {
            file = a;
        }
    }
    if (file.empty() || kind == 0)
        return UsageError(file.empty() ? "FILE is missing" : "--kind is missing", kUsage);
    // Before the engine starts any thread, so that none of them is interrupted.
    StopSignals stop;
    Reader* reader = nullptr;
    MediaInfo info;
    if (!OpenStartedReader(file, &reader, &info))
        return 1;
    const SdkStatus status = ForEachSample(reader, kind, track, PrintSample, nullptr, 0, &stop);
    ReaderClose(reader);
    if (status == kSdkOk)
        return ReportStopped(file, stop.caught());
    if (status != kSdkErrEndOfTrack) {
        ReportError(file, status);
        return 1;
    }
    return 0;
}

}  // namespace mediatool
