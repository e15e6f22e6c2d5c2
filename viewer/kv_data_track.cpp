#include "viewer/kv_data_track.h"

#include <algorithm>
#include <cstring>

#include "engine/player/reader_host.h"
#include "platform/os/os_thread.h"

void KvSampleTable::Clear() {
    std::vector<Entry>().swap(entries_);
    std::vector<uint8_t>().swap(bytes_);
}

uint64_t KvSampleTable::BytesTaken() const {
    return static_cast<uint64_t>(entries_.capacity()) * sizeof(Entry) + bytes_.capacity();
}

template <class T>
bool KvSampleTable::Reserve(std::vector<T>* v, size_t needed, uint64_t other) {
    if (needed <= v->capacity())
        return true;
    // While the buffer grows the old and the new one are both held.
    const uint64_t held = other + static_cast<uint64_t>(v->capacity()) * sizeof(T);
    const uint64_t room = budget_ > held ? (budget_ - held) / sizeof(T) : 0;
    if (needed > room)
        return false;
    const uint64_t wanted = std::max<uint64_t>(needed, std::max<uint64_t>(v->capacity() * 2, 4096 / sizeof(T)));
    v->reserve(static_cast<size_t>(std::min(wanted, room)));
    return true;
}

bool KvSampleTable::Add(uint32_t time_ms, const uint8_t* bytes, uint32_t length) {
    if (length > kMaxSampleBytes || (length && !bytes))
        return false;
    const size_t end = bytes_.size() + length + 1;
    // Offsets are 32-bit.
    if (end > UINT32_MAX)
        return false;
    if (!Reserve(&entries_, entries_.size() + 1, bytes_.capacity()))
        return false;
    if (!Reserve(&bytes_, end, static_cast<uint64_t>(entries_.capacity()) * sizeof(Entry)))
        return false;
    bytes_.insert(bytes_.end(), bytes, bytes + length);
    bytes_.push_back(0);
    entries_.push_back(Entry{time_ms, static_cast<uint32_t>(end)});
    return true;
}

namespace {

// The largest sample read only to pass over it. A track whose tables name a larger one
// is taken as damaged beyond that point: its collection ends there.
constexpr uint32_t kMaxPassedOverBytes = 1 << 20;

// Reads the next sample of the data track, `size` bytes (more than the table keeps),
// into *scratch and drops it, so that the samples after it can be read. The bytes read
// so are taken from *allowance (the file's size: a track whose samples all point at the
// same bytes cannot make the collector read on for ever). False when the sample cannot
// be read or the allowance is used up.
bool PassOverSample(Reader* reader, uint32_t size, uint64_t* allowance, std::vector<uint8_t>* scratch) {
    if (size <= KvSampleTable::kMaxSampleBytes || size > kMaxPassedOverBytes || size > *allowance)
        return false;
    *allowance -= size;
    scratch->resize(size);
    SampleRequest request{};
    request.buffer = scratch->data();
    request.capacity = size;
    request.kind = kTrackText;
    return !SdkFailed(ReaderRead(reader, &request));
}

}  // namespace

KvDataTrackCollector::~KvDataTrackCollector() { Cancel(); }

void KvDataTrackCollector::Clear() {
    complete_.store(false);
    table_.Clear();
    records_ = CRkDataTrackRecords();
}

bool KvDataTrackCollector::Start(const std::u16string& path, DoneFn done, void* user) {
    Cancel();
    Clear();
    path_ = path;
    done_ = done;
    user_ = user;
    cancel_.store(false);
    // The lowest priority: the pictures and the sound come first.
    thread_ = os::StartThread("Data Track", &KvDataTrackCollector::Run, this, -2, 0);
    return thread_ != nullptr;
}

void KvDataTrackCollector::Cancel() {
    if (!thread_)
        return;
    cancel_.store(true);
    os::JoinThread(thread_);
    thread_ = nullptr;
}

void KvDataTrackCollector::Run(void* arg) {
    auto* self = static_cast<KvDataTrackCollector*>(arg);
    ReaderOpenParams params{};
    params.path = self->path_.c_str();
    params.stop = [](void* a) { return static_cast<KvDataTrackCollector*>(a)->cancel_.load(); };
    params.stop_arg = self;
    Reader* reader = nullptr;
    MediaInfo info{};
    if (!SdkFailed(ReaderOpen(&reader, &params)) &&
        !SdkFailed(ReaderGetInfo(reader, &info, params.stop, params.stop_arg)) && info.text_count > 0) {
        // The track lies in the file: it cannot hold more bytes than the file has.
        self->table_.SetBudget(reader->opened_size);
        uint8_t buffer[KvSampleTable::kMaxSampleBytes];
        std::vector<uint8_t> passed_over;
        uint64_t pass_over_allowance = reader->opened_size;
        while (!self->cancel_.load(std::memory_order_relaxed)) {
            SampleRequest request{};
            request.buffer = buffer;
            request.capacity = sizeof buffer;
            request.kind = kTrackText;
            const SdkStatus status = ReaderRead(reader, &request);
            // A sample larger than the table keeps (a damaged sentence) is left out and
            // the collection goes on after it.
            if (status == kSdkErrBufferTooSmall) {
                if (!PassOverSample(reader, request.capacity, &pass_over_allowance, &passed_over))
                    break;
                continue;
            }
            // The end of the track and a failed read end the collection; what was read
            // so far stays.
            if (SdkFailed(status) || request.length > sizeof buffer)
                break;
            if (!self->table_.Add(request.time, buffer, request.length))
                break;
            const uint32_t last = self->table_.Count() - 1;
            // With the zero byte the table keeps after it, as a slot of the sample table.
            self->records_.AddSample(request.time, self->table_.Bytes(last), self->table_.Length(last) + 1);
        }
    }
    ReaderClose(reader);
    if (self->cancel_.load())
        return;
    self->complete_.store(true, std::memory_order_release);
    if (self->done_)
        self->done_(self->user_);
}
