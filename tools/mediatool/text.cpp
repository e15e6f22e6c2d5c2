// mediatool text FILE: the data-track samples, one per line: the time in ms, then the
// record as text for GPS sentences ("G$...") and as hexadecimal otherwise. SIGINT or
// SIGTERM stops the listing: "stopped by SIGINT" on stderr, exit status 128 + the signal.
#include <cstdio>
#include <cstring>

#include "engine/base/media_types.h"
#include "engine/player/reader_host.h"
#include "tools/mediatool/mediatool.h"
#include "tools/mediatool/stop_signals.h"

namespace mediatool {
namespace {

SdkStatus PrintRecord(void*, const SampleRequest& s) {
    std::printf("%u ", s.time);
    if (s.length >= 2 && s.buffer[0] == 'G' && s.buffer[1] == '$') {
        uint32_t n = s.length;
        while (n && (s.buffer[n - 1] == '\n' || s.buffer[n - 1] == '\r' || s.buffer[n - 1] == 0))
            n--;
        for (uint32_t i = 0; i < n; i++)
            std::putchar(s.buffer[i] >= 0x20 && s.buffer[i] < 0x7F ? s.buffer[i] : '?');
    } else {
        for (uint32_t i = 0; i < s.length; i++)
            std::printf("%02x", s.buffer[i]);
    }
    std::printf("\n");
    return kSdkOk;
}

}  // namespace

int RunText(const Args& args) {
    if (args.size() != 1)
        return UsageError(args.empty() ? "FILE is missing" : "one argument too many: '" + args[1] + "'",
                          "usage: mediatool text FILE\n");
    // Before the engine starts any thread, so that none of them is interrupted.
    StopSignals stop;
    Reader* reader = nullptr;
    MediaInfo info;
    if (!OpenStartedReader(args[0], &reader, &info))
        return 1;
    const SdkStatus status = ForEachSample(reader, kTrackText, 0, PrintRecord, nullptr, 0, &stop);
    ReaderClose(reader);
    if (status == kSdkOk)
        return ReportStopped(args[0], stop.caught());
    if (status != kSdkErrEndOfTrack) {
        ReportError(args[0], status);
        return 1;
    }
    return 0;
}

}  // namespace mediatool
