// The reader host. No container reader is part of the engine yet: a source that opens
// is refused as an unsupported file.
#include "engine/core/reader_host.h"

#include <cstring>

#include "engine/core/mem.h"
#include "platform/os/os_file.h"

namespace {

bool IsNetworkPath(const char16_t* path) {
    static const char16_t* const kPrefixes[] = {u"rtsp://", u"rtspt://", u"rtspu://", u"rtsph://",
                                                u"rtspm://", u"rtspr://", u"http://", u"httpm://"};
    if (!path)
        return false;
    for (const char16_t* prefix : kPrefixes) {
        size_t n = std::char_traits<char16_t>::length(prefix);
        if (std::char_traits<char16_t>::compare(path, prefix, n) == 0)
            return true;
    }
    return false;
}

}  // namespace

SdkStatus ReaderOpen(Reader** out, ReaderOpenParams* params) {
    if (!out || !params)
        return kSdkErrBadArgument;
    *out = nullptr;
    if (params->memory)
        return kSdkErrUnsupportedFile;
    if (IsNetworkPath(params->path))
        return kSdkErrUnsupportedUrl;
    const int fd = os::FileOpen(params->path, os::FileMode::kRead);
    if (fd < 0)
        return kSdkErrFileNotFound;
    os::FileClose(fd, false);
    return kSdkErrUnsupportedFile;
}

void ReaderClose(Reader* reader) {
    if (!reader)
        return;
    if (reader->ops.close)
        reader->ops.close(reader->handle);
    LockDelete(reader->lock);
    MemDelete(reader);
}

SdkStatus ReaderGetInfo(Reader* reader, MediaInfo* info) {
    if (!reader || !reader->ops.get_info)
        return kSdkErrUnsupportedFunction;
    SdkStatus status = reader->ops.get_info(reader->handle, info);
    if (SdkFailed(status))
        return status;
    if (info->buffering_step == 0)
        info->buffering_step = 1000;
    reader->has_audio = info->audio_count != 0;
    reader->has_video = info->video_count != 0;
    reader->has_text = info->text_count != 0;
    return kSdkOk;
}

SdkStatus ReaderSetStartPosition(Reader* reader, uint32_t* ms) {
    if (!reader)
        return kSdkErrBadArgument;
    if (reader->ops.set_start_position)
        return reader->ops.set_start_position(reader->handle, ms);
    if (*ms == 0)
        return kSdkOk;
    return ReaderSeek(reader, ms, 0) ? kSdkOk : kSdkErrRandomAccess;
}

SdkStatus ReaderRead(Reader* reader, SampleRequest* request) {
    if (!reader || !request)
        return kSdkErrBadArgument;
    const uint32_t has[4] = {0, reader->has_audio, reader->has_video, reader->has_text};
    if (request->kind < kTrackAudio || request->kind > kTrackText)
        return kSdkOk;
    if (!has[request->kind])
        return kSdkErrNoSuchTrack;
    if (!reader->ops.read_sample)
        return kSdkErrUnsupportedFunction;
    LockEnter(reader->lock);
    const SdkStatus status = reader->ops.read_sample(reader->handle, request);
    LockLeave(reader->lock);
    return status;
}

int ReaderSeek(Reader* reader, uint32_t* ms, uint32_t flag) {
    if (!reader || !reader->ops.seek)
        return 0;
    LockEnter(reader->lock);
    const int done = reader->ops.seek(reader->handle, ms, flag);
    LockLeave(reader->lock);
    return done;
}

int ReaderSeekKeyFrame(Reader* reader, uint32_t* ms, uint32_t direction) {
    if (!reader)
        return 0;
    LockEnter(reader->lock);
    int done = 0;
    if (reader->ops.seek_key_frame)
        done = reader->ops.seek_key_frame(reader->handle, ms, direction);
    else if (reader->ops.seek)
        done = reader->ops.seek(reader->handle, ms, 0);
    LockLeave(reader->lock);
    return done;
}

int ReaderGetProgress(Reader* reader, uint32_t progress[5]) {
    std::memset(progress, 0, 5 * sizeof(uint32_t));
    if (!reader)
        return 1;
    if (reader->ops.get_buffer_state) {
        reader->ops.get_buffer_state(reader->handle, progress);
        return 1;
    }
    progress[0] = 100;
    progress[1] = 100;
    return 1;
}

int ReaderControl(Reader* reader, uint32_t command) {
    if (!reader || !reader->ops.control)
        return 0;
    LockEnter(reader->lock);
    const int result = reader->ops.control(reader->handle, command);
    LockLeave(reader->lock);
    return result;
}

SdkStatus ReaderProbeInfo(const ReaderOpenParams* params, MediaInfo*) {
    Reader* reader = nullptr;
    ReaderOpenParams copy = *params;
    SdkStatus status = ReaderOpen(&reader, &copy);
    ReaderClose(reader);
    return SdkFailed(status) ? status : kSdkErrUnsupportedFile;
}
