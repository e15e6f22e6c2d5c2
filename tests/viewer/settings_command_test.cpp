// The Settings command on a generated camera card while a recording plays: playback
// pauses while the sheet is open and resumes after it; OK writes the settings record
// back (the card's car number kept) and Cancel leaves the file alone; a card that cannot
// be written keeps its files and the user is told why.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/viewer/unwritable_folder.h"
#include "tests/viewer/viewer_card_env.h"
#include "viewer/kv_player.h"
#include "viewer/main_tables.h"
#include "viewer/settings/player_setting.h"
#include "viewer/text_utf.h"
#include "viewer/skin/skin.h"
#include "viewer/viewer_messages.h"

namespace {

using rrtest::PumpUntil;

// Sends the Settings command to a real main window while a recording plays and watches the player,
// the card's files and the message boxes. SendMessage returns only when the sheet has closed, so
// the work inside the sheet is done by a dialog hook that clicks its controls and ends it. The
// tests read the settings file before and after the command, and wait with PumpUntil for playback,
// which starts again through the message queue.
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
        // The hooks are global and may hold references to a finished test's locals, so they go
        // before the frame is destroyed. The environment variable also outlives the test and would
        // steer the next one to this card.
        ui::SetDialogHook(nullptr);
        ui::SetMessageBoxHook(nullptr);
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
        // The player must be paused already when the sheet appears, with Play offered in place of
        // Pause.
        EXPECT_EQ(Viewer().player->GetState(), CKvPlayer::kOpen);
        EXPECT_TRUE(frame_.CommandButton(1)->IsVisible());   // Play shown
        EXPECT_FALSE(frame_.CommandButton(3)->IsVisible());  // Pause hidden
        d.ClickDlgItem(ui::IDOK);
    });
    // Removed only after playback has started, so that the command itself meets a card without a
    // settings file.
    std::filesystem::remove(path);
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kConfig, 0);
    EXPECT_EQ(sheets, 1);
    EXPECT_TRUE(PumpUntil([] { return Viewer().player->GetState() == CKvPlayer::kPlaying; }, 2000));
    EXPECT_TRUE(frame_.CommandButton(3)->IsVisible());
    // The removed file gave the defaults, which OK wrote back.
    const std::vector<uint8_t> after = ReadBytes(path);
    // A full record is written: byte 22 is the quality, 3 for high, and byte 26 the time zone's
    // index, 12 for GMT.
    ASSERT_EQ(after.size(), 49u);
    EXPECT_EQ(after[22], 3);
    EXPECT_EQ(after[26], 12);
    EXPECT_NE(after, before);
}

TEST_F(SettingsCommand, CancelWhilePausedLeavesTheFileAndStaysPaused) {
    const std::string path = card_ + "/__system.cfg";
    const std::vector<uint8_t> before = ReadBytes(path);
    PlayFirstRow();
    // The user paused before opening the sheet. Only a pause made by the command itself may be
    // undone afterwards, so the player has to stay in kOpen.
    Viewer().player->Pause();
    ui::SetDialogHook([](ui::Dialog& d) {
        auto* sheet = dynamic_cast<CPlayerSetting*>(&d);
        ASSERT_NE(sheet, nullptr);
        // The card's record is on the page.
        EXPECT_EQ(sheet->TimePage().GetDlgItemText(CPage1::kIdCarNumber), "12GA3456");
        // Makes a change for Cancel to throw away; without it, an unchanged file would prove
        // little.
        sheet->TimePage().ClickDlgItem(CPage1::kIdQualityLow);
        d.ClickDlgItem(ui::IDCANCEL);
    });
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kConfig, 0);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(Viewer().player->GetState(), CKvPlayer::kOpen);
}

TEST_F(SettingsCommand, ACardThatCannotBeWrittenKeepsItsFilesAndSaysWhy) {
    PlayFirstRow();
    std::vector<ui::MessageBoxCall> boxes;
    ui::SetMessageBoxHook([&boxes](const ui::MessageBoxCall& call) {
        boxes.push_back(call);
        return ui::IDOK;
    });
    int tried = 0;
    // Both kinds run through the same steps. The folder object belongs to one round and is gone
    // before the next begins.
    for (const rrtest::Unwritable kind : {rrtest::Unwritable::kReadOnly, rrtest::Unwritable::kFull}) {
        const std::string root = temp_ + (kind == rrtest::Unwritable::kFull ? "/full" : "/readonly");
        const std::string path = root + "/__system.cfg";
        rrtest::UnwritableFolder folder;
        // Make runs the callback to put a settings file in place and returns the error number that
        // writing there will give, or 0 when this machine cannot provide such a folder. That kind
        // is then passed over.
        const int error = folder.Make(root, kind, [&] { std::filesystem::copy_file(card_ + "/__system.cfg", path); });
        if (error == 0)
            continue;
        ++tried;
        const std::vector<uint8_t> before = ReadBytes(path);
        Viewer().card_root = Utf8ToUtf16(root + "/");
        boxes.clear();
        ui::SetDialogHook([](ui::Dialog& d) {
            auto* sheet = dynamic_cast<CPlayerSetting*>(&d);
            ASSERT_NE(sheet, nullptr);
            sheet->TimePage().ClickDlgItem(CPage1::kIdApply);  // the clock file
            sheet->TimePage().ClickDlgItem(CPage1::kIdQualityLow);
            d.ClickDlgItem(ui::IDOK);
        });
        ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kConfig, 0);
        // Builds the expected reason: a full disk has its own sentence, other errors are given
        // with the system's text.
        const auto why = [error](const std::string& file) {
            return error == ENOSPC ? "there is not enough space for " + file
                                   : file + " could not be written (" + std::generic_category().message(error) + ")";
        };
        // Apply tries the clock file first and OK the settings file after it, so the boxes come in
        // this order, one for each failed file.
        ASSERT_EQ(boxes.size(), 2u) << root;
        EXPECT_EQ(boxes[0].text, "The time settings were not saved: " + why(root + "/__time_ini.cfg") + ".");
        EXPECT_EQ(boxes[1].text, "The settings were not saved: " + why(path) + ". The card keeps its earlier settings.");
        EXPECT_EQ(boxes[1].type, ui::MB_OK | ui::MB_ICONWARNING);
        EXPECT_EQ(ReadBytes(path), before);
        // A failed write must not leave an empty or partial clock file behind.
        EXPECT_FALSE(std::filesystem::exists(root + "/__time_ini.cfg"));
        // The window goes on with what the card holds.
        EXPECT_EQ(frame_.CardSettings().quality, 3);
        // Playback resumes after a failed save too, which also gives the next round a playing
        // recording to start from.
        EXPECT_TRUE(PumpUntil([] { return Viewer().player->GetState() == CKvPlayer::kPlaying; }, 2000));
    }
    if (tried == 0)
        GTEST_SKIP() << "no unwritable folder can be made here (needs tmpfs mounts)";
}

}  // namespace
