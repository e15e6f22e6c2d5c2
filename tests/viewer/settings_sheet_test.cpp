// The Settings command and its sheet, driven through the dialog hook on a temporary
// camera card: each page shown and saved as a screenshot, and values travelling
// through the pages into "__system.cfg", "__time_ini.cfg" and the profile (Cancel,
// Apply, quality and sensitivity mappings, carried bytes, car number, time zone, the
// password checks of the version page), and the memory and version pages' texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_message.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/support/test_data.h"
#include "viewer/app.h"
#include "viewer/rk_msg_dlg.h"
#include "viewer/settings/player_setting.h"
#include "viewer/text_utf.h"
#include "viewer/viewer_messages.h"

#ifndef RR_ARTIFACT_DIR
// Runs the Settings command of a started application on a temporary card and checks what the
// sheet's pages show and what ends up on disk and in the profile. RunSettings installs a dialog
// hook, opens the sheet and passes it to the test's function, which fills in controls and closes
// the sheet. Afterwards the files are read back byte by byte, mostly against a record from
// SystemRecord. Notices and message boxes go into separate lists, so a test can tell a success
// notice from a warning.
#define RR_ARTIFACT_DIR "artifacts"
#endif

namespace {

namespace fs = std::filesystem;

// Creates the folders on the way to the file and replaces earlier content. On a symbolic link it
// would write to the link's target.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A missing file gives an empty vector, not an error, so tests check the size before they index
// into the result.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 49-byte record: quality, mode, time zone, sensitivities and the carried bytes.
std::vector<uint8_t> SystemRecord(uint8_t quality, uint8_t mode, uint8_t zone, uint16_t sensitivity) {
    // The record starts zeroed, so bytes not set below stay 0: the car number at 28 to 47 and the
    // daylight flag at 48.
    std::vector<uint8_t> b(kSystemCfgSize, 0);
    const char model[] = "CAM-200";
    // Copies the seven letters without their terminator; the zero fill ends the text at byte 7.
    std::copy(model, model + 7, b.begin());
    b[9] = 0x5A;  // model bytes 8-15 are carried too
    // The same sensitivity goes three times into bytes 16 to 21, low byte first: 10 becomes 0A 00.
    for (int i = 0; i < 3; ++i) {
        b[16 + 2 * i] = static_cast<uint8_t>(sensitivity & 0xFF);
        b[17 + 2 * i] = static_cast<uint8_t>(sensitivity >> 8);
    }
    b[22] = quality;
    b[23] = mode;
    // Bytes 24, 25 and 27 get values that differ from the defaults, so a save that rebuilt the
    // record instead of carrying them would show up in a comparison.
    b[24] = 7;
    b[25] = 9;
    b[26] = zone;
    b[27] = 0xAB;
    return b;
}

class SettingsSheet : public ::testing::Test {
protected:
    void SetUp() override {
        // The profile folder has to be set before the application starts, or it would read and
        // write settings outside this test.
        setenv("RR_PROFILE_DIR", rrtest::TempDir().c_str(), 1);
        rrtest::StartUiForTest();
        // The trailing slash is needed, because paths are made by plain string joining, here and
        // for the card root.
        card_ = rrtest::TempDir() + "/";
        fs::create_directories(card_ + "INFINITE");
        fs::create_directories(card_ + "EVENT");
        ASSERT_TRUE(app_.InitInstance());
        ui::PumpMessagesFor(30);
        // Set after the start, so the commands that follow work on this test's card.
        Viewer().card_root = Utf8ToUtf16(card_);
        // Answers each message box with OK and keeps its text, so that a warning cannot hold up
        // the test.
        ui::SetMessageBoxHook([this](const ui::MessageBoxCall& call) {
            boxes_.push_back(call.text);
            return ui::IDOK;
        });
    }
    void TearDown() override {
        // Both hooks refer to this fixture, so they are taken out before the application closes.
        ui::SetDialogHook(nullptr);
        ui::SetMessageBoxHook(nullptr);
        app_.ExitInstance();
        // The main window's end leaves a quit in the queue; the next test starts without it.
        ui::Message msg{};
        while (ui::PeekMessage(&msg, true)) {
        }
    }

    // Runs the Settings command; drive works the sheet. Notice boxes are recorded and
    // closed with their OK button.
    void RunSettings(const std::function<void(CPlayerSetting&)>& drive) {
        // Only the sheet count starts anew with each run; boxes_ and notices_ keep growing until a
        // test clears them.
        sheets_ = 0;
        ui::SetDialogHook([&](ui::Dialog& d) {
            // Notices opened from within the sheet come through this same hook while the sheet's
            // own call is still running, so they are told apart by their template id and closed at
            // once.
            if (d.Template().id == CRkMsgDlg::kResourceId) {
                notices_.push_back(d.GetDlgItemText(CRkMsgDlg::kIdText));
                d.ClickDlgItem(CRkMsgDlg::kIdOk);
                return;
            }
            auto* sheet = dynamic_cast<CPlayerSetting*>(&d);
            ASSERT_NE(sheet, nullptr);
            ++sheets_;
            drive(*sheet);
        });
        // Returns only after the sheet has closed; the hook, which refers to drive, is then
        // removed.
        app_.MainFrame()->OnConfig();
        ui::SetDialogHook(nullptr);
    }

    static void ClickOk(CPlayerSetting& s) { s.ClickDlgItem(ui::IDOK); }

    fs::path SystemPath() const { return card_ + "__system.cfg"; }
    fs::path TimePath() const { return card_ + "__time_ini.cfg"; }

    std::string card_;
    CRiRuvuziApp app_;
    std::vector<std::string> boxes_;
    std::vector<std::string> notices_;
    int sheets_ = 0;
};

TEST_F(SettingsSheet, EachPageShownAndSavedAsScreenshot) {
    WriteBytes(card_ + "version.txt", {'F', 'W', ' ', '1', '.', '2', '.', '3'});
    // Two files' worth of 1048576 bytes, so the memory page has to show 2 MB.
    WriteBytes(card_ + "INFINITE/a.mp4", std::vector<uint8_t>(2 * 1048576, 1));
    fs::create_directories(RR_ARTIFACT_DIR);
    RunSettings([&](CPlayerSetting& s) {
        EXPECT_EQ(s.GetWindowText(), "Settings");
        const char* names[] = {"settings_time_page.png", "settings_memory_page.png", "settings_version_page.png"};
        for (int i = 0; i < s.PageCount(); ++i) {
            s.SetActivePage(i);
            // Pages fill in some of their text from posted messages, so the queue runs before the
            // picture is taken and the texts are compared.
            ui::PumpMessagesFor(20);
            EXPECT_TRUE(s.GetPage(i)->HasWindow());
            EXPECT_TRUE(ui::test::SaveDialogScreenshot(&s, std::string(RR_ARTIFACT_DIR) + "/" + names[i]));
        }
        EXPECT_EQ(s.MemoryPage().GetDlgItemText(CPage2::kIdInfinite), "INFINITE : 2 MB");
        EXPECT_EQ(s.VersionPage().GetDlgItemText(CPage3::kIdFirmware), "FW 1.2.3");
        ClickOk(s);
    });
    EXPECT_EQ(sheets_, 1);
    EXPECT_TRUE(boxes_.empty());  // OK with untouched password fields says nothing
    EXPECT_FALSE(app_.GetProfileInt("Pass", "en", 0));
}

TEST_F(SettingsSheet, NoFileShowsTheDefaultsAndOkCreatesThem) {
    RunSettings([](CPlayerSetting& s) {
        CPage1& p = s.TimePage();
        EXPECT_TRUE(p.IsDlgButtonChecked(CPage1::kIdQualityHigh));
        EXPECT_TRUE(p.IsDlgButtonChecked(CPage1::kIdModeEvent));
        // The slider has three positions, 0, 1 and 2, standing for the levels 1, 5 and 10.
        EXPECT_EQ(p.TrackGetPos(CPage1::kIdSensitivity), 1);
        EXPECT_EQ(p.GetDlgItemText(CPage1::kIdLevel), "5");
        EXPECT_EQ(p.ComboGetCount(CPage1::kIdTimeZone), 25);
        EXPECT_EQ(p.ComboGetCurSel(CPage1::kIdTimeZone), 12);
        EXPECT_EQ(p.GetDlgItemText(CPage1::kIdTimeZone), "(GMT) Coordinated Universal Time, Casablanca, London");
        EXPECT_EQ(p.GetDlgItemText(CPage1::kIdCarNumber), "");
        EXPECT_TRUE(p.IsDlgButtonChecked(CPage1::kIdUnitMph));  // profile default 2
        EXPECT_EQ(p.GetDlgItemText(CPage1::kIdApply), "Apply");
        EXPECT_EQ(p.GetDlgItemText(CPage1::kIdQualityMid), "Normal");
        ClickOk(s);
    });
    const std::vector<uint8_t> b = ReadBytes(SystemPath());
    ASSERT_EQ(b.size(), kSystemCfgSize);
    // Stops at the first zero byte, so this compares only the model name at the start of the
    // record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "CAM-100");
    EXPECT_EQ(b[16], 5);
    EXPECT_EQ(b[22], 3);
    EXPECT_EQ(b[23], 2);
    EXPECT_EQ(b[24], 0);
    EXPECT_EQ(b[25], 1);
    EXPECT_EQ(b[26], 12);
    EXPECT_EQ(b[48], 0);
    // The fallback -1 tells a stored 2 from a key that was never written.
    EXPECT_EQ(app_.GetProfileInt("SpeedUnit", "disp", -1), 2);
}

TEST_F(SettingsSheet, CancelWritesNothing) {
    const std::vector<uint8_t> before = SystemRecord(1, 0, 3, 1);
    WriteBytes(SystemPath(), before);
    RunSettings([](CPlayerSetting& s) {
        // Changes one value kept on the card and one kept in the profile, so Cancel is checked for
        // both places.
        s.TimePage().ClickDlgItem(CPage1::kIdQualityMid);
        s.TimePage().ClickDlgItem(CPage1::kIdUnitKnot);
        s.ClickDlgItem(ui::IDCANCEL);
    });
    EXPECT_EQ(ReadBytes(SystemPath()), before);
    EXPECT_EQ(app_.GetProfileInt("SpeedUnit", "disp", -1), -1);
    EXPECT_FALSE(fs::exists(TimePath()));
}

TEST_F(SettingsSheet, ApplyThenCancelWritesOnlyTheClockFile) {
    RunSettings([](CPlayerSetting& s) {
        CPage1& p = s.TimePage();
        // The fourth number is the day; the third, 0, is the weekday.
        ASSERT_TRUE(p.DateTimeSetTime(CPage1::kIdClock, ui::DialogTime{2025, 11, 0, 30, 17, 45, 9, 0}));
        // Apply writes the clock file at once, so the Cancel after it cannot take that back, while
        // the settings record stays unwritten.
        p.ClickDlgItem(CPage1::kIdApply);
        s.ClickDlgItem(ui::IDCANCEL);
    });
    EXPECT_EQ(notices_, std::vector<std::string>{"Time settings have been saved."});
    EXPECT_FALSE(fs::exists(SystemPath()));
    RkSystemTime t{};
    ASSERT_EQ(TimeIniCfg_Read(Utf8ToUtf16(TimePath().string()), &t), kSdkOk);
    EXPECT_EQ(t.year, 2025);
    EXPECT_EQ(t.month, 11);
    EXPECT_EQ(t.day, 30);
    EXPECT_EQ(t.hour, 17);
    EXPECT_EQ(t.minute, 45);
    EXPECT_EQ(t.second, 9);
    // The page shows the saved value the next time.
    RunSettings([](CPlayerSetting& s) {
        EXPECT_EQ(s.TimePage().DateTimeShownText(CPage1::kIdClock), "2025-11-30 17:45:09");
        s.ClickDlgItem(ui::IDCANCEL);
    });
}

TEST_F(SettingsSheet, ShortClockFileShowsTheCurrentTime) {
    WriteBytes(TimePath(), std::vector<uint8_t>(20, 0));
    RunSettings([](CPlayerSetting& s) {
        const ui::DialogTime shown = s.TimePage().DateTimeGetTime(CPage1::kIdClock);
        // Compares only the year, since the seconds may move on between the sheet and this line.
        EXPECT_EQ(shown.year, ui::LocalTimeNow().year);
        s.ClickDlgItem(ui::IDCANCEL);
    });
}

TEST_F(SettingsSheet, QualityZeroShowsHighAndOkKeepsTheCarriedBytes) {
    WriteBytes(SystemPath(), SystemRecord(0, 0, 21, 1));
    RunSettings([](CPlayerSetting& s) {
        CPage1& p = s.TimePage();
        EXPECT_TRUE(p.IsDlgButtonChecked(CPage1::kIdQualityHigh));
        EXPECT_TRUE(p.IsDlgButtonChecked(CPage1::kIdModeInfinite));
        EXPECT_EQ(p.TrackGetPos(CPage1::kIdSensitivity), 0);
        EXPECT_EQ(p.ComboGetCurSel(CPage1::kIdTimeZone), 21);
        ClickOk(s);
    });
    const std::vector<uint8_t> b = ReadBytes(SystemPath());
    ASSERT_EQ(b.size(), kSystemCfgSize);
    // Differs from the file at the start in byte 22 alone: the page shows quality 0 as high, and
    // OK stores that as 3. The other bytes must come back as they were.
    std::vector<uint8_t> expected = SystemRecord(3, 0, 21, 1);
    EXPECT_EQ(b, expected);
}

// An older firmware's 30-byte file: the page shows its values (none of the defaults),
// and OK writes back what was read, zeros after it, with the user's one change.
TEST_F(SettingsSheet, ShortFileOfOlderFirmwareIsReadWithZerosAndOkKeepsIt) {
    std::vector<uint8_t> file = SystemRecord(1, 0, 21, 10);
    file[28] = 'A';
    file[29] = 'B';
    // Cuts the record after two car number bytes, so the page can show only AB and the daylight
    // flag at byte 48 is absent.
    file.resize(30);
    WriteBytes(SystemPath(), file);
    RunSettings([](CPlayerSetting& s) {
        CPage1& p = s.TimePage();
        EXPECT_TRUE(p.IsDlgButtonChecked(CPage1::kIdQualityLow));
        EXPECT_TRUE(p.IsDlgButtonChecked(CPage1::kIdModeInfinite));
        EXPECT_EQ(p.TrackGetPos(CPage1::kIdSensitivity), 2);
        EXPECT_EQ(p.ComboGetCurSel(CPage1::kIdTimeZone), 21);
        EXPECT_EQ(p.GetDlgItemText(CPage1::kIdCarNumber), "AB");
        EXPECT_FALSE(p.IsDlgButtonChecked(CPage1::kIdDaylight));
        p.ClickDlgItem(CPage1::kIdQualityMid);
        ClickOk(s);
    });
    std::vector<uint8_t> expected = file;
    // The saved file has the full 49 bytes: the 30 that were read, zeros up to the end, and byte
    // 22 changed from 1 to 2.
    expected.resize(kSystemCfgSize, 0);
    expected[22] = 2;
    EXPECT_EQ(ReadBytes(SystemPath()), expected);
    EXPECT_TRUE(boxes_.empty());
    // The main window's own copy of the settings must follow the saved file.
    EXPECT_EQ(app_.MainFrame()->CardSettings().quality, 2);
}

// Read-only settings files are left as they are, and the user is told; symbolic links
// are written through to their targets and stay links.
TEST_F(SettingsSheet, ReadOnlyFilesAreLeftAndLinksWrittenThrough) {
    const std::vector<uint8_t> record = SystemRecord(3, 2, 12, 5);
    // Filled with one repeated value, so that a single written byte would show in the comparison.
    const std::vector<uint8_t> clock(kTimeIniCfgSize, 0x11);
    // Used for both halves of the test: it writes the clock with Apply, then picks low quality and
    // saves with OK.
    auto change_both = [](CPlayerSetting& s) {
        CPage1& p = s.TimePage();
        ASSERT_TRUE(p.DateTimeSetTime(CPage1::kIdClock, ui::DialogTime{2025, 11, 0, 30, 17, 45, 9, 0}));
        p.ClickDlgItem(CPage1::kIdApply);
        p.ClickDlgItem(CPage1::kIdQualityLow);
        ClickOk(s);
    };

    WriteBytes(SystemPath(), record);
    WriteBytes(TimePath(), clock);
    // The permissions are taken away only now, because the files had to be written first.
    fs::permissions(SystemPath(), fs::perms(0444));
    fs::permissions(TimePath(), fs::perms(0444));
    RunSettings(change_both);
    // One box for each refused file, in the order of the steps: Apply for the clock, then OK for
    // the record.
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0], "The time settings were not saved: " + TimePath().string() + " is read-only.");
    EXPECT_EQ(boxes_[1], "The settings were not saved: " + SystemPath().string() +
                             " is read-only. The card keeps its earlier settings.");
    EXPECT_TRUE(notices_.empty());
    EXPECT_EQ(ReadBytes(SystemPath()), record);
    EXPECT_EQ(ReadBytes(TimePath()), clock);
    EXPECT_EQ(fs::status(SystemPath()).permissions() & fs::perms::all, fs::perms(0444));
    EXPECT_EQ(fs::status(TimePath()).permissions() & fs::perms::all, fs::perms(0444));
    EXPECT_EQ(app_.MainFrame()->CardSettings().quality, 3);  // what the card holds

    // The same files behind links, relative ones into a folder of the card.
    const fs::path system_target = card_ + "cfg/system.bin";
    const fs::path time_target = card_ + "cfg/time.bin";
    for (const fs::path& p : {SystemPath(), TimePath()})
        fs::remove(p);
    WriteBytes(system_target, record);
    WriteBytes(time_target, clock);
    // A relative target is resolved from the link's own folder, so this leads to cfg/system.bin on
    // the card.
    fs::create_symlink("cfg/system.bin", SystemPath());
    fs::create_symlink("cfg/time.bin", TimePath());
    // The two boxes of the first run would otherwise still be in the list.
    boxes_.clear();
    RunSettings(change_both);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(notices_, std::vector<std::string>{"Time settings have been saved."});
    // A save that replaced the file by renaming a new one over it would have turned the link into
    // a plain file.
    EXPECT_TRUE(fs::is_symlink(SystemPath()));
    EXPECT_TRUE(fs::is_symlink(TimePath()));
    std::vector<uint8_t> expected = record;
    expected[22] = 1;
    EXPECT_EQ(ReadBytes(system_target), expected);
    RkSystemTime t{};
    ASSERT_EQ(TimeIniCfg_Read(Utf8ToUtf16(time_target.string()), &t), kSdkOk);
    EXPECT_EQ(t.year, 2025);
    EXPECT_EQ(t.minute, 45);
}

TEST_F(SettingsSheet, SliderEndShowsTenAtOnceAndPageValuesReachTheFile) {
    WriteBytes(SystemPath(), SystemRecord(2, 2, 12, 5));
    RunSettings([](CPlayerSetting& s) {
        CPage1& p = s.TimePage();
        EXPECT_TRUE(p.IsDlgButtonChecked(CPage1::kIdQualityMid));
        // The level text must change during the drag, without waiting for OK.
        p.DragTrackBar(CPage1::kIdSensitivity, 2);
        EXPECT_EQ(p.GetDlgItemText(CPage1::kIdLevel), "10");
        p.ClickDlgItem(CPage1::kIdQualityLow);
        p.ClickDlgItem(CPage1::kIdModeInfinite);
        p.ComboSetCurSel(CPage1::kIdTimeZone, 24);
        p.ClickDlgItem(CPage1::kIdDaylight);
        p.ClickDlgItem(CPage1::kIdUnitKmh);
        // UTF-8 text with one Hangul letter and one accented e; only the second has a place in the
        // card's single-byte encoding.
        p.SetDlgItemText(CPage1::kIdCarNumber, "12\xEA\xB0\x80 3456 caf\xC3\xA9 and more text");
        ClickOk(s);
    });
    const std::vector<uint8_t> b = ReadBytes(SystemPath());
    ASSERT_EQ(b.size(), kSystemCfgSize);
    // One slider sets all three sensitivities, at bytes 16, 18 and 20.
    EXPECT_EQ(b[16], 10);
    EXPECT_EQ(b[18], 10);
    EXPECT_EQ(b[20], 10);
    EXPECT_EQ(b[22], 1);
    EXPECT_EQ(b[23], 0);
    // 24 is the last of the 25 list entries, so this also covers the upper end of the range.
    EXPECT_EQ(b[26], 24);
    EXPECT_EQ(b[48], 1);
    // A character without a Windows-1252 byte becomes '?'; cut to 19 bytes and a zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[28]), 20), std::string("12? 3456 caf\xE9 and m\0", 20));
    EXPECT_EQ(app_.GetProfileInt("SpeedUnit", "disp", -1), 0);
}

TEST_F(SettingsSheet, UnknownTimeZoneIsKeptWhenNoneIsPicked) {
    WriteBytes(SystemPath(), SystemRecord(3, 2, 30, 5));
    RunSettings([](CPlayerSetting& s) {
        // Zone 30 lies beyond the 25 entries, so nothing is selected. Writing the empty selection
        // back would destroy the card's value; the save must leave the byte alone.
        EXPECT_EQ(s.TimePage().ComboGetCurSel(CPage1::kIdTimeZone), ui::CB_ERR);
        ClickOk(s);
    });
    EXPECT_EQ(ReadBytes(SystemPath())[26], 30);
}

TEST_F(SettingsSheet, PasswordMismatchKeepsTheSheetOpenOnOkAndOnTheCloseBox) {
    // Stored before the sheet opens, so that the page has an old password to show.
    ASSERT_TRUE(app_.WriteProfileString("Pass", "pw", "old"));
    RunSettings([&](CPlayerSetting& s) {
        s.SetActivePage(2);
        CPage3& p = s.VersionPage();
        EXPECT_EQ(p.GetDlgItemText(CPage3::kIdNewPassword), "old");
        EXPECT_EQ(p.GetDlgItemText(CPage3::kIdViewer), "Viewer:0.0.8");
        EXPECT_EQ(p.GetDlgItemText(CPage3::kIdFirmware), "");  // no version.txt
        // The two entries differ only in the case of one letter, which must count as a mismatch.
        p.SetDlgItemText(CPage3::kIdNewPassword, "New");
        p.SetDlgItemText(CPage3::kIdConfirm, "new");
        ClickOk(s);
        EXPECT_FALSE(s.IsEnded());
        // The close box makes the same check as OK, so a mismatch keeps the sheet open here as
        // well and adds a second box.
        ui::SendMessage(&s, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
        EXPECT_FALSE(s.IsEnded());
        EXPECT_EQ(boxes_, (std::vector<std::string>{"Confirm Password!", "Confirm Password!"}));
        // The button checks the same way.
        p.ClickDlgItem(CPage3::kIdChange);
        EXPECT_EQ(boxes_.back(), "Confirm Password!");
        p.SetDlgItemText(CPage3::kIdConfirm, "New");
        ClickOk(s);
        EXPECT_TRUE(s.IsEnded());
    });
    EXPECT_EQ(boxes_.back(), "Password Changed!");
    EXPECT_EQ(app_.GetProfileString("Pass", "pw", ""), "New");
    // The OK that finally went through also saved the card's settings.
    EXPECT_TRUE(fs::exists(SystemPath()));
}

TEST_F(SettingsSheet, NewPasswordConfirmedByTheCloseBoxIsStoredButTheSwitchIsNot) {
    RunSettings([&](CPlayerSetting& s) {
        s.SetActivePage(2);
        CPage3& p = s.VersionPage();
        p.ClickDlgItem(CPage3::kIdEnable);
        p.SetDlgItemText(CPage3::kIdNewPassword, "abc");
        p.SetDlgItemText(CPage3::kIdConfirm, "abc");
        ui::SendMessage(&s, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
        EXPECT_TRUE(s.IsEnded());
    });
    EXPECT_EQ(boxes_, std::vector<std::string>{"Password Changed!"});
    EXPECT_EQ(app_.GetProfileString("Pass", "pw", ""), "abc");
    // Closing with the box stores a confirmed password, but is otherwise like Cancel: neither the
    // switch nor the settings file is written. The fallback -1 shows that the key is absent.
    EXPECT_EQ(app_.GetProfileInt("Pass", "en", -1), -1);
    EXPECT_FALSE(fs::exists(SystemPath()));
}

TEST_F(SettingsSheet, EnablingWithEmptyFieldsStoresTheSwitchAndAnEmptyPassword) {
    RunSettings([&](CPlayerSetting& s) {
        s.SetActivePage(2);
        CPage3& p = s.VersionPage();
        EXPECT_FALSE(p.IsDlgButtonChecked(CPage3::kIdEnable));
        EXPECT_EQ(p.GetDlgItemText(CPage3::kIdEnable), "Enable Password");
        p.ClickDlgItem(CPage3::kIdEnable);
        ClickOk(s);
    });
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(app_.GetProfileInt("Pass", "en", 0), 1);
    EXPECT_EQ(app_.GetProfileString("Pass", "pw", "unset"), "unset");  // absent reads as empty
    // The next start asks, and an empty entry is accepted.
    CRiRuvuziApp next;
    // Replaces the sheet's hook: the only dialog expected now is the password question of the next
    // start, answered with its field left empty.
    ui::SetDialogHook([](ui::Dialog& d) {
        EXPECT_EQ(d.Template().id, CPassInput::kResourceId);
        d.ClickDlgItem(ui::IDOK);
    });
    // The first application ends before the second starts, as both use the same profile and viewer
    // state. TearDown calls this again, so it has to bear a second call.
    app_.ExitInstance();
    EXPECT_TRUE(next.InitInstance());
    EXPECT_TRUE(next.LoginWasAsked());
    next.ExitInstance();
}

TEST_F(SettingsSheet, MemoryPageCountsSubfoldersAndShowsFourDigitMegabytes) {
    // One byte short of a megabyte, to show that sizes are cut and not rounded: the page gives 0
    // MB.
    WriteBytes(card_ + "INFINITE/one.mp4", std::vector<uint8_t>(1048575, 0));
    // Lies one folder deeper, so its 3 MB appear only if the count goes into subfolders.
    WriteBytes(card_ + "EVENT/2024/clip.mp4", std::vector<uint8_t>(3 * 1048576, 0));
    RunSettings([](CPlayerSetting& s) {
        s.SetActivePage(1);
        CPage2& p = s.MemoryPage();
        // The folder walk waits for the posted message.
        EXPECT_EQ(p.GetDlgItemText(CPage2::kIdInfinite), "INFINITE :");
        ui::PumpPendingMessages();
        EXPECT_EQ(p.GetDlgItemText(CPage2::kIdInfinite), "INFINITE : 0 MB");
        EXPECT_EQ(p.GetDlgItemText(CPage2::kIdEvent), "EVENT : 3 MB");
        EXPECT_EQ(p.GetDlgItemTextColor(CPage2::kIdInfinite), CPage2::kInfiniteColor);
        EXPECT_EQ(p.GetDlgItemTextColor(CPage2::kIdEvent), CPage2::kEventColor);
        // Disk sizes differ between machines, so only the form is checked: at least four digits,
        // so 512 would have to appear as 0512.
        EXPECT_TRUE(std::regex_match(p.GetDlgItemText(CPage2::kIdTotal), std::regex("Total Memory : [0-9]{4,}MB")));
        EXPECT_TRUE(
            std::regex_match(p.GetDlgItemText(CPage2::kIdAvailable), std::regex("Available Memory : [0-9]{4,}MB")));
        EXPECT_FALSE(p.IsDlgItemVisible(1103));
        EXPECT_EQ(p.GetDlgItemText(1063), "Memory Info");
        s.ClickDlgItem(ui::IDCANCEL);
    });
}

TEST_F(SettingsSheet, WithoutACardTheMemoryPageKeepsItsLabelsAndTheCommandDoesNothing) {
    // The sheet gets a pointer to this record, so it is declared first and outlives the sheet.
    SystemCfg working{};
    CPlayerSetting sheet(nullptr, u"/no/such/card/", &working);
    ui::SetDialogHook([&](ui::Dialog&) {
        sheet.SetActivePage(1);
        ui::PumpPendingMessages();
        // With no folder to measure, the page keeps the text its controls were created with, even
        // after the queue has run.
        EXPECT_EQ(sheet.MemoryPage().GetDlgItemText(CPage2::kIdTotal), "Total : 4GB");
        EXPECT_EQ(sheet.MemoryPage().GetDlgItemText(CPage2::kIdEvent), "EVENT :");
    });
    // The hook leaves the sheet open, and DoModal then reports IDCANCEL.
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);

    Viewer().card_root = u"/no/such/card/";
    // The function given here is never reached: without a card the command returns before it opens
    // a sheet, so the count stays at 0.
    RunSettings([](CPlayerSetting&) {});
    EXPECT_EQ(sheets_, 0);
}

}  // namespace
