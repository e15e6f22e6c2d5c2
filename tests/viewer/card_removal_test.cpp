// A card at a fixed folder (RR_CARD_ROOTS, as a fixed mount point is): the folder stays
// when the card goes. A card whose folder empties (a lazy unmount) is noticed: the lists
// empty, playback stops, its car number leaves the title bar, no row is tried against
// it, and the settings sheet writes nothing into the empty folder and says so. Another
// card put in the same folder is listed. A card put in is read once, two seconds after
// its first notice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/os_time.h"
#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_media_notify.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/viewer/viewer_card_env.h"
#include "viewer/kv_player.h"
#include "viewer/main_tables.h"
#include "viewer/model/camera_settings.h"
#include "viewer/settings/player_setting.h"
#include "viewer/skin/skin.h"
#include "viewer/text_utf.h"
#include "viewer/viewer_messages.h"

namespace {

namespace fs = std::filesystem;
using rrtest::PumpUntil;

// The main window with the ticks of its card reads and of the media-inserted notices.
class CardFrame : public rrtest::WatchedFrame {
public:
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        if (msg == WM_FIND_CARD)
            reads.push_back(os::TickMs());
        if (msg == WM_SHELL_MEDIA && lp == ui::SHCNE_MEDIAINSERTED)
            inserted.emplace_back(ui::MediaNoticePath(wp), os::TickMs());
        const ui::LResult result = rrtest::WatchedFrame::WindowProc(msg, wp, lp);
        if (msg == WM_FIND_CARD && listing_read == 0 && RecordList()->GetItemCount() > 0)
            listing_read = reads.size();
        return result;
    }
    std::vector<uint32_t> reads;
    size_t listing_read = 0;  // the number of the read that filled the list (from 1)
    std::vector<std::pair<std::string, uint32_t>> inserted;
};

// Takes every file and folder out of the card's folder, the folder itself staying: what
// a lazy unmount leaves at a fixed mount point.
void EmptyFolder(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
}

class CardRemoval : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rrtest::StartUiForTest();
        skin::RegisterSkin();
    }
    void SetUp() override {
        temp_ = rrtest::TempDir();
        card_ = rrtest::MakeViewerCard(temp_);
        rrtest::UseCard(temp_, card_);
        ui::SetMessageBoxHook([this](const ui::MessageBoxCall& call) {
            boxes_.push_back(call.text);
            return ui::IDOK;
        });
    }
    void TearDown() override {
        ui::SetDialogHook(nullptr);
        ui::SetMessageBoxHook(nullptr);
        frame_.Destroy();
        ui::PumpPendingMessages();
        unsetenv("RR_CARD_ROOTS");
    }
    // Waits until the window has forgotten the card.
    bool CardForgotten() {
        return PumpUntil(
            [this] { return Viewer().card_root.empty() && frame_.RecordList()->GetItemCount() == 0; }, 10000);
    }

    std::string temp_;
    std::string card_;
    std::vector<std::string> boxes_;
    CardFrame frame_;
};

TEST_F(CardRemoval, AnEmptiedCardFolderStopsPlaybackEmptiesTheListsAndClearsTheCarNumber) {
    ASSERT_TRUE(rrtest::OpenFrameOnViewerCard(&frame_));
    EXPECT_EQ(SystemCfg_GetCarNumber(frame_.CardSettings()), u"12GA3456");
    ASSERT_TRUE(rrtest::PlayFirstRow(&frame_));
    EmptyFolder(card_);
    ASSERT_TRUE(CardForgotten());
    EXPECT_EQ(Viewer().player->GetState(), CKvPlayer::kStopped);
    EXPECT_TRUE(SystemCfg_GetCarNumber(frame_.CardSettings()).empty());
    EXPECT_EQ(Viewer().current_list, -1);
    EXPECT_TRUE(boxes_.empty());
    // The empty folder is no drive: it is not taken again, and Config opens nothing.
    ui::SendMessage(&frame_, WM_FIND_CARD, 0, 0);
    EXPECT_TRUE(Viewer().card_root.empty());
    int sheets = 0;
    ui::SetDialogHook([&sheets](ui::Dialog& d) {
        ++sheets;
        d.ClickDlgItem(ui::IDOK);
    });
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kConfig, 0);
    EXPECT_EQ(sheets, 0);
    EXPECT_TRUE(fs::is_empty(card_));
}

TEST_F(CardRemoval, ARecordingEndingAfterTheCardWentTriesNoRow) {
    ASSERT_TRUE(rrtest::OpenFrameOnViewerCard(&frame_));
    ASSERT_TRUE(rrtest::PlayFirstRow(&frame_));
    // The recording ends (its reads failing) at once, before any notice of the card.
    EmptyFolder(card_);
    ui::SendMessage(&frame_, WM_PLAYER_STOPPED, 0, 0);
    const size_t stops = frame_.Count(WM_PLAYER_STOPPED);
    ASSERT_TRUE(CardForgotten());
    ui::PumpMessagesFor(500);
    // No row was opened after the card went: none failed, nothing was named.
    EXPECT_LE(frame_.Count(WM_PLAYER_STOPPED), stops + 1);  // the playing recording's own stop
    EXPECT_EQ(frame_.VideoArea()->Notice().find("could not be played"), std::string::npos);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(Viewer().player->GetState(), CKvPlayer::kStopped);
}

TEST_F(CardRemoval, SettingsAreNotWrittenIntoTheFolderOfACardTakenOut) {
    ASSERT_TRUE(rrtest::OpenFrameOnViewerCard(&frame_));
    ASSERT_TRUE(rrtest::PlayFirstRow(&frame_));
    int sheets = 0;
    ui::SetDialogHook([&](ui::Dialog& d) {
        auto* sheet = dynamic_cast<CPlayerSetting*>(&d);
        ASSERT_NE(sheet, nullptr);
        ++sheets;
        // The card goes while the sheet is open.
        EmptyFolder(card_);
        sheet->TimePage().ClickDlgItem(CPage1::kIdApply);
        d.ClickDlgItem(ui::IDOK);
    });
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kConfig, 0);
    EXPECT_EQ(sheets, 1);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0], "The time settings were not saved: the card is no longer in its drive.");
    EXPECT_EQ(boxes_[1], "The settings were not saved: the card is no longer in its drive.");
    EXPECT_TRUE(fs::is_empty(card_));
    ASSERT_TRUE(CardForgotten());
    EXPECT_TRUE(fs::is_empty(card_));
}

TEST_F(CardRemoval, AnotherCardInTheSameFolderIsListed) {
    ASSERT_TRUE(rrtest::OpenFrameOnViewerCard(&frame_));
    // Card B, made beside, takes the folder's place in one step (card A is kept aside,
    // so the new folder cannot reuse its inode).
    const std::string other = rrtest::MakeCardWith(temp_ + "/b", {
        {"mp4/rec_basic.mp4", "INFINITE/20240512/240601_101010_I.mp4"},
        {"mp4/rec_basic.mp4", "EVENT/20240512/240601_101510_E.mp4"},
    });
    SystemCfg settings;
    SystemCfg_SetDefaults(&settings);
    SystemCfg_SetCarNumber(&settings, u"99XY0001");
    SystemCfg_Write(Utf8ToUtf16(other + "/__system.cfg"), settings);
    fs::rename(card_, temp_ + "/card_a");
    fs::rename(other, card_);
    ASSERT_TRUE(PumpUntil([this] { return frame_.RecordList()->GetItemCount() == 2; }, 15000));
    EXPECT_EQ(SystemCfg_GetCarNumber(frame_.CardSettings()), u"99XY0001");
    EXPECT_EQ(Viewer().card_root, Utf8ToUtf16(card_ + "/"));
}

TEST_F(CardRemoval, ACardPutInIsReadOnceTwoSecondsAfterItsFirstNotice) {
    const std::string aside = temp_ + "/aside";
    fs::rename(card_, aside);
    ASSERT_TRUE(rrtest::OpenFrameListing(&frame_, 0));
    ASSERT_TRUE(PumpUntil([this] { return !frame_.reads.empty(); }, 3000));  // the first search
    frame_.reads.clear();
    frame_.inserted.clear();
    frame_.listing_read = 0;
    fs::rename(aside, card_);
    ASSERT_TRUE(PumpUntil([this] { return frame_.RecordList()->GetItemCount() == 4; }, 15000));
    ASSERT_GT(frame_.listing_read, 0u);
    const uint32_t read_at = frame_.reads[frame_.listing_read - 1];
    // A second read would come at once, or at the latest two seconds after a late notice.
    ui::PumpMessagesFor(3000);
    EXPECT_EQ(frame_.reads.size(), frame_.listing_read);
    // The card's notices came; the read was two seconds after the first of them, unless
    // another volume (a test of another program mounting one) had a read waiting already.
    bool others = false;
    uint32_t first = 0;
    for (const auto& [path, tick] : frame_.inserted) {
        if (path == card_ && first == 0)
            first = tick;
        others = others || (path != card_ && tick <= read_at);
    }
    ASSERT_NE(first, 0u);
    if (!others) {
        EXPECT_GE(read_at - first, 1800u);
    }
}

}  // namespace
