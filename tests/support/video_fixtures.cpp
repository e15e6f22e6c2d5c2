/*
 * Draws test pictures from nothing but a frame index and carries that index from a fake reader to
 * a test decoder. FakeVideoParts stores the source in g_source, FakeOpen copies the pointer into
 * the reader's handle, and FakeRead turns the source's next_frame counters into samples. For TVID
 * a sample holds only the index, and TvidDecode draws the picture from it. The source is borrowed,
 * so it must outlive the readers opened on it, and a TvidPluginScope must be alive when a TVID
 * decoder is selected.
 */
#include "tests/support/video_fixtures.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "engine/base/mem.h"
#include "engine/player/reader_host.h"
#include "engine/video/video_dec.h"

namespace vtest {

std::atomic<int> TvidPluginScope::decodes{0};

uint8_t TestPictureLuma(uint32_t index, uint32_t x, uint32_t y) {
    // The sum peaks at 16 + 63 + 127 = 206, so the cast loses nothing. At the first pixel only the
    // index counts: frames 6 and 70 both give 22.
    return static_cast<uint8_t>(16 + index % 64 + (x + 2 * y) / 2 % 128);
}

uint8_t TestPictureU(uint32_t index, uint32_t x, uint32_t y) {
    // Stays within 59 to 168, so the unsigned subtraction cannot wrap.
    return static_cast<uint8_t>(90 + x % 64 + index % 16 - y % 64 / 2);
}

uint8_t TestPictureV(uint32_t index, uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(170 - y % 64 - index % 16 + x % 64 / 2);
}

void AppendTvidRecord(std::vector<uint8_t>* packet, uint32_t index, bool key) {
    // Lowest byte first: index 300 is stored as 44, 1, 0, 0. TvidProbe returns the fifth byte as
    // it stands.
    const uint8_t record[8] = {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8),
                               static_cast<uint8_t>(index >> 16), static_cast<uint8_t>(index >> 24),
                               static_cast<uint8_t>(key ? 1 : 2), 0, 0, 0};
    packet->insert(packet->end(), record, record + 8);
}

// Finds the start codes first, then gathers the NAL units between them into pictures. A file that
// cannot be opened reads as empty and gives an empty list.
std::vector<std::vector<uint8_t>> ReadAccessUnits(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<size_t> starts;  // first byte of each start code (00 00 01)
    for (size_t i = 0; i + 3 <= s.size(); i++) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // A zero before 00 00 01 belongs to the four-byte start code, so it goes with the unit
            // it introduces, not with the end of the previous one.
            starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    std::vector<std::vector<uint8_t>> units;
    std::vector<uint8_t> current;
    bool has_slice = false;
    for (size_t n = 0; n < starts.size(); n++) {
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : s.size();
        size_t payload = starts[n] + 3;
        if (s[starts[n] + 2] == 0)
            payload++;
        if (payload >= end)
            continue;
        // The low five bits are the NAL unit type: 0x65 gives 5, an IDR slice, and 0x41 gives 1, a
        // slice of another picture.
        const int type = s[payload] & 31;
        const bool slice = type == 1 || type == 5;
        // first_mb_in_slice is Exp-Golomb coded, where 0 is the single bit 1; so the top bit after
        // the NAL header marks a picture's first slice.
        const bool first_mb_zero = slice && payload + 1 < end && (s[payload + 1] & 0x80);
        // Waiting for a slice keeps parameter sets with the picture that follows them: types 7, 8,
        // 5, 1 give the units {7, 8, 5} and {1}.
        if (has_slice && (first_mb_zero || type == 6 || type == 7 || type == 8 || type == 9)) {
            units.push_back(current);
            current.clear();
            has_slice = false;
        }
        current.insert(current.end(), s.begin() + static_cast<long>(starts[n]), s.begin() + static_cast<long>(end));
        has_slice = has_slice || slice;
    }
    if (!current.empty())
        units.push_back(current);
    return units;
}

namespace {

struct TvidContext {
    std::vector<uint8_t> picture;
};

SdkStatus TvidInit(VideoDec* dec, SampleRequest*, VideoTrackInfo*) {
    dec->output_transform = 1;
    auto* ctx = new TvidContext;
    // One I420 picture: 64 x 48 takes 3072 luma bytes and 768 for each chroma plane, 4608 in all.
    ctx->picture.resize(static_cast<size_t>(dec->width) * dec->height * 3 / 2);
    dec->context = ctx;
    return kSdkOk;
}

void TvidClose(VideoDec* dec) {
    delete static_cast<TvidContext*>(dec->context);
    dec->context = nullptr;
}

int TvidProbe(VideoDec*, SampleRequest* sample) {
    return sample->length >= 8 ? static_cast<int>(sample->buffer[4]) : static_cast<int>(kVideoProbeUnknown);
}

// Takes one record per call and moves buffer and length past it, so a 16-byte packet needs two
// calls. A rest shorter than a record is swallowed and leaves the picture untouched.
SdkStatus TvidDecode(VideoDec* dec, SampleRequest* sample, VideoPicture* picture) {
    TvidPluginScope::decodes++;
    if (sample->length < 8) {
        sample->buffer += sample->length;
        sample->length = 0;
        return kSdkOk;
    }
    uint32_t index;
    // The copy works at any alignment but reads in host byte order, which matches AppendTvidRecord
    // on a little-endian host.
    std::memcpy(&index, sample->buffer, 4);
    auto* ctx = static_cast<TvidContext*>(dec->context);
    const uint32_t w = dec->width, h = dec->height;
    uint8_t* y = ctx->picture.data();
    uint8_t* u = y + static_cast<size_t>(w) * h;
    uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
    for (uint32_t r = 0; r < h; r++)
        for (uint32_t c = 0; c < w; c++)
            y[r * w + c] = TestPictureLuma(index, c, r);
    for (uint32_t r = 0; r < h / 2; r++)
        for (uint32_t c = 0; c < w / 2; c++) {
            u[r * (w / 2) + c] = TestPictureU(index, c, r);
            v[r * (w / 2) + c] = TestPictureV(index, c, r);
        }
    // The planes point into the decoder's own buffer: the next decode overwrites them and
    // TvidClose frees them.
    picture->y = y;
    picture->u = u;
    picture->v = v;
    picture->stride = w;
    picture->time = sample->time;
    sample->buffer += 8;
    sample->length -= 8;
    return kSdkOk;
}

void TvidInstall(VideoDecPlugin* plugin) {
    plugin->init = TvidInit;
    plugin->close = TvidClose;
    plugin->probe = TvidProbe;
    plugin->decode = TvidDecode;
}

// The fake reader.
std::mutex g_mutex;
FakeVideoSource* g_source = nullptr;

struct ReaderState {
    FakeVideoSource* source;
};

void FakeClose(void* handle) {
    delete static_cast<ReaderState*>(handle);
}

SdkStatus FakeGetInfo(void* handle, MediaInfo* info) {
    FakeVideoSource* src = static_cast<ReaderState*>(handle)->source;
    info->container_type = kContainerMp4;
    info->duration = src->frame_count * src->frame_ms;
    info->video_count = src->video_tracks;
    for (uint32_t i = 0; i < src->video_tracks; i++) {
        VideoTrackInfo& v = info->video[i];
        v.fourcc = src->fourcc;
        // The second track is twice as wide as the first; FakeRead sizes raw pictures by the same
        // shift.
        v.width = src->width << i;
        v.height = src->height;
        // In thousandths of a frame per second: 40 ms gives 25000. frame_ms must not be 0.
        v.frame_rate = 1000000 / src->frame_ms;
        v.max_sample_size = src->max_sample_size;
    }
    return kSdkOk;
}

SdkStatus FakeRead(void* handle, SampleRequest* request) {
    FakeVideoSource* src = static_cast<ReaderState*>(handle)->source;
    if (request->kind != kTrackVideo)
        return kSdkErrEndOfTrack;
    const uint32_t track = request->track < 2 ? request->track : 0;
    const uint32_t index = src->next_frame[track].load();
    if (index >= src->frame_count)
        return kSdkErrEndOfTrack;
    std::vector<uint8_t> bytes;
    if (!src->units.empty()) {
        // Given units win over any fourcc, and there must be at least frame_count of them.
        bytes = src->units[index];
    } else if (src->fourcc == kTvid) {
        AppendTvidRecord(&bytes, index, index % src->key_interval == 0);
    } else {
        const uint32_t w = src->width << track, h = src->height;
        bytes.resize(static_cast<size_t>(w) * h * 3 / 2);
        for (uint32_t r = 0; r < h; r++)
            for (uint32_t c = 0; c < w; c++)
                bytes[r * w + c] = TestPictureLuma(index, c, r);
        std::memset(bytes.data() + static_cast<size_t>(w) * h, 128, static_cast<size_t>(w) * h / 2);
    }
    if (request->capacity < bytes.size()) {
        // Reports the size needed and leaves next_frame alone, so a retry with a larger buffer
        // gets the same frame.
        request->capacity = static_cast<uint32_t>(bytes.size());
        return kSdkErrBufferTooSmall;
    }
    std::memcpy(request->buffer, bytes.data(), bytes.size());
    request->length = static_cast<uint32_t>(bytes.size());
    request->time = index * src->frame_ms;
    request->duration = src->frame_ms;
    request->key = index % src->key_interval == 0;
    src->next_frame[track] = index + 1;
    return kSdkOk;
}

// Positions every track at the key frame at or before the target and reports the
// target itself, as container readers do.
int FakeSeek(void* handle, uint32_t* ms, uint32_t) {
    FakeVideoSource* src = static_cast<ReaderState*>(handle)->source;
    src->seeks++;
    uint32_t index = *ms / src->frame_ms;
    if (index >= src->frame_count)
        index = src->frame_count ? src->frame_count - 1 : 0;
    // With the default source, 500 ms is frame 12 and goes back to key frame 10; 2000 ms is
    // clamped to frame 24 and goes back to 20.
    index -= index % src->key_interval;
    for (auto& next : src->next_frame)
        next = index;
    return 1;
}

// Unlike FakeSeek, reports where the tracks landed: 500 ms becomes 400. The direction changes
// nothing.
int FakeSeekKey(void* handle, uint32_t* ms, uint32_t direction) {
    const int done = FakeSeek(handle, ms, direction);
    FakeVideoSource* src = static_cast<ReaderState*>(handle)->source;
    *ms = src->next_frame[0].load() * src->frame_ms;
    return done;
}

SdkStatus FakeOpen(Reader** out, ReaderOpenParams*) {
    FakeVideoSource* src;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        src = g_source;
    }
    Reader* reader = MemNew<Reader>();
    reader->lock = LockCreate();
    reader->handle = new ReaderState{src};
    reader->ops.close = FakeClose;
    reader->ops.get_info = FakeGetInfo;
    reader->ops.read_sample = FakeRead;
    reader->ops.seek = FakeSeek;
    reader->ops.seek_key_frame = FakeSeekKey;
    // The counters live in the source, so opening it again restarts every reader that shares it.
    for (auto& next : src->next_frame)
        next = 0;
    *out = reader;
    return kSdkOk;
}

PlayerParts MakeParts() {
    PlayerParts parts = kPlayerEngineParts;
    parts.reader_open = FakeOpen;
    return parts;
}

}  // namespace

TvidPluginScope::TvidPluginScope() {
    decodes = 0;
    VideoDecSetTestPlugin(kTvid, TvidInstall);
}

TvidPluginScope::~TvidPluginScope() {
    VideoDecSetTestPlugin(0, nullptr);
}

// The parts are built once and the same pointer is returned for every source. Only later opens see
// the new source; an open reader keeps its own.
const PlayerParts* FakeVideoParts(FakeVideoSource* source) {
    static const PlayerParts parts = MakeParts();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_source = source;
    return &parts;
}

}  // namespace vtest
