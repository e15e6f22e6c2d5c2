// Opening a source and waiting for network data.
#include <cstring>

#include "engine/base/media_clock.h"
#include "engine/player/player_context.h"
#include "engine/player/player_steps.h"
#include "engine/player/reader_host.h"

namespace {

constexpr uint32_t kMinBufferingBudgetMs = 30000;

}  // namespace

void PlayerReset(PlayerContext* ctx) {
    LockEnter(ctx->lock);
    std::memset(&ctx->media, 0, sizeof ctx->media);
    LockLeave(ctx->lock);
    ctx->last_error.store(kSdkOk);
    ctx->seek_kind.store(0);
    ctx->requested_target.store(0);
    ctx->current_target.store(0);
}

SdkStatus PlayerOpen(PlayerContext* ctx) {
    LockEnter(ctx->lock);
    Reader* old = ctx->reader;
    ctx->reader = nullptr;
    LockLeave(ctx->lock);
    ReaderClose(old);

    Reader* reader = nullptr;
    // A close also ends the open of a download still connecting or fetching its body,
    // and the reads of a local file whose device stopped answering.
    ctx->open_params.stop = PlayerClosing;
    ctx->open_params.stop_arg = ctx;
    SdkStatus status = ctx->parts->reader_open(&reader, &ctx->open_params);
    if (SdkFailed(status)) {
        PlayerSetError(ctx, status);
        return status;
    }
    LockEnter(ctx->lock);
    ctx->reader = reader;
    LockLeave(ctx->lock);
    // Described into a local record: the host's thread reads the description under the lock.
    // A download is described from its front, so that playback starts while it arrives.
    MediaInfo info{};
    status = ReaderGetInfoFromFront(ctx->reader, &info, PlayerClosing, ctx);
    if (SdkFailed(status)) {
        PlayerSetError(ctx, status);
        return status;
    }
    LockEnter(ctx->lock);
    ctx->media = info;
    LockLeave(ctx->lock);
    if (ctx->state.load() == kStateClosing)
        return kSdkErrBadArgument;

    uint32_t start = ctx->start_position.load();
    status = ReaderSetStartPosition(ctx->reader, &start);
    if (SdkFailed(status)) {
        PlayerSetError(ctx, status);
        return status;
    }
    // A start position describes a download whole first: the position is told within
    // the file's durations from the first state on.
    if (start != 0)
        PlayerTakeWholeDurations(ctx);
    ctx->current_target.store(start);

    MediaClock* clock = ClockCreate(start, 100);
    if (!clock) {
        PlayerSetError(ctx, kSdkErrNoMemory);
        return kSdkErrNoMemory;
    }
    LockEnter(ctx->lock);
    ctx->clock.store(clock);
    LockLeave(ctx->lock);
    ctx->audio_active.store(ctx->media.audio_count != 0);
    ctx->video_active.store(ctx->media.video_count != 0);
    ctx->text_active.store(ctx->media.text_count != 0);
    return kSdkOk;
}

void PlayerTakeWholeDurations(PlayerContext* ctx) {
    MediaInfo whole{};
    if (!ctx->reader || !ReaderWholeInfo(ctx->reader, &whole))
        return;
    LockEnter(ctx->lock);
    MediaInfo& media = ctx->media;
    media.duration = whole.duration;
    for (uint32_t i = 0; i < media.audio_count && i < whole.audio_count && i < kMaxAudioTracks; i++)
        media.audio[i].duration = whole.audio[i].duration;
    for (uint32_t i = 0; i < media.video_count && i < whole.video_count && i < kMaxVideoTracks; i++)
        media.video[i].duration = whole.video[i].duration;
    for (uint32_t i = 0; i < media.text_count && i < whole.text_count && i < kMaxTextTracks; i++)
        media.text[i].duration = whole.text[i].duration;
    LockLeave(ctx->lock);
}

void PlayerBufferingStart(PlayerContext* ctx) {
    const uint32_t step = ctx->media.buffering_step ? ctx->media.buffering_step : 1000;
    ctx->buffer_budget = step > kMinBufferingBudgetMs ? step : kMinBufferingBudgetMs;
    ctx->buffer_step = step;
    ctx->buffer_stamp = TickCount();
}

bool PlayerBufferingCheck(PlayerContext* ctx) {
    uint32_t progress[5];
    ReaderGetProgress(ctx->reader, progress);
    if (progress[0] >= 100)
        return true;
    if (TickCount() - ctx->buffer_stamp <= ctx->buffer_step)
        return false;
    if (progress[0] > 0)
        return true;
    const uint32_t step = ctx->media.buffering_step ? ctx->media.buffering_step : 1000;
    if (ctx->buffer_budget <= step) {
        // The budget is spent: report it on every pass until data arrives or the host closes.
        PlayerSetError(ctx, kSdkErrNoData);
        return false;
    }
    ctx->buffer_budget -= step;
    if (ctx->buffer_budget <= step)
        ctx->buffer_step = ctx->buffer_budget;
    ctx->buffer_stamp = TickCount();
    return false;
}
