#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/base/media_types.h"
#include "engine/base/mem.h"
#include "engine/player/player.h"
#include "engine/streaming/net/url.h"
#include "platform/os/os_file.h"
#include "tools/mediatool/mediatool.h"

namespace mediatool {

std::u16string WidePath(const std::string& path) {
    return os::Utf8ToUtf16(path);
}

std::string ShownName(const std::string& file) {
    char* shown = UrlHidePassword(file.c_str());
    if (!shown)
        return "(a URL)";  // no memory: the name is not shown rather than shown whole
    std::string out = shown;
    MemFree(shown);
    return out;
}

void ReportError(const std::string& what, SdkStatus status) {
    // The engine opens files only: a folder is "not found" to it, which would send the
    // user looking for a path that is there.
    std::error_code error;
    if (status == kSdkErrFileNotFound && std::filesystem::is_directory(what, error)) {
        std::fprintf(stderr, "mediatool: %s: is a directory, not a media file (0x%08X)\n", what.c_str(),
                     static_cast<uint32_t>(status));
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

std::string LowerExtension(const std::string& file) {
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos)
        return "";
    std::string ext = file.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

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

std::string FourccText(uint32_t fourcc) {
    std::string text;
    for (int i = 0; i < 4; i++) {
        const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? c : '?';
    }
    return text;
}

}  // namespace mediatool
