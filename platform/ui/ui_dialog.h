// Modal dialogs built from a control template, and the property sheet.
//
// A DialogTemplate lists a dialog's caption, its client size and its controls (id,
// kind, place, resource text, style bits) in dialog units. The layer converts dialog
// units of the 8-point dialog font with a fixed base: x pixels = x * 1.75 and y pixels =
// y * 1.625, rounded (DialogUnitsToPixels), so a dialog looks the same on every desktop.
//
// Dialog is a top-level layer window whose controls are the toolkit's standard controls,
// reached by id through the calls below. Control notifications become layer messages on
// the dialog's queue: a button click is WM_COMMAND (BN_CLICKED, the button's id), a
// track-bar movement is WM_HSCROLL (code, position), timers are WM_TIMER. Enter presses
// the default push button (IDOK unless the template names another; a focused push button
// takes the Enter itself), Escape is IDCANCEL, and the close box sends WM_SYSCOMMAND
// SC_CLOSE, whose default handling is OnCancel, so an override can refuse to close.
//
// DoModal shows the dialog and runs the layer's own message loop (GetMessage,
// PreTranslateMessage, DispatchMessage) until EndDialog, so the other windows' timers,
// posted messages and messages sent from engine threads keep running while it is open;
// input to other windows is blocked. A WM_QUIT met inside is put back for the outer loop
// and ends the dialog with IDCANCEL. The dialog's window and controls are gone when
// DoModal returns.
//
// Test hook: with a hook installed (SetDialogHook), DoModal creates the dialog without
// showing it, runs OnInitDialog, then calls the hook, which may read and set controls
// and press buttons by id (ClickDlgItem runs the real handlers); the dialog ends as the
// handlers or the hook decide, and with IDCANCEL when neither ended it, so a test never
// blocks. Nested dialogs opened by handlers reach the same hook.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/ui_window.h"

namespace ui {

// Control styles the templates use (the Windows values).
constexpr uint32_t WS_GROUP = 0x00020000;       // starts a group of radio buttons
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x00000001;
constexpr uint32_t SS_CENTER = 0x00000001;
constexpr uint32_t SS_RIGHT = 0x00000002;
constexpr uint32_t ES_CENTER = 0x00000001;
constexpr uint32_t ES_PASSWORD = 0x00000020;
constexpr uint32_t ES_AUTOHSCROLL = 0x00000080;
constexpr uint32_t TBS_AUTOTICKS = 0x00000001;
constexpr uint32_t DTS_UPDOWN = 0x00000001;
constexpr uint32_t DTS_RIGHTALIGN = 0x00000020;

// Dialog messages and track-bar scroll codes.
constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_HSCROLL = 0x0114;         // wParam: code | position << 16
constexpr uint32_t SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3;
constexpr uint32_t SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8;

constexpr int CB_ERR = -1;

enum class ControlKind {
    Static, GroupBox, PushButton, CheckBox, RadioButton, Edit, ComboBox, TrackBar, DateTimePicker, ProgressBar
};

struct DialogControl {
    int id;
    ControlKind kind;
    int x, y, w, h;      // dialog units
    const char* text;    // resource text (UTF-8)
    uint32_t style;      // WS_GROUP, BS_*, SS_*, ES_*, TBS_*, DTS_*
    int max_length = 0;  // edits: most characters accepted (0: no limit)
};

struct DialogTemplate {
    int id;
    const char* caption;
    int width, height;   // client size in dialog units
    std::vector<DialogControl> controls;
    // A modal dialog's frame: without WS_SYSMENU the caption has no close box.
    uint32_t style = WS_CAPTION | WS_SYSMENU;
};

Rect DialogUnitsToPixels(int x, int y, int w, int h);

// A date and time as the date-time picker holds it (the SYSTEMTIME field order).
struct DialogTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t day_of_week = 0;  // 0 Sunday
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// The PC's local time now.
DialogTime LocalTimeNow();

class Dialog : public Window {
public:
    explicit Dialog(const DialogTemplate& tmpl);
    ~Dialog() override;

    // IDOK, IDCANCEL or what EndDialog was given; -1 when the window cannot be made.
    int DoModal(Window* owner = nullptr);
    // Makes the dialog without a loop of its own and without blocking other windows:
    // centred on owner and kept above it, shown when show is set. It runs on the
    // caller's message loop until Destroy; EndDialog only hides it. The dialog hook is
    // not called. False when the window cannot be made.
    bool CreateModeless(Window* owner, bool show);
    void EndDialog(int result);
    bool IsEnded() const { return ended_; }
    const DialogTemplate& Template() const { return template_; }

    // Controls by id. Calls on an id the dialog does not have do nothing (0, "", false).
    bool HasDlgItem(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void CheckDlgButton(int id, bool checked);
    bool IsDlgButtonChecked(int id) const;
    void ShowDlgItem(int id, bool show);
    bool IsDlgItemVisible(int id) const;
    void EnableDlgItem(int id, bool enable);
    void FocusDlgItem(int id);
    bool DlgItemHasFocus(int id) const;
    void SetDlgItemTextColor(int id, Color color);
    Color GetDlgItemTextColor(int id) const;
    // Combo box rows.
    int ComboAddString(int id, const std::string& text);  // the new row's index
    int ComboGetCount(int id) const;
    void ComboSetCurSel(int id, int index);               // out of range: no selection
    int ComboGetCurSel(int id) const;                     // CB_ERR when none
    // Track bar.
    void TrackSetRange(int id, int min, int max);
    void TrackSetPos(int id, int pos);
    int TrackGetPos(int id) const;
    // Progress bar: a position from 0 to 100.
    void ProgressSetPos(int id, int pos);
    int ProgressGetPos(int id) const;
    // Date-time picker; the format uses yyyy, MM, dd, HH, mm, ss.
    void DateTimeSetFormat(int id, const std::string& format);
    bool DateTimeSetTime(int id, const DialogTime& time);  // false for a date the calendar lacks
    DialogTime DateTimeGetTime(int id) const;
    std::string DateTimeShownText(int id) const;

    // What a user's action does, run at once (tests): a click on a button (check boxes
    // and radio buttons change their check first) and a drag of a track bar's thumb to
    // pos (SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL).
    void ClickDlgItem(int id);
    void DragTrackBar(int id, int pos);

    LResult WindowProc(uint32_t msg, WParam wp, LParam lp) override;

    // The toolkit side of the controls (layer only).
    struct Controls;
    Controls* controls() const { return controls_.get(); }

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Commands of the controls; the default sends IDOK to OnOK and IDCANCEL to OnCancel.
    virtual void OnCommand(int id, uint32_t code);
    virtual void OnTimer(uintptr_t id) { (void)id; }
    virtual void OnHScroll(int control_id, uint32_t code, int pos) { (void)control_id, (void)code, (void)pos; }
    // WM_SYSCOMMAND; the default turns SC_CLOSE into OnCancel.
    virtual void OnSysCommand(uint32_t command);
    // Private and other messages; the default passes them to DefWindowProc.
    virtual LResult OnMessage(uint32_t msg, WParam wp, LParam lp) { return DefWindowProc(msg, wp, lp); }

    // Makes the window as a child page (parent's client rectangle in pixels), builds the
    // controls and runs OnInitDialog; used by the property sheet.
    bool CreateChild(Window* parent, const Rect& rect);
    // The client size in pixels; the sheet computes its own.
    virtual Rect ClientPixels() const;
    // Adds the controls other than the template's (the sheet's list and buttons).
    virtual void CreateExtraControls() {}

private:
    bool CreateWindowAndControls(Window* parent, const Rect& rect, uint32_t style);
    // The top-level window of DoModal and CreateModeless, centred on owner.
    bool CreateTopLevel(Window* owner);

    DialogTemplate template_;
    std::unique_ptr<Controls> controls_;
    bool ended_ = false;
    int result_ = IDCANCEL;
};

// One page of a property sheet: a child dialog made when the page is first shown.
class PropertyPage : public Dialog {
public:
    PropertyPage(const DialogTemplate& tmpl, std::string title);
    const std::string& Title() const { return title_; }
    bool HasWindow() const { return IsCreated(); }

    // The sheet's OK, for a page that has a window: store the controls' values.
    void OnOK() override {}
    void OnCancel() override {}

private:
    friend class PropertySheet;
    std::string title_;
};

// A modal property sheet in the list look: a navigation list of the page titles on the
// left (170 pixels wide), the selected page beside it, OK and Cancel below (no Apply).
// OK (the button or Enter) runs OnOK of every page that has a window and ends with IDOK;
// Cancel, Escape and the close box end with IDCANCEL. Overrides of OnOK and
// OnSysCommand can refuse.
class PropertySheet : public Dialog {
public:
    static constexpr int kNavigationWidth = 170;
    static constexpr int kNavigationList = 0x3020;  // id of the list control

    explicit PropertySheet(const std::string& caption);
    void AddPage(PropertyPage* page);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    PropertyPage* GetPage(int index) const;
    // Shows the page (making its window the first time) and selects it in the list.
    void SetActivePage(int index);
    int GetActiveIndex() const { return active_; }
    void SetCaption(const std::string& caption);

    // The navigation list asks the sheet to show a page (wParam: the page's index).
    static constexpr uint32_t PSM_SETCURSEL = WM_USER + 101;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    LResult OnMessage(uint32_t msg, WParam wp, LParam lp) override;
    Rect ClientPixels() const override;
    void CreateExtraControls() override;

private:
    Rect PageRect() const;

    std::string caption_;
    std::vector<PropertyPage*> pages_;
    int active_ = -1;
};

// Answer hook for every modal dialog (null removes it).
using DialogHook = std::function<void(Dialog&)>;
void SetDialogHook(DialogHook hook);

namespace test {
// The dialog as the toolkit draws it, controls included.
bool SaveDialogScreenshot(Dialog* dialog, const std::string& path);
}  // namespace test

}  // namespace ui
