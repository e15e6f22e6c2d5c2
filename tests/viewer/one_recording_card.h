// A test fixture for playing one committed recording in the viewer: a fresh card that
// holds it as INFINITE/20240512/240512_083015_I.<ext>, the main window on that card, and
// a double click that plays it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ui/ui_app.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/viewer/viewer_card_env.h"
#include "viewer/kv_player.h"
#include "viewer/skin/skin.h"

namespace rrtest {

class OneRecordingCardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        StartUiForTest();
        skin::RegisterSkin();
    }
    // Lays out the card with the recording (a path under tests/data) and opens the main
    // window on it (call from SetUp; failures end the test there).
    void SetUpCard(const std::string& recording) {
        namespace fs = std::filesystem;
        temp_ = TempDir();
        const std::string card = temp_ + "/card";
        fs::create_directories(card + "/INFINITE/20240512");
        fs::create_directories(card + "/EVENT/20240512");
        fs::copy_file(DataPath(recording),
                      card + "/INFINITE/20240512/240512_083015_I" + fs::path(recording).extension().string());
        setenv("RR_PROFILE_DIR", temp_.c_str(), 1);
        setenv("RR_CARD_ROOTS", card.c_str(), 1);
        CRkMainFrame::SetFallbackCardRoot(u"");
        ASSERT_TRUE(frame_.LoadFrame(ui::WS_SYSMENU | ui::WS_MINIMIZEBOX));
        frame_.ShowWindow(ui::SW_SHOW);
        ASSERT_TRUE(PumpUntil([this] { return frame_.RecordList()->GetItemCount() == 1; }, 3000));
    }
    void TearDown() override {
        frame_.Destroy();
        ui::PumpPendingMessages();
        unsetenv("RR_CARD_ROOTS");
    }
    CKvPlayer* Player() { return Viewer().player; }
    // Double-clicks the recording and waits until it plays; false when it does not.
    bool PlayTheRecording() { return PlayFirstRow(&frame_); }

    std::string temp_;
    WatchedFrame frame_;
};

}  // namespace rrtest
