#include "tests/support/card_reader_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/sdk_file.h"

namespace rrtest {

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kNone = ~uint64_t{0};

// What the kernel remembers of one open file: its last read and read-ahead window.
struct Handle {
    uint64_t last_page = kNone;  // the last page of the previous read
    uint64_t window_start = 0;   // pages
    uint64_t window_pages = 0;
};

struct Card {
    std::mutex lock;  // one request at a time
    CardReaderModel model;
    std::map<std::pair<uint64_t, uint64_t>, std::vector<bool>> pages;  // by device and inode
    std::map<const SdkFile*, Handle> handles;
    CardReaderFigures counts{};
    std::chrono::steady_clock::time_point free_at{};
};

Card& TheCard() {
    static Card card;
    return card;
}

// The first window for a read of req pages: 4 times a small request, twice a middling
// one, else the largest.
uint64_t FirstWindow(uint64_t req, uint64_t largest) {
    uint64_t size = 1;
    while (size < req)
        size *= 2;
    if (size <= largest / 32)
        size *= 4;
    else if (size <= largest / 4)
        size *= 2;
    else
        size = largest;
    return std::min(size, largest);
}

// Loads the missing pages of [start, start + count) with device requests of at most the
// largest window each, charging each request (the caller holds the lock).
void Load(Card& card, std::vector<bool>& present, uint64_t file_size, uint64_t start, uint64_t count) {
    const uint64_t largest = card.model.largest_window / kPage;
    const uint64_t end = std::min<uint64_t>(start + count, present.size());
    for (uint64_t p = start; p < end;) {
        if (present[p]) {
            p++;
            continue;
        }
        uint64_t run = 0;
        while (p + run < end && !present[p + run] && run < largest)
            run++;
        const uint64_t bytes = std::min(file_size, (p + run) * kPage) - p * kPage;
        for (uint64_t i = 0; i < run; i++)
            present[p + i] = true;
        const double cost = card.model.latency_s + static_cast<double>(bytes) / card.model.bytes_per_s;
        card.counts.requests++;
        card.counts.bytes += bytes;
        card.counts.device_seconds += cost;
        using Duration = std::chrono::steady_clock::duration;
        const auto now = std::chrono::steady_clock::now();
        card.free_at = std::max(now, card.free_at) +
                       std::chrono::duration_cast<Duration>(std::chrono::duration<double>(cost));
        std::this_thread::sleep_until(card.free_at);
        p += run;
    }
}

void Observe(SdkFile* file, uint64_t position, size_t n) {
    struct stat st {};
    if (!file || fstat(file->fd, &st) != 0 || n == 0 || position >= static_cast<uint64_t>(st.st_size))
        return;
    const auto size = static_cast<uint64_t>(st.st_size);
    const uint64_t end = std::min<uint64_t>(position + n, size);
    Card& card = TheCard();
    std::lock_guard<std::mutex> hold(card.lock);
    card.counts.reads++;
    std::vector<bool>& present = card.pages[{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}];
    const uint64_t file_pages = (size + kPage - 1) / kPage;
    if (present.size() < file_pages)
        present.resize(file_pages, false);
    Handle& h = card.handles[file];
    const uint64_t largest = card.model.largest_window / kPage;
    const uint64_t first = position / kPage;
    const uint64_t last = (end - 1) / kPage;
    const uint64_t req = last - first + 1;
    const bool sequential = h.last_page != kNone && (first == h.last_page || first == h.last_page + 1);
    bool miss = false;
    for (uint64_t p = first; p <= last && !miss; p++)
        miss = !present[p];
    if (miss && file->random_reads) {
        h.window_pages = 0;  // advised random: no read-ahead at all
        Load(card, present, size, first, req);
    } else if (miss) {
        if (first == 0 || sequential || req > largest) {
            const uint64_t window =
                sequential && h.window_pages ? std::min(h.window_pages * 2, largest) : FirstWindow(req, largest);
            h.window_start = first;
            h.window_pages = std::max(window, req);
            Load(card, present, size, first, h.window_pages);
        } else {
            h.window_pages = 0;  // a random read: its own pages only
            Load(card, present, size, first, req);
        }
    } else if (h.window_pages && last >= h.window_start + h.window_pages - h.window_pages / 2 &&
               last < h.window_start + h.window_pages) {
        // Reading into the second half of the window starts the next one.
        h.window_start += h.window_pages;
        h.window_pages = std::min(h.window_pages * 2, largest);
        Load(card, present, size, h.window_start, h.window_pages);
    }
    h.last_page = last;
}

}  // namespace

void CardReaderInstall(const CardReaderModel& model) {
    Card& card = TheCard();
    {
        std::lock_guard<std::mutex> hold(card.lock);
        card.model = model;
        card.pages.clear();
        card.handles.clear();
        card.counts = {};
    }
    FileSetReadObserver(Observe);
}

void CardReaderRemove() {
    FileSetReadObserver(nullptr);
}

void CardReaderForget() {
    Card& card = TheCard();
    std::lock_guard<std::mutex> hold(card.lock);
    card.pages.clear();
    card.handles.clear();
}

CardReaderFigures CardReaderCounts() {
    Card& card = TheCard();
    std::lock_guard<std::mutex> hold(card.lock);
    return card.counts;
}

void CardReaderResetCounts() {
    Card& card = TheCard();
    std::lock_guard<std::mutex> hold(card.lock);
    card.counts = {};
}

}  // namespace rrtest
