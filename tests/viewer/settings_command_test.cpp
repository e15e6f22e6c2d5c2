// The Settings command on a generated camera card while a recording plays: playback
// pauses while the sheet is open and resumes after it; OK writes the settings record
// back (the card's car number kept) and Cancel leaves the file alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/viewer/viewer_card_env.h"
#include "viewer/kv_player.h"
#include "viewer/main_tables.h"
#include "viewer/settings/player_setting.h"
#include "viewer/skin/skin.h"
#include "viewer/viewer_messages.h"

namespace {

using rrtest::PumpUntil;

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SettingsCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rrtest::StartUiForTest();
        skin::RegisterSkin();
    }
    void SetUp() override {
        temp_ = rrtest::TempDir();
        card_ = rrtest::UseViewerCard(temp_);
        ASSERT_TRUE(rrtest::OpenFrameOnViewerCard(&frame_));
    }
    void TearDown() override {
        ui::SetDialogHook(nullptr);
        frame_.Destroy();
        ui::PumpPendingMessages();
        unsetenv("RR_CARD_ROOTS");
    }
    void PlayFirstRow() { ASSERT_TRUE(rrtest::PlayFirstRow(&frame_)); }

    std::string temp_;
    std::string card_;
    rrtest::WatchedFrame frame_;
};

TEST_F(SettingsCommand, PausesWhileTheSheetIsOpenResumesAfterOkAndWritesTheRecord) {
    const std::string path = card_ + "/__system.cfg";
    const std::vector<uint8_t> before = ReadBytes(path);
    PlayFirstRow();
    int sheets = 0;
    ui::SetDialogHook([&](ui::Dialog& d) {
        ++sheets;
        EXPECT_NE(dynamic_cast<CPlayerSetting*>(&d), nullptr);
        EXPECT_EQ(Viewer().player->GetState(), CKvPlayer::kOpen);
        EXPECT_TRUE(frame_.CommandButton(1)->IsVisible());   // Play shown
        EXPECT_FALSE(frame_.CommandButton(3)->IsVisible());  // Pause hidden
        d.ClickDlgItem(ui::IDOK);
    });
    std::filesystem::remove(path);
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kConfig, 0);
    EXPECT_EQ(sheets, 1);
    EXPECT_TRUE(PumpUntil([] { return Viewer().player->GetState() == CKvPlayer::kPlaying; }, 2000));
    EXPECT_TRUE(frame_.CommandButton(3)->IsVisible());
    // The removed file gave the defaults, which OK wrote back.
    const std::vector<uint8_t> after = ReadBytes(path);
    ASSERT_EQ(after.size(), 49u);
    EXPECT_EQ(after[22], 3);
    EXPECT_EQ(after[26], 12);
    EXPECT_NE(after, before);
}

TEST_F(SettingsCommand, CancelWhilePausedLeavesTheFileAndStaysPaused) {
    const std::string path = card_ + "/__system.cfg";
    const std::vector<uint8_t> before = ReadBytes(path);
    PlayFirstRow();
    Viewer().player->Pause();
    ui::SetDialogHook([](ui::Dialog& d) {
        auto* sheet = dynamic_cast<CPlayerSetting*>(&d);
        ASSERT_NE(sheet, nullptr);
        // The card's record is on the page.
        EXPECT_EQ(sheet->TimePage().GetDlgItemText(CPage1::kIdCarNumber), "12GA3456");
        sheet->TimePage().ClickDlgItem(CPage1::kIdQualityLow);
        d.ClickDlgItem(ui::IDCANCEL);
    });
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kConfig, 0);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(Viewer().player->GetState(), CKvPlayer::kOpen);
}

}  // namespace
