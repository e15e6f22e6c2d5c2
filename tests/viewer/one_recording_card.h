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
        temp_ = TempDir();
        const std::string extension = std::filesystem::path(recording).extension().string();
        const std::string name = "INFINITE/20240512/240512_083015_I" + extension;
        UseCard(temp_, MakeCardWith(temp_, {{recording, name}}));
        ASSERT_TRUE(OpenFrameListing(&frame_, 1));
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
