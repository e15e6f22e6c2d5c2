// A test fixture for following a recording made at test time in the main window: a card
// that holds it as INFINITE/20240512/240512_083015_I.mp4, a map server that answers the
// window's probe (so that the follower moves the map's marker), and a log of the scripts
// the map's page is asked to run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/ui_browser.h"
#include "platform/ui/ui_message.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/support/test_data.h"
#include "tests/viewer/viewer_card_env.h"
#include "tests/viewer/viewer_test_helpers.h"
#include "viewer/skin/skin.h"

namespace rrtest {

class MadeRecordingCardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        StartUiForTest();
        skin::RegisterSkin();
    }
    // Lays out the card under temp_ with the recording (a file the test made) and opens
    // the main window on it, its map online (call from SetUp; failures end the test there).
    void SetUpCard(const std::string& recording) {
        const std::string card = temp_ + "/card";
        std::filesystem::create_directories(card + "/INFINITE/20240512");
        std::filesystem::create_directories(card + "/EVENT");
        std::filesystem::copy_file(recording, card + "/INFINITE/20240512/240512_083015_I.mp4");
        UseCard(temp_, card);
        setenv("RR_MAP_SERVER", server_.Address().c_str(), 1);
        ui::BrowserView::SetScriptObserver([this](const std::string& script) { scripts_.push_back(script); });
        ASSERT_TRUE(OpenFrameListing(&frame_, 1));
        ASSERT_FALSE(frame_.MapOffline());
    }
    void TearDown() override {
        ui::BrowserView::SetScriptObserver(nullptr);
        frame_.Destroy();
        ui::PumpPendingMessages();
        unsetenv("RR_CARD_ROOTS");
        unsetenv("RR_MAP_SERVER");
    }
    template <typename T>
    T* Child(int id) {
        return dynamic_cast<T*>(frame_.GetDlgItem(id));
    }

    std::string temp_ = TempDir();
    LoopbackHttpServer server_{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
    std::vector<std::string> scripts_;
    WatchedFrame frame_;
};

}  // namespace rrtest
