/*
 * Gives the mediatool commands their common ground: messages for failures, a guard against
 * overwriting the input, and small parsers and formatters for arguments and track data. A failure
 * status goes through ReportError, which first looks for a plainer cause on the local file system
 * and falls back to the engine's own text. Messages go to stderr, leaving stdout to the commands'
 * results. The functions keep no state between calls, and several return a value the caller can
 * pass on as its exit status or use to stop early.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/media_types.h"
#include "engine/base/mem.h"
#include "engine/player/player.h"
#include "engine/streaming/net/url.h"
#include "platform/os/os_file.h"
#include "tools/mediatool/mediatool.h"

namespace mediatool {

std::u16string WidePath(const std::string& path) {
    return os::PathToUtf16(path);
}

std::string ShownName(const std::string& file) {
    char* shown = UrlHidePassword(file.c_str());
    if (!shown)
        return "(a URL)";  // no memory: the name is not shown rather than shown whole
    std::string out = shown;
    MemFree(shown);
    return out;
}

namespace {

// The length test comes first so that std::equal cannot run past a short text. The casts matter
// because tolower is undefined for negative char values.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && std::equal(prefix, prefix + n, text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// What a local path that the engine could not use is, in the user's terms; "" when the
// engine's own text says it best.
std::string LocalReason(const std::string& what, SdkStatus status) {
    const bool not_found = status == kSdkErrFileNotFound;
    const bool unreadable = status == kSdkErrReadFailed || status == kSdkErrUnsupportedFile ||
                            status == kSdkErrStreamSyntax;
    if (!not_found && !unreadable)
        return "";
    if (not_found && (StartsWithNoCase(what, "https://") || StartsWithNoCase(what, "ftp://")))
        return what.substr(0, what.find(':')) + ":// is not supported (http://, httpm:// and rtsp:// are)";
    struct stat st {};
    if (stat(what.c_str(), &st) != 0)
        return "";  // the engine's "File not found" says it
    if (S_ISDIR(st.st_mode))
        return "is a directory, not a media file";
    // The file exists, as stat succeeded, so a trial open finds the system's reason, such as
    // missing permission. O_NONBLOCK keeps the open of a pipe without a writer from hanging.
    if (not_found) {
        // The engine opens files only and tells no more than that it could not.
        const int fd = open(what.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
            return "";
        }
        return std::strerror(errno);
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "is a device, not a recording";
    if (S_ISREG(st.st_mode) && st.st_size == 0)
        return "the file is empty (0 bytes), not a recording";
    return "";
}

}  // namespace

// ReportErrorWithReason calls back here when its reason is empty. The two cannot loop, because
// this function calls it only with a reason that is not empty.
void ReportError(const std::string& what, SdkStatus status) {
    const std::string reason = LocalReason(what, status);
    if (!reason.empty()) {
        ReportErrorWithReason(what, status, reason);
        return;
    }
    std::string where;
    if (status == kSdkErrFileCreate && what.rfind("http://", 0) == 0)
        where = " in the temporary folder " + os::TempDir() + " (missing or not writable; TMPDIR chooses it)";
    // What an RTSP session may hold is bounded: a server that sends more, none of it a
    // whole frame, fails it so.
    if (status == kSdkErrNoMemory && what.rfind("rtsp", 0) == 0)
        where = ": the server sent more than the session may hold, none of it a whole frame";
    std::fprintf(stderr, "mediatool: %s: %s (0x%08X)%s\n", ShownName(what).c_str(), PlayerExGetErrorString(status),
                 static_cast<uint32_t>(status), where.c_str());
}

void ReportErrorWithReason(const std::string& what, SdkStatus status, const std::string& reason) {
    if (reason.empty()) {
        ReportError(what, status);
        return;
    }
    std::fprintf(stderr, "mediatool: %s: %s (0x%08X)\n", ShownName(what).c_str(), reason.c_str(),
                 static_cast<uint32_t>(status));
}

void ReportWriteError(const std::string& path, int error) {
    // An error of 0 would read as success, so EIO stands in for it.
    std::fprintf(stderr, "mediatool: %s: cannot be written: %s\n", path.c_str(), std::strerror(error ? error : EIO));
}

// Compares device and inode rather than names, so a symbolic or hard link to the input is caught
// too. An output that does not exist yet, or an input that stat cannot find (a URL, say), gives
// false. On true the message is already printed.
bool OutputIsInput(const std::string& input, const std::string& output) {
    struct stat in {}, out {};
    if (output.empty() || stat(input.c_str(), &in) != 0 || stat(output.c_str(), &out) != 0)
        return false;
    // A device (/dev/null) read and written is no recording that could be lost.
    if (!S_ISREG(in.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino)
        return false;
    std::fprintf(stderr, "mediatool: %s: the output is the input file %s; refused, it would destroy the recording\n",
                 output.c_str(), input.c_str());
    return true;
}

int UsageError(const std::string& problem, const char* usage) {
    std::fprintf(stderr, "mediatool: %s\n%s", problem.c_str(), usage);
    return 2;
}

std::string LowerExtension(const std::string& file) {
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos)
        return "";
    std::string ext = file.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Base 10 throughout, so "010" is 10. Trailing characters fail the test on *end, as in "12x";
// 4294967295 is the largest value taken. On failure *value keeps what it held, such as a caller's
// default.
bool ParseUint(const std::string& text, uint32_t* value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (*end || v > 0xFFFFFFFFul)
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

const char* ContainerName(uint32_t container_type) {
    switch (container_type) {
    case kContainerMp4: return "mp4";
    case kContainerAvi: return "avi";
    case kContainerAsf: return "asf";
    case kContainerFlv: return "flv";
    case kContainerMpegPs: return "mpeg-ps";
    case kContainerRealMedia: return "realmedia";
    case kContainerMpegTs: return "mpeg-ts";
    case kContainerClf: return "clf";
    case kContainerOgg: return "ogg";
    case kContainerQcp: return "qcp";
    case kContainerWav: return "wav";
    case kContainerJpeg: return "jpeg";
    case kContainerRawMpegAudio: return "mpeg-audio";
    case kContainerRawAmr: return "amr";
    case kContainerRawAac: return "aac";
    case kContainerRtsp: return "rtsp";
    default: return "unknown";
    }
}

// The lowest byte is the first character: 0x34363248 gives "H264". Quotes, backslashes and bytes
// outside printable ASCII become '?', which lets the info command put the text into JSON
// unescaped.
std::string FourccText(uint32_t fourcc) {
    std::string text;
    for (int i = 0; i < 4; i++) {
        const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? c : '?';
    }
    return text;
}

}  // namespace mediatool
