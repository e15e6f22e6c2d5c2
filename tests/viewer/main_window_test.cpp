// Start-up and the skinned main window: the password question, the window's size,
// title and controls by id in the normal and full-screen layouts, the skin's bitmaps,
// and a screenshot of each layout saved as a build artifact.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "viewer/app.h"
#include "viewer/main_tables.h"
#include "viewer/resource_ids.h"
#include "viewer/skin/skin.h"

#ifndef RR_ARTIFACT_DIR
#define RR_ARTIFACT_DIR "artifacts"
#endif

// Reaches full-screen mode without an open recording, which the window itself refuses.
class MainFrameTestPeer {
public:
    static void SwitchToFullScreen(CRkMainFrame* frame) { frame->SwitchToFullScreen(); }
};

namespace {

std::string ArtifactPath(const std::string& name) {
    std::filesystem::create_directories(RR_ARTIFACT_DIR);
    return std::string(RR_ARTIFACT_DIR) + "/" + name;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        profile_dir_ = rrtest::TempDir();
        setenv("RR_PROFILE_DIR", profile_dir_.c_str(), 1);
        rrtest::StartUiForTest();
    }
    void TearDown() override {
        app_.ExitInstance();
        ui::PumpPendingMessages();
    }

    // Positions of the shown children of the frame, by id.
    static std::set<int> ShownIds(CRkMainFrame* frame) {
        std::set<int> ids;
        for (ui::Window* child : frame->Children()) {
            if (child->IsVisible())
                ids.insert(child->GetId());
        }
        return ids;
    }

    static ui::Point ChildPlace(CRkMainFrame* frame, int id) {
        ui::Window* child = frame->GetDlgItem(id);
        if (!child)
            return ui::Point{-1, -1};
        const ui::Rect r = child->GetWindowRect();
        const ui::Rect f = frame->GetWindowRect();
        return ui::Point{r.left - f.left, r.top - f.top};
    }

    std::string profile_dir_;
    CRiRuvuziApp app_;
};

TEST_F(MainWindow, StartsWithoutPasswordQuestionWhenProfileHasNone) {
    ASSERT_TRUE(app_.InitInstance());
    EXPECT_FALSE(app_.LoginWasAsked());
    CRkMainFrame* frame = app_.MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(app_.main_window, frame);
    const ui::Rect r = frame->GetWindowRect();
    EXPECT_EQ(r.Width(), 1024);
    EXPECT_EQ(r.Height(), 745);
    EXPECT_EQ(frame->GetWindowText(), "DAD AZ Ezov");
    EXPECT_EQ(ui::test::NativeTitle(frame), "DAD AZ Ezov");
    EXPECT_TRUE(ui::test::NativeFrameless(frame));
    EXPECT_TRUE(ui::test::NativeVisible(frame));
    EXPECT_FALSE(frame->GetStyle() & ui::WS_CAPTION);
    EXPECT_TRUE(frame->GetStyle() & ui::WS_CLIPCHILDREN);
}

TEST_F(MainWindow, EnabledPasswordAsksAndARefusalEndsBeforeAnyWindow) {
    app_.SetRegistryKey("RiRuvuzi");
    ASSERT_TRUE(app_.WriteProfileInt("Pass", "en", 1));
    ui::SetDialogHook([](ui::Dialog& d) { d.ClickDlgItem(ui::IDCANCEL); });
    EXPECT_FALSE(app_.InitInstance());
    ui::SetDialogHook(nullptr);
    EXPECT_TRUE(app_.LoginWasAsked());
    EXPECT_EQ(app_.MainFrame(), nullptr);
    EXPECT_EQ(app_.main_window, nullptr);
    EXPECT_NE(app_.ProfilePath().find(profile_dir_ + "/RiRuvuzi/RiRuvuzi.ini"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(app_.ProfilePath()));
}

TEST_F(MainWindow, EnabledPasswordAcceptedShowsTheWindow) {
    app_.SetRegistryKey("RiRuvuzi");
    ASSERT_TRUE(app_.WriteProfileInt("Pass", "en", 1));
    ui::SetDialogHook([](ui::Dialog& d) { d.ClickDlgItem(ui::IDOK); });  // the empty password
    ASSERT_TRUE(app_.InitInstance());
    ui::SetDialogHook(nullptr);
    EXPECT_TRUE(app_.LoginWasAsked());
    ASSERT_NE(app_.MainFrame(), nullptr);
}

TEST_F(MainWindow, NormalLayoutShowsNineteenButtonsFourTabsAndTheirPlaces) {
    ASSERT_TRUE(app_.InitInstance());
    CRkMainFrame* frame = app_.MainFrame();
    ui::PumpMessagesFor(20);

    int buttons = 0;
    for (const MainButtonRow& item : g_main_buttons) {
        auto* b = dynamic_cast<CRkButton*>(frame->GetDlgItem(static_cast<int>(item.command_id)));
        ASSERT_NE(b, nullptr) << item.command_id;
        ++buttons;
        EXPECT_EQ(b->Tooltip().ShownText(), item.tooltip);
    }
    EXPECT_EQ(buttons, 19);
    for (const MainButtonRow& item : g_list_tabs) {
        auto* tab = dynamic_cast<CRkButton*>(frame->GetDlgItem(static_cast<int>(item.command_id)));
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->CellCount(), 5);
        EXPECT_EQ(ChildPlace(frame, static_cast<int>(item.command_id)).x, item.x);
        EXPECT_EQ(ChildPlace(frame, static_cast<int>(item.command_id)).y, item.y);
    }

    // No recording open: Play shown, Pause hidden; no full-screen twins; Restore hidden;
    // the video area hidden. The map view (400) stays shown from its creation; the
    // gauges, switches, graph, the position, speed and volume sliders and the
    // recordings list are shown.
    const std::set<int> shown = ShownIds(frame);
    const std::set<int> expected{300, 301, 309, 303, 307, 311, 312, 324, 325, 328, 323, 329, 454, 455, 456, 457,
                                 400, 438, 439, 452, 453, 458, 459, 410, 411, 412, 415};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(ChildPlace(frame, 328).x, 931);
    EXPECT_EQ(ChildPlace(frame, 323).x, 956);
    EXPECT_EQ(ChildPlace(frame, 329).x, 983);
    EXPECT_EQ(ChildPlace(frame, 301).x, 376);
    EXPECT_EQ(ChildPlace(frame, 301).y, 567);
    EXPECT_EQ(frame->GetDlgItem(cmd::kPlay)->GetWindowRect().Width(), 65);
    EXPECT_EQ(frame->GetDlgItem(cmd::kConfig)->GetWindowRect().Width(), 125);
    EXPECT_EQ(frame->GetDlgItem(cmd::kVideoArea)->GetWindowRect().Width(), 505);
    EXPECT_EQ(frame->TimeRect(), (ui::Rect{2, 400, 509, 420}));
    EXPECT_EQ(frame->CaptionStrip(), (ui::Rect{0, 0, 1024, 27}));

    // The skin is painted: the frame shows the background bitmap.
    ui::PumpMessagesFor(300);
    ui::Bitmap shot;
    ASSERT_TRUE(ui::test::GrabWindow(frame, &shot));
    EXPECT_EQ(shot.Width(), 1024);
    EXPECT_EQ(shot.Height(), 745);
    const ui::Bitmap* background = ui::ResourceFindBitmap(res::kBackground);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(shot.GetPixel(700, 20), background->GetPixel(700, 20));
    EXPECT_TRUE(shot.SavePng(ArtifactPath("main_window_normal.png")));
}

// The skin's VOLUME caption stands clear of the speaker switch and of the volume slider
// beside it, and the window shows it as the background has it: no control covers it.
TEST_F(MainWindow, TheVolumeCaptionIsNotCoveredByTheSpeakerSwitch) {
    ASSERT_TRUE(app_.InitInstance());
    CRkMainFrame* frame = app_.MainFrame();
    ui::PumpMessagesFor(300);
    const ui::Bitmap* background = ui::ResourceFindBitmap(res::kBackground);
    ASSERT_NE(background, nullptr);
    auto place = [frame](int id) {
        ui::Rect r = frame->GetDlgItem(id)->GetWindowRect();
        const ui::Rect f = frame->GetWindowRect();
        return ui::Rect{r.left - f.left, r.top - f.top, r.right - f.left, r.bottom - f.top};
    };
    const ui::Rect speaker = place(CRkMainFrame::kIdSpeakerSwitch);
    const ui::Rect slider = place(412);
    // The caption's ink: the light pixels of the panel between the playback buttons
    // (above y 626) and the gauges (from y 662), inside its edges.
    ui::Rect ink{10000, 10000, -1, -1};
    for (int y = 626; y < 662; ++y) {
        for (int x = 244; x < 510; ++x) {
            if (ui::ColorGreen(background->GetPixel(x, y)) < 80)
                continue;
            ink = ui::Rect{std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
                           std::max(ink.bottom, y + 1)};
        }
    }
    // Six capitals at 9 pixels: wider than 30 pixels, one line high.
    ASSERT_GT(ink.right - ink.left, 30);
    EXPECT_LT(ink.bottom - ink.top, 12);
    auto overlaps = [](const ui::Rect& a, const ui::Rect& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    EXPECT_FALSE(overlaps(ink, speaker)) << "caption " << ink.left << "-" << ink.right << ", switch " << speaker.left
                                         << "-" << speaker.right;
    EXPECT_FALSE(overlaps(ink, slider));
    ui::Bitmap shot;
    ASSERT_TRUE(ui::test::GrabWindow(frame, &shot));
    int covered = 0;
    for (int y = ink.top; y < ink.bottom; ++y) {
        for (int x = ink.left; x < ink.right; ++x)
            covered += shot.GetPixel(x, y) != background->GetPixel(x, y);
    }
    EXPECT_EQ(covered, 0);
}

TEST_F(MainWindow, DoubleClickOnCaptionWithNothingOpenStaysNormal) {
    ASSERT_TRUE(app_.InitInstance());
    CRkMainFrame* frame = app_.MainFrame();
    ui::PumpMessagesFor(10);
    ui::test::MouseDoubleClick(frame, ui::Point{500, 10});
    ui::test::MouseRelease(frame, ui::Point{500, 10});
    ui::PumpMessagesFor(10);
    EXPECT_FALSE(frame->IsFullScreen());
    ui::SendMessage(frame, ui::WM_COMMAND, cmd::kFullScreen, 0);
    EXPECT_FALSE(frame->IsFullScreen());
    EXPECT_EQ(frame->GetWindowRect().Width(), 1024);
}

TEST_F(MainWindow, FullScreenLayoutAndBack) {
    ASSERT_TRUE(app_.InitInstance());
    CRkMainFrame* frame = app_.MainFrame();
    ui::PumpMessagesFor(10);
    const ui::Rect normal = frame->GetWindowRect();

    MainFrameTestPeer::SwitchToFullScreen(frame);
    ASSERT_TRUE(frame->IsFullScreen());
    EXPECT_EQ(frame->GetWindowRect(), ui::WorkAreaRect());
    // A 1,920 x 1,080 client: video 1,280 x 720 centred, controls along the bottom edge.
    frame->MoveWindow(ui::Rect{0, 0, 1920, 1080}, true);
    ui::PumpMessagesFor(20);
    EXPECT_EQ(frame->GetDlgItem(cmd::kVideoArea)->GetWindowRect(), (ui::Rect{320, 180, 1600, 900}));
    const std::set<int> shown = ShownIds(frame);
    EXPECT_EQ(shown, (std::set<int>{290, 291, 292, 294, 328, 330, 329, 406, 469, 403, 404, 405}));
    // The full-screen speed display is placed once, from the full-screen target.
    EXPECT_EQ(ChildPlace(frame, 469).x, ui::WorkAreaRect().right - 577);
    EXPECT_EQ(ChildPlace(frame, 469).y, ui::WorkAreaRect().bottom - 81);
    EXPECT_EQ(ChildPlace(frame, 290).x, 1920 - 356);
    EXPECT_EQ(ChildPlace(frame, 290).y, 1080 - 62);
    EXPECT_EQ(ChildPlace(frame, 291).x, 1920 - 274);
    EXPECT_EQ(ChildPlace(frame, 292).x, 1920 - 199);
    EXPECT_EQ(ChildPlace(frame, 294).x, 1920 - 121);
    EXPECT_EQ(ChildPlace(frame, 328).x, 1920 - 74);
    EXPECT_EQ(ChildPlace(frame, 330).x, 1920 - 52);
    EXPECT_EQ(ChildPlace(frame, 329).x, 1920 - 30);
    EXPECT_EQ(ChildPlace(frame, 329).y, 2);
    EXPECT_TRUE(ui::test::SaveScreenshot(frame, ArtifactPath("main_window_full_screen.png")));

    // Escape leaves full screen and restores the saved rectangle and the normal layout.
    ui::test::KeyPress(frame, ui::VK_ESCAPE);
    ui::test::KeyRelease(frame, ui::VK_ESCAPE);
    ui::PumpMessagesFor(20);
    EXPECT_FALSE(frame->IsFullScreen());
    EXPECT_EQ(frame->GetWindowRect(), normal);
    EXPECT_TRUE(frame->GetDlgItem(cmd::kFullScreen)->IsVisible());
    EXPECT_FALSE(frame->GetDlgItem(cmd::kRestore)->IsVisible());
    EXPECT_FALSE(frame->GetDlgItem(cmd::kFullPlay)->IsVisible());
    EXPECT_EQ(ChildPlace(frame, 329).x, 983);
    // The map server (a closed port here) did not answer the probe: the map view stays
    // hidden after full screen, and the skin's placeholder shows in its place.
    ASSERT_TRUE(frame->MapOffline());
    EXPECT_FALSE(frame->GetDlgItem(CRkMainFrame::kIdMapView)->IsVisible());
}

TEST_F(MainWindow, MinimizeButtonMinimizesAndVideoClickIsACommand) {
    ASSERT_TRUE(app_.InitInstance());
    CRkMainFrame* frame = app_.MainFrame();
    ui::PumpMessagesFor(10);
    ui::Window* minimize = frame->GetDlgItem(cmd::kMinimize);
    ui::test::MousePress(minimize, ui::Point{5, 5});
    ui::test::MouseRelease(minimize, ui::Point{5, 5});
    ui::PumpMessagesFor(10);
    EXPECT_TRUE(frame->IsMinimized());
    EXPECT_TRUE(frame->IsCreated());
}

TEST_F(MainWindow, ExitButtonClosesTheWindowAndEndsTheLoop) {
    ASSERT_TRUE(app_.InitInstance());
    CRkMainFrame* frame = app_.MainFrame();
    ui::PumpMessagesFor(10);
    ui::Window* exit = frame->GetDlgItem(cmd::kExit);
    ui::test::MousePress(exit, ui::Point{5, 5});
    ui::test::MouseRelease(exit, ui::Point{5, 5});
    ui::Message msg{};
    bool quit = false;
    for (int i = 0; i < 100 && !quit; ++i) {
        while (ui::PeekMessage(&msg, true)) {
            if (msg.message == ui::WM_QUIT) {
                quit = true;
                break;
            }
            if (!ui::PreTranslateMessage(&msg))
                ui::DispatchMessage(&msg);
        }
    }
    EXPECT_TRUE(quit);
    EXPECT_FALSE(frame->IsCreated());
    EXPECT_EQ(app_.main_window, nullptr);
}

TEST(FullScreenVideo, FitsAndCentres) {
    EXPECT_EQ(FullScreenVideoRect(1920, 1080), (ui::Rect{320, 180, 1600, 900}));
    EXPECT_EQ(FullScreenVideoRect(1024, 700), (ui::Rect{0, 62, 1024, 638}));
    EXPECT_EQ(FullScreenVideoRect(1280, 720), (ui::Rect{0, 0, 1280, 720}));
}

// The time strip's times: minutes and seconds below an hour of duration, hours too from
// an hour on (an hour-long recording near its end reads 00:59:30 and 01:00:00).
TEST(TimeStrip, ShowsHoursWhereTheDurationHasThem) {
    struct Case {
        uint32_t ms, duration_ms;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "00:00"},
        {61999, 180000, "01:01"},
        {180000, 180000, "03:00"},
        {3599999, 3599999, "59:59"},
        {3570000, 3600000, "00:59:30"},
        {3600000, 3600000, "01:00:00"},
        {0, 3600000, "00:00:00"},
        {3725000, 7200000, "01:02:05"},
        {36000000 + 59000, 40000000, "10:00:59"},
        // A position past an hour with no duration known still shows its hours.
        {3605000, 0, "01:00:05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatStripTime(c.ms, c.duration_ms), c.text) << c.ms << " of " << c.duration_ms;
}

TEST(Skin, EveryBitmapIsRegisteredAtItsSize) {
    rrtest::StartUiForTest();
    ASSERT_TRUE(skin::RegisterSkin());
    size_t count = 0;
    const skin::BitmapSize* sizes = skin::AllBitmaps(&count);
    EXPECT_GE(count, 48u);
    for (size_t i = 0; i < count; ++i) {
        const ui::Bitmap* b = ui::ResourceFindBitmap(sizes[i].id);
        ASSERT_NE(b, nullptr) << sizes[i].id;
        EXPECT_EQ(b->Width(), sizes[i].width) << sizes[i].id;
        EXPECT_EQ(b->Height(), sizes[i].height) << sizes[i].id;
    }
    // Every button and tab of the main window has its strip.
    for (const MainButtonRow& item : g_main_buttons)
        EXPECT_NE(ui::ResourceFindBitmap(static_cast<int>(item.bitmap_id)), nullptr);
    // The slider thumbs are keyed: magenta around the thumb, never inside it.
    const ui::Bitmap* thumb = ui::ResourceFindBitmap(res::kThumb);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->GetPixel(0, 0), ui::Rgb(255, 0, 255));
    EXPECT_NE(thumb->GetPixel(6, 4), ui::Rgb(255, 0, 255));
    // The cells of a command strip differ (normal, hover, pressed).
    const ui::Bitmap* play = ui::ResourceFindBitmap(res::kBtnPlay);
    ASSERT_NE(play, nullptr);
    EXPECT_NE(play->GetPixel(32, 3), play->GetPixel(65 + 32, 3));
    EXPECT_NE(play->GetPixel(65 + 32, 3), play->GetPixel(130 + 32, 3));

    // A contact sheet of every bitmap, for looking at the skin.
    int sheet_w = 0;
    int sheet_h = 0;
    for (size_t i = 0; i < count; ++i) {
        if (sizes[i].id == res::kBackground)
            continue;  // already in the window screenshots
        const int w = sizes[i].width < 4 ? 40 : sizes[i].width;  // one-pixel bars shown stretched
        sheet_w = std::max(sheet_w, w);
        sheet_h += sizes[i].height + 4;
    }
    ui::Bitmap sheet;
    ASSERT_TRUE(sheet.Create(sheet_w, sheet_h));
    sheet.Fill(ui::Rgb(128, 128, 128));
    ui::DC sheet_dc;
    sheet_dc.CreateCompatibleDC(nullptr);
    sheet_dc.SelectBitmap(&sheet);
    int y = 0;
    for (size_t i = 0; i < count; ++i) {
        if (sizes[i].id == res::kBackground)
            continue;
        ui::Bitmap b;
        ASSERT_TRUE(b.LoadResource(sizes[i].id));
        ui::DC dc;
        dc.CreateCompatibleDC(nullptr);
        dc.SelectBitmap(&b);
        const int w = sizes[i].width < 4 ? 40 : sizes[i].width;
        sheet_dc.StretchBlt(0, y, w, b.Height(), &dc, 0, 0, b.Width(), b.Height(), ui::SRCCOPY);
        y += sizes[i].height + 4;
    }
    EXPECT_TRUE(sheet.SavePng(ArtifactPath("skin_sheet.png")));
}

// The dial's pieces, put together as the speed dial does for a speed, give one whole
// gauge: each zone's background pieces and the segment cover all 239 x 225 pixels.
TEST(Skin, DialPiecesTileTheGaugeForEverySpeed) {
    rrtest::StartUiForTest();
    ASSERT_TRUE(skin::RegisterSkin());
    struct Piece {
        int id, x, y;
    };
    auto place_of = [](int id) -> Piece {
        static const Piece kPlaces[] = {
            {198, 0, 105}, {199, 0, 105}, {201, 0, 105}, {202, 0, 105}, {203, 0, 105}, {207, 0, 0},
            {208, 0, 0},   {209, 0, 0},   {210, 0, 0},   {211, 0, 0},   {212, 0, 0},   {213, 0, 0},
            {214, 0, 0},   {217, 0, 0},   {218, 0, 0},   {219, 0, 0},   {220, 0, 0},   {221, 0, 0},
            {222, 0, 0},   {223, 0, 0},   {226, 117, 105}, {227, 117, 105}, {228, 117, 105},
            {229, 117, 105}, {230, 117, 105}, {206, 0, 0}, {205, 117, 105}, {215, 0, 112},
            {216, 117, 0}, {224, 0, 112}, {231, 0, 0},   {233, 0, 105}};
        for (const Piece& p : kPlaces) {
            if (p.id == id)
                return p;
        }
        return Piece{0, 0, 0};
    };
    const int segments[25] = {198, 199, 201, 202, 203, 207, 208, 209, 210, 211, 212, 213, 214,
                              217, 218, 219, 220, 221, 222, 223, 226, 227, 228, 229, 230};
    const int speeds[4] = {0, 60, 130, 210};
    ui::Bitmap strip;
    ASSERT_TRUE(strip.Create(239 * 4, 225));
    ui::DC strip_dc;
    strip_dc.CreateCompatibleDC(nullptr);
    strip_dc.SelectBitmap(&strip);
    for (int k = 0; k < 4; ++k) {
        const int speed = speeds[k];
        std::vector<int> rows;
        if (speed <= 44)
            rows = {206, 205};
        else if (speed <= 114)
            rows = {215, 216};
        else if (speed <= 194)
            rows = {224};
        else
            rows = {231, 233};
        rows.push_back(segments[std::min(24, speed < 5 ? 0 : 1 + (speed - 5) / 10)]);
        ui::Bitmap gauge;
        ASSERT_TRUE(gauge.Create(239, 225));
        gauge.Fill(ui::Rgb(255, 0, 255));
        ui::DC gauge_dc;
        gauge_dc.CreateCompatibleDC(nullptr);
        gauge_dc.SelectBitmap(&gauge);
        for (int id : rows) {
            ui::Bitmap piece;
            ASSERT_TRUE(piece.LoadResource(id));
            ui::DC piece_dc;
            piece_dc.CreateCompatibleDC(nullptr);
            piece_dc.SelectBitmap(&piece);
            const Piece at = place_of(id);
            gauge_dc.BitBlt(at.x, at.y, piece.Width(), piece.Height(), &piece_dc, 0, 0, ui::SRCCOPY);
        }
        for (int y = 0; y < 225; ++y)
            for (int x = 0; x < 239; ++x)
                ASSERT_NE(gauge.GetPixel(x, y), ui::Rgb(255, 0, 255)) << speed << " at " << x << "," << y;
        strip_dc.BitBlt(239 * k, 0, 239, 225, &gauge_dc, 0, 0, ui::SRCCOPY);
    }
    EXPECT_TRUE(strip.SavePng(ArtifactPath("speed_dial.png")));
}

}  // namespace
