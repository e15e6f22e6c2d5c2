// Read steps and prefill over a scripted reader: growth on 0x80000051, buffering on
// 0x80000053 (and the prefill's wait for it), end of track, and the queue sizes of the
// prefill.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "engine/base/mem.h"
#include "engine/player/frame_ring.h"
#include "engine/player/player_context.h"
#include "engine/player/player_read.h"

namespace {

struct Answer {
    SdkStatus status;
    uint32_t length;  // bytes written on success, the size needed with 0x80000051
};

struct Script {
    std::deque<Answer> video;
    std::deque<Answer> audio;
    std::deque<Answer> text;
    int reads = 0;
};

SdkStatus ScriptedRead(void* handle, SampleRequest* request) {
    auto* script = static_cast<Script*>(handle);
    script->reads++;
    std::deque<Answer>& answers = request->kind == kTrackVideo  ? script->video
                                  : request->kind == kTrackText ? script->text
                                                                : script->audio;
    if (answers.empty())
        return kSdkErrEndOfTrack;
    const Answer a = answers.front();
    if (a.status == kSdkErrBufferTooSmall || (a.status == kSdkOk && a.length > request->capacity)) {
        request->capacity = a.length;
        if (a.status == kSdkErrBufferTooSmall)
            answers.pop_front();
        return kSdkErrBufferTooSmall;
    }
    answers.pop_front();
    if (a.status == kSdkOk) {
        std::memset(request->buffer, 0x5A, a.length);
        request->length = a.length;
        request->time = 40u * static_cast<uint32_t>(script->reads);
    }
    return a.status;
}

class PlayerRead : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = PlayerExCreate(nullptr);
        ASSERT_NE(ctx_, nullptr);
        Reader* reader = MemNew<Reader>();
        reader->lock = LockCreate();
        reader->handle = &script_;
        reader->ops.read_sample = ScriptedRead;
        ctx_->reader = reader;
        // As the prepare step sets them: a kind that is not active has ended.
        ctx_->audio_ended.store(1);
        ctx_->video_ended.store(1);
    }
    void TearDown() override {
        PlayerQueuesRelease(ctx_);
        ctx_->state.store(kStateIdle);
        PlayerExDestroy(ctx_);
    }
    void WithVideo(uint32_t max_sample) {
        ctx_->media.video_count = 1;
        ctx_->media.video[0].max_sample_size = max_sample;
        ctx_->reader->has_video = 1;
        ctx_->video_active.store(1);
        ctx_->video_ended.store(0);
    }
    void WithAudio(uint32_t max_sample) {
        ctx_->media.audio_count = 1;
        ctx_->media.audio[0].max_sample_size = max_sample;
        ctx_->reader->has_audio = 1;
        ctx_->audio_active.store(1);
        ctx_->audio_ended.store(0);
    }

    Script script_;
    PlayerContext* ctx_ = nullptr;
};

TEST_F(PlayerRead, PrefillMakesQueuesOfTheirSizesAndQueuesOneSampleEach) {
    WithVideo(1000);
    WithAudio(300);
    script_.video = {{kSdkOk, 500}};
    script_.audio = {{kSdkOk, 200}};
    ASSERT_EQ(PlayerPrefill(ctx_), kSdkOk);
    FrameRing* video = ctx_->display[0].ring;
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->area_size, 10000u);
    EXPECT_EQ(video->alignment, 8u);
    EXPECT_EQ(video->allocator, kFrameRingReallocCopy);
    EXPECT_EQ(FrameRingCount(video), 1u);
    ASSERT_NE(ctx_->audio_ring, nullptr);
    EXPECT_EQ(ctx_->audio_ring->area_size, 900u);
    EXPECT_EQ(ctx_->audio_ring->alignment, 0u);
    EXPECT_EQ(FrameRingCount(ctx_->audio_ring), 1u);
    // A second prefill (after a seek) empties and reuses the queues.
    script_.video = {{kSdkOk, 10}};
    script_.audio = {{kSdkOk, 10}};
    ASSERT_EQ(PlayerPrefill(ctx_), kSdkOk);
    EXPECT_EQ(ctx_->display[0].ring, video);
    EXPECT_EQ(FrameRingCount(video), 1u);
}

TEST_F(PlayerRead, TooSmallQueueGrowsAndTheSameReadSucceeds) {
    WithVideo(100);
    script_.video = {{kSdkOk, 1500}};
    ASSERT_EQ(PlayerPrefill(ctx_), kSdkOk);
    FrameRing* ring = ctx_->display[0].ring;
    EXPECT_EQ(FrameRingCount(ring), 1u);
    EXPECT_EQ(ring->area_size, 3000u);
    EXPECT_EQ(ring->max_frame, 1500u);
    EXPECT_EQ(script_.reads, 2);
}

TEST_F(PlayerRead, AQueueThatCannotGrowEndsTheKindInsteadOfRetryingForEver) {
    WithVideo(100);
    ctx_->state.store(kStatePlaying);
    ASSERT_EQ(PlayerPrefill(ctx_), kSdkErrEndOfTrack);  // nothing queued, video ended
    script_.video = {{kSdkErrBufferTooSmall, 0xFFFFFFF0u}};
    ctx_->video_ended.store(0);
    ctx_->display[0].ended.store(0);
    EXPECT_EQ(PlayerReadVideoSample(ctx_, 0), 0);
    EXPECT_EQ(ctx_->last_error.load(), kSdkErrNoMemory);
    EXPECT_EQ(ctx_->video_ended.load(), 1u);
}

TEST_F(PlayerRead, NotYetAvailableRequestsTheBufferCheck) {
    WithVideo(100);
    script_.video = {{kSdkOk, 10}};
    ASSERT_EQ(PlayerPrefill(ctx_), kSdkOk);
    script_.video = {{kSdkErrNotYetAvailable, 0}};
    ctx_->state.store(kStatePlaying);
    EXPECT_EQ(PlayerReadVideoSample(ctx_, 0), 1);
    EXPECT_EQ(ctx_->state.load(), static_cast<uint32_t>(kStateBufferCheck));
    // From a state that refuses the buffer check (prefill in state 5): 0, and the state
    // stays.
    ctx_->state.store(kStatePrepare);
    script_.video = {{kSdkErrNotYetAvailable, 0}};
    EXPECT_EQ(PlayerReadVideoSample(ctx_, 0), 0);
    EXPECT_EQ(ctx_->state.load(), static_cast<uint32_t>(kStatePrepare));
}

// The buffer check found the source ready, but its first sample has not arrived whole
// (a network source's first frame larger than what it buffered): the prefill waits for
// it, and fails with the reader's own failure when that comes instead.
TEST_F(PlayerRead, PrefillWaitsForASampleNotYetArrived) {
    WithVideo(100);
    ctx_->state.store(kStatePrepare);
    script_.video = {{kSdkErrNotYetAvailable, 0}, {kSdkErrNotYetAvailable, 0}, {kSdkOk, 10}};
    EXPECT_EQ(PlayerPrefill(ctx_), kSdkOk);
    EXPECT_EQ(script_.reads, 3);
    EXPECT_EQ(FrameRingCount(ctx_->display[0].ring), 1u);
    script_.video = {{kSdkErrNotYetAvailable, 0}, {kSdkErrNoMemory, 0}};
    EXPECT_EQ(PlayerPrefill(ctx_), kSdkErrNoMemory);
    EXPECT_EQ(ctx_->state.load(), static_cast<uint32_t>(kStatePrepare));
}

TEST_F(PlayerRead, EndOfTrackEndsVideoOnlyOnceTheQueueIsEmpty) {
    WithVideo(100);
    script_.video = {{kSdkOk, 10}};
    ASSERT_EQ(PlayerPrefill(ctx_), kSdkOk);
    ctx_->state.store(kStatePlaying);
    script_.video = {{kSdkOk, 10}, {kSdkOk, 10}};
    EXPECT_EQ(PlayerReadVideoSample(ctx_, 0), 1);
    EXPECT_EQ(PlayerReadVideoSample(ctx_, 0), 1);
    FrameRing* ring = ctx_->display[0].ring;
    ASSERT_EQ(FrameRingCount(ring), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(PlayerReadVideoSample(ctx_, 0), 0);
        EXPECT_EQ(ctx_->video_ended.load(), 0u);
        SampleRequest request{};
        FrameRingPeek(ring, &request);
        request.length = 0;
        FrameRingRelease(ring, &request);
    }
    EXPECT_EQ(PlayerReadVideoSample(ctx_, 0), 0);
    EXPECT_EQ(ctx_->video_ended.load(), 1u);
}

// A sample whose bytes lie past the end of a cut file (0x80000012), and a network source
// whose server is gone (0x80000047), end the kind as the end of its track does, once the
// queue is empty, and the failure is recorded; a lost server is reported at once.
TEST_F(PlayerRead, ASourceThatCanBringNoMoreEndsVideoOnceTheQueueIsEmpty) {
    struct Case {
        SdkStatus status;
        bool reported_at_once;
    };
    for (const Case c : {Case{kSdkErrReadFailed, false}, Case{kSdkErrDisconnected, true}}) {
        SCOPED_TRACE(c.status);
        WithVideo(100);
        ctx_->display[0].ended.store(0);
        ctx_->last_error.store(kSdkOk);
        script_.video = {{kSdkOk, 10}};
        ctx_->state.store(kStatePrepare);
        ASSERT_EQ(PlayerPrefill(ctx_), kSdkOk);
        ctx_->state.store(kStatePlaying);
        script_.video = {{c.status, 0}, {c.status, 0}};
        EXPECT_EQ(PlayerReadVideoSample(ctx_, 0), 0);
        EXPECT_EQ(ctx_->video_ended.load(), 0u);
        EXPECT_EQ(ctx_->last_error.load(), c.reported_at_once ? c.status : kSdkOk);
        FrameRing* ring = ctx_->display[0].ring;
        SampleRequest request{};
        ASSERT_EQ(FrameRingPeek(ring, &request), 1);
        request.length = 0;
        FrameRingRelease(ring, &request);
        EXPECT_EQ(PlayerReadVideoSample(ctx_, 0), 0);
        EXPECT_EQ(ctx_->video_ended.load(), 1u);
        EXPECT_EQ(ctx_->last_error.load(), c.status);
        // Gone before anything was queued: the prefill fails with that failure.
        WithVideo(100);
        ctx_->display[0].ended.store(0);
        script_.video = {{c.status, 0}};
        ctx_->state.store(kStatePrepare);
        EXPECT_EQ(PlayerPrefill(ctx_), c.status);
        EXPECT_EQ(ctx_->video_ended.load(), 1u);
    }
}

TEST_F(PlayerRead, PrefillFailsOnReadErrorsAndWhenEverythingEnded) {
    WithVideo(100);
    script_.video = {{kSdkErrStreamSyntax, 0}};
    EXPECT_EQ(PlayerPrefill(ctx_), kSdkErrStreamSyntax);
    EXPECT_EQ(ctx_->last_error.load(), kSdkErrStreamSyntax);
    // An empty track ends video; with no audio the prefill fails.
    ctx_->video_ended.store(0);
    script_.video.clear();
    EXPECT_EQ(PlayerPrefill(ctx_), kSdkErrEndOfTrack);
    EXPECT_EQ(ctx_->video_ended.load(), 1u);
    // Audio keeps it going.
    WithAudio(50);
    ctx_->video_ended.store(0);
    ctx_->audio_ended.store(0);
    script_.audio = {{kSdkOk, 20}};
    EXPECT_EQ(PlayerPrefill(ctx_), kSdkOk);
}

TEST_F(PlayerRead, AClosePendingFailsThePrefillAtOnce) {
    WithVideo(100);
    script_.video = {{kSdkOk, 10}};
    ctx_->state.store(kStateClosing);
    EXPECT_TRUE(SdkFailed(PlayerPrefill(ctx_)));
    EXPECT_EQ(script_.reads, 0);
}

TEST_F(PlayerRead, TextSamplesGrowTheirBufferAndNeverGoBuffering) {
    ctx_->reader->has_text = 1;
    ctx_->text_active.store(1);
    ctx_->text_ended.store(0);
    SampleRequest& text = ctx_->text_sample;
    text.buffer = static_cast<uint8_t*>(MemAlloc(4));
    text.capacity = 4;
    script_.text = {{kSdkOk, 100}, {kSdkErrNotYetAvailable, 0}};
    EXPECT_EQ(PlayerReadTextSample(ctx_), 1);  // too small: grown to the size needed
    EXPECT_EQ(text.capacity, 100u);
    EXPECT_EQ(PlayerReadTextSample(ctx_), 1);
    EXPECT_EQ(text.length, 100u);
    EXPECT_EQ(text.buffer[99], 0x5A);
    ctx_->state.store(kStatePlaying);
    EXPECT_EQ(PlayerReadTextSample(ctx_), 1);  // not yet available: no buffering
    EXPECT_EQ(ctx_->state.load(), static_cast<uint32_t>(kStatePlaying));
    EXPECT_EQ(PlayerReadTextSample(ctx_), 0);  // end
    EXPECT_EQ(ctx_->text_ended.load(), 1u);
    EXPECT_EQ(PlayerReadTextSample(ctx_), 0);
    MemFree(text.buffer);
    text = SampleRequest{};
}

}  // namespace
