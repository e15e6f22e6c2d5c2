// A camera card for the viewer's tests, laid out in a fresh folder from the committed
// generated recording (tests/data/mp4/rec_basic.mp4: 3 s of H.264 and AAC with a data
// track), and a main window the tests can watch.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/os_time.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "tests/support/test_data.h"
#include "viewer/kv_player.h"
#include "viewer/main_frame.h"
#include "viewer/model/camera_settings.h"
#include "viewer/text_utf.h"
#include "viewer/viewer_messages.h"

namespace rrtest {

// A card under parent/card with the INFINITE/20240512 and EVENT/20240512 folders and the
// committed recordings copied in: each entry is a path under tests/data and the path it
// takes under the card. The card's root.
inline std::string MakeCardWith(const std::string& parent,
                                const std::vector<std::pair<std::string, std::string>>& recordings) {
    namespace fs = std::filesystem;
    const std::string root = parent + "/card";
    fs::create_directories(root + "/INFINITE/20240512");
    fs::create_directories(root + "/EVENT/20240512");
    for (const auto& [from, to] : recordings)
        fs::copy_file(DataPath(from), root + "/" + to);
    return root;
}

// INFINITE/20240512: 240512_083015_I.mp4 (plays), 240512_083115_I.mp4 (2,000 bytes of
// no known container: the engine cannot open it), 240512_083215_I.mp4 (plays);
// EVENT/20240512: REC_2024_05_12_08_35_15_E.mp4 (plays), 240512_083515_E.mp4 (1,024
// bytes: too small to list); "__system.cfg" with the car number 12GA3456. In ALL they sort as listed here, the EVENT one last.
inline std::string MakeViewerCard(const std::string& parent) {
    const std::string root = MakeCardWith(parent, {
        {"mp4/rec_basic.mp4", "INFINITE/20240512/240512_083015_I.mp4"},
        {"mp4/rec_basic.mp4", "INFINITE/20240512/240512_083215_I.mp4"},
        {"mp4/rec_basic.mp4", "EVENT/20240512/REC_2024_05_12_08_35_15_E.mp4"},
    });
    std::ofstream(root + "/INFINITE/20240512/240512_083115_I.mp4") << std::string(2000, 'x');
    std::ofstream(root + "/EVENT/20240512/240512_083515_E.mp4") << std::string(1024, 'x');
    SystemCfg settings;
    SystemCfg_SetDefaults(&settings);
    SystemCfg_SetCarNumber(&settings, u"12GA3456");
    SystemCfg_Write(Utf8ToUtf16(root + "/__system.cfg"), settings);
    return root;
}

// Pumps the UI queue until pred holds or timeout_ms passed; pred's last answer.
template <class Pred>
bool PumpUntil(Pred pred, uint32_t timeout_ms) {
    const uint32_t start = os::TickMs();
    while (!pred()) {
        if (os::TickMs() - start > timeout_ms)
            return false;
        ui::PumpMessagesFor(10);
    }
    return true;
}

// PumpUntil that also measures the window's hold: *longest becomes the longest single
// turn of the queue seen, in ms (a turn runs whatever the window does for one message).
template <class Pred>
bool PumpMeasuring(Pred pred, uint32_t timeout_ms, uint32_t* longest) {
    const uint32_t start = os::TickMs();
    while (!pred()) {
        if (os::TickMs() - start > timeout_ms)
            return false;
        const uint32_t before = os::TickMs();
        ui::PumpMessagesFor(5);
        *longest = std::max(*longest, os::TickMs() - before);
    }
    return true;
}

// Makes the card the viewer's only card, with the profile in temp.
inline void UseCard(const std::string& temp, const std::string& card) {
    setenv("RR_PROFILE_DIR", temp.c_str(), 1);
    setenv("RR_CARD_ROOTS", card.c_str(), 1);
    CRkMainFrame::SetFallbackCardRoot(u"");
}

// A fresh test card under temp that the viewer finds as its only card, with the
// profile in temp too; the card's root.
inline std::string UseViewerCard(const std::string& temp) {
    const std::string card = MakeViewerCard(temp);
    UseCard(temp, card);
    return card;
}

// Opens the main window and waits until it lists `count` recordings.
inline bool OpenFrameListing(CRkMainFrame* frame, int count) {
    if (!frame->LoadFrame(ui::WS_SYSMENU | ui::WS_MINIMIZEBOX))
        return false;
    frame->ShowWindow(ui::SW_SHOW);
    return PumpUntil([frame, count] { return frame->RecordList()->GetItemCount() == count; }, 3000);
}

// Opens the main window and waits until it lists the test card's four recordings.
inline bool OpenFrameOnViewerCard(CRkMainFrame* frame) {
    return OpenFrameListing(frame, 4);
}

// Double-clicks the list's first row and waits until its recording plays; false when it
// does not within 20 s (it takes well under a second, but a loaded machine or a
// sanitizer may make it many times slower).
inline bool PlayFirstRow(CRkMainFrame* frame) {
    CRecordListCtrl* list = frame->RecordList();
    list->Invalidate(false);
    list->UpdateWindow();
    ui::Rect r;
    list->GetItemRect(&r, 0);
    ui::test::MouseDoubleClick(list, ui::Point{r.left + 200, (r.top + r.bottom) / 2});
    return PumpUntil(
        [] { return Viewer().player && Viewer().player->GetState() == CKvPlayer::kPlaying && Viewer().busy == 0; },
        20000);
}

// The main window with a log of the bridge's messages and the advance, by tick.
class WatchedFrame : public CRkFrame {
public:
    struct Event {
        uint32_t msg;
        ui::WParam wp;
        ui::LParam lp;
        uint32_t tick;
    };
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        if (msg == WM_PLAYER_OPENED || msg == WM_PLAYER_STOPPED || msg == WM_PLAYER_POSITION ||
            msg == WM_AUTO_ADVANCE || msg == WM_METADATA_READY || msg == WM_PLAYER_SAMPLES)
            events.push_back(Event{msg, wp, lp, os::TickMs()});
        return CRkFrame::WindowProc(msg, wp, lp);
    }
    size_t Count(uint32_t msg) const {
        size_t n = 0;
        for (const Event& e : events)
            n += e.msg == msg;
        return n;
    }
    const Event* Last(uint32_t msg) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->msg == msg)
                return &*it;
        }
        return nullptr;
    }
    std::vector<Event> events;
};

}  // namespace rrtest
