#include "engine/player/player_video.h"

#include "engine/base/media_clock.h"
#include "engine/output/video/video_out.h"
#include "engine/player/frame_ring.h"
#include "engine/player/player_context.h"
#include "engine/player/player_read.h"
#include "engine/player/player_text.h"
#include "engine/video/video_dec.h"

namespace {

uint32_t TrackCount(const PlayerContext* ctx) {
    const uint32_t n = ctx->media.video_count;
    return n < kMaxVideoTracks ? n : kMaxVideoTracks;
}

SdkStatus Fail(PlayerContext* ctx, SdkStatus status) {
    PlayerSetError(ctx, status);
    return status;
}

SdkStatus SetUpTrack(PlayerContext* ctx, uint32_t i) {
    PlayerDisplay& display = ctx->display[i];
    VideoTrackInfo& track = ctx->media.video[i];
    SampleRequest first{};
    if (!display.dec) {
        if (!FrameRingPeek(display.ring, &first))
            return Fail(ctx, kSdkErrEndOfTrack);
        VideoDec* dec = nullptr;
        const SdkStatus status = VideoDecCreate(&dec, &first, &track, 1);
        if (SdkFailed(status))
            return Fail(ctx, status);
        display.dec = dec;
    } else {
        VideoDecReset(display.dec);
    }
    if (!display.out) {
        if (!FrameRingPeek(display.ring, &first))
            return Fail(ctx, kSdkErrEndOfTrack);
        VideoOut* out = nullptr;
        const SdkStatus status = VideoOutCreate(&out, &track, &first, 0);
        if (SdkFailed(status))
            return Fail(ctx, status);
        // The host may change the stored configuration meanwhile: apply it under the
        // context lock, and publish the output there. The port is opened on its own so
        // that its status tells a display that cannot be used from memory running out.
        LockEnter(ctx->lock);
        PlayerVideoConfig& config = display.config;
        config.overlay_visible = 1;
        if (ctx->picture_reset.load()) {
            config.picture_reset = 1;
            config.flags |= kVideoCfgPictureReset;
        }
        PlayerVideoConfig settings = config;
        settings.flags &= ~kVideoCfgDevice;
        VideoOutConfig(out, &settings);
        const SdkStatus opened =
            config.flags & kVideoCfgDevice ? VideoOutSelectDevice(out, config.device) : kSdkOk;
        display.out = out;
        LockLeave(ctx->lock);
        if (SdkFailed(opened))
            return Fail(ctx, opened);
    }
    display.picture_pending.store(0);
    display.picture_shown.store(0);
    return kSdkOk;
}

// While paused with every track's picture decoded and drawn, a pass has nothing to do
// but serve a moved window or a snapshot: the task rests this long between passes (a
// state change ends the rest at once).
constexpr uint32_t kPausedRestMs = 50;

bool PausedPicturesShown(const PlayerContext* ctx, uint32_t tracks) {
    for (uint32_t i = 0; i < tracks; i++) {
        const PlayerDisplay& display = ctx->display[i];
        if (!display.picture_pending.load() || !display.picture_shown.load())
            return false;
    }
    return true;
}

}  // namespace

SdkStatus VideoPipelineSetup(PlayerContext* ctx) {
    if (!ctx->video_active.load())
        return kSdkErrUnsupportedVideoCodec;
    for (uint32_t i = 0; i < TrackCount(ctx); i++) {
        const SdkStatus status = SetUpTrack(ctx, i);
        if (SdkFailed(status))
            return status;
    }
    return kSdkOk;
}

void VideoPipelineRelease(PlayerContext* ctx) {
    for (PlayerDisplay& display : ctx->display) {
        LockEnter(ctx->lock);
        VideoOut* out = display.out;
        display.out = nullptr;
        LockLeave(ctx->lock);
        VideoOutDestroy(out);
        VideoDecDestroy(display.dec);
        display.dec = nullptr;
        FrameRingDestroy(display.ring);
        display.ring = nullptr;
        display.picture = VideoPicture{};
        display.picture_pending.store(0);
        display.picture_shown.store(0);
        display.ended.store(0);
        display.pictures_decoded = 0;
        display.packets_decoded = 0;
    }
}

SdkStatus VideoSyncVerdict(PlayerContext* ctx, uint32_t, uint32_t picture_time) {
    const int32_t ahead = static_cast<int32_t>(ClockGetTime(ctx->clock.load()) - picture_time);
    if (ahead < -kVideoEarlyMs)
        return kVideoSyncEarly;
    if (ahead > kVideoEarlyMs)
        return kVideoSyncLate;
    return kSdkOk;
}

void VideoDecodeNext(PlayerContext* ctx, uint32_t track) {
    PlayerDisplay& display = ctx->display[track];
    if (display.picture_pending.load() || !display.dec || display.ended.load())
        return;
    SampleRequest packet{};
    if (!FrameRingPeek(display.ring, &packet))
        return;
    if (VideoDecProbe(display.dec, &packet) == kSdkErrNoPicture) {
        FrameRingRelease(display.ring, &packet);
        return;
    }
    VideoPicture picture{};
    const SdkStatus status = VideoDecDecode(display.dec, &packet, &picture);
    display.packets_decoded++;
    if (picture.y) {
        display.pictures_decoded++;
        display.picture = picture;
        display.picture_shown.store(0);
        // Pictures before the start or seek target are decoded but never shown.
        if (picture.time >= ctx->current_target.load())
            display.picture_pending.store(1);
    }
    if (status == kSdkErrOutputFullInputLeft) {
        FrameRingPutBack(display.ring, &packet);
        return;
    }
    // A decoder that failed leaves nothing worth joining to the next packet.
    if (SdkFailed(status))
        packet.length = 0;
    FrameRingRelease(display.ring, &packet);
    if (status == kSdkErrPictureSizeChanged) {
        // The rest of the stream has pictures of another size than the output was made
        // for: the track ends here, with the status recorded, once its last picture is
        // shown (the read step then ends video).
        PlayerSetError(ctx, status);
        display.ended.store(1);
    }
}

int PlayerDrainVideo(PlayerContext* ctx, uint32_t track) {
    PlayerDisplay& display = ctx->display[track];
    if (!display.dec)
        return 1;
    if (display.picture_pending.load())
        return 0;
    VideoPicture picture{};
    VideoDecDrain(display.dec, &picture);
    if (picture.y) {
        display.pictures_decoded++;
        display.picture = picture;
        display.picture_shown.store(0);
        if (picture.time >= ctx->current_target.load()) {
            display.picture_pending.store(1);
            return 0;
        }
    }
    // A track whose decoder failed on every picture did not play, as one whose decoder
    // could not start: it is named once, at its end.
    if (display.pictures_decoded == 0 && display.packets_decoded > 0) {
        display.packets_decoded = 0;
        PlayerSetError(ctx, kSdkErrVideoDecoderInit);
    }
    return 1;
}

void VideoPresent(PlayerContext* ctx, uint32_t track, bool forced) {
    PlayerDisplay& display = ctx->display[track];
    if (forced) {
        if (!display.picture_pending.load() && !ctx->video_ended.load())
            return;
        // The window keeps a picture once it is drawn: it is drawn again only when the
        // output needs it (moved or resized, a snapshot waiting), not every pass.
        if (display.picture_shown.load()) {
            VideoOutRedraw(display.out, &display.picture);
        } else {
            VideoOutDraw(display.out, &display.picture);
            display.picture_shown.store(display.picture.y != nullptr);
        }
        return;
    }
    if (!display.picture_pending.load())
        return;
    // A picture stamped far beyond the end would be waited for forever: it is dropped,
    // and the track goes on with the next one.
    if (PlayerTimeUnreachable(ctx, display.picture.time)) {
        display.picture_pending.store(0);
        return;
    }
    if (VideoSyncVerdict(ctx, track, display.picture.time) == kVideoSyncEarly) {
        ThreadSleep(10);
        return;
    }
    VideoOutDraw(display.out, &display.picture);
    display.picture_shown.store(display.picture.y != nullptr);
    if (ctx->picture_reset.load())
        VideoDecReset(display.dec);
    display.picture_pending.store(0);
}

void PlayerVideoTask(void* arg) {
    auto* ctx = static_cast<PlayerContext*>(arg);
    while (!ctx->exit_request.load()) {
        const uint32_t state = ctx->state.load();
        ctx->video_seen_state.store(state);
        const uint32_t tracks = TrackCount(ctx);
        switch (state) {
        case kStatePlaying:
        case kStateEndHeld:
            SubtitleUpdate(ctx);
            for (uint32_t i = 0; i < tracks; i++) {
                VideoPresent(ctx, i, false);
                VideoDecodeNext(ctx, i);
                PlayerReadVideoSample(ctx, i);
            }
            break;
        case kStatePaused:
            SubtitleUpdate(ctx);
            for (uint32_t i = 0; i < tracks; i++) {
                PlayerReadVideoSample(ctx, i);
                VideoDecodeNext(ctx, i);
                VideoPresent(ctx, i, true);
            }
            PlayerWaitStateChange(ctx, kStatePaused, PausedPicturesShown(ctx, tracks) ? kPausedRestMs : 10);
            break;
        case kStateStopped:
        case kStateClosing: ThreadSleep(10); break;
        default:
            for (uint32_t i = 0; i < tracks; i++)
                VideoPresent(ctx, i, true);
            ThreadSleep(10);
            ctx->text_frame_pending.store(0);
            break;
        }
    }
}

void PlayerStartVideoTask(PlayerContext* ctx) {
    if (!ctx->video_active.load())
        return;
    SdkThread thread = ThreadCreate("PlayerEx Video Task", PlayerVideoTask, ctx, 15, 4096);
    if (thread == kSdkNoThread)
        PlayerSetError(ctx, kSdkErrThreadCreate);
    ctx->video_task.store(thread);
}
