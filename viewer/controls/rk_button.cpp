/*
 * Picks one cell of a bitmap strip from the press, hover, current and disabled states and copies
 * it over the whole window. The strip has to be loaded before Create, because the window takes its
 * size from one cell. Mouse messages and SetState only store a flag or ask for a repaint; the cell
 * itself is chosen by ChooseCell when DrawItem runs.
 */
#include "viewer/controls/rk_button.h"

#include "platform/ui/ui_message.h"

namespace {

// Cells of a strip per kind.
constexpr int kCellsOfKind[5] = {2, 3, 3, 4, 5};

// The state word of a press that has left the button (captured, button down, focus,
// not pushed): the mouse-over cell is not shown then.
constexpr uint32_t kPressedOutside = ui::kButtonStateMouseDown | ui::kButtonStateCaptured | ui::BST_FOCUS;

}  // namespace

// The window goes first: DrawItem tests strip_ only for null, so it must not run once the strip is
// deleted.
CRkButton::~CRkButton() {
    Destroy();
    delete strip_;
}

// An unknown kind counts as one cell, which also keeps the divisor in Create at 1 or more.
int CRkButton::CellCount() const { return (kind_ >= 0 && kind_ < 5) ? kCellsOfKind[kind_] : 1; }

bool CRkButton::LoadBitmap(int resource_id) {
    delete strip_;
    strip_ = new CMemBm;
    if (!strip_->Load(resource_id)) {
        delete strip_;
        strip_ = nullptr;
        return false;
    }
    return true;
}

bool CRkButton::Create(int id, int x, int y, ui::Window* parent, int kind, bool horizontal) {
    if (!strip_)
        return false;
    kind_ = kind;
    horizontal_ = horizontal ? 1 : 0;
    // CellCount reads kind_, so kind_ is stored before this. A horizontal strip of kind 2 that is
    // 300 pixels wide gives 300 / 3 = 100 pixels per cell.
    const int n = CellCount();
    const int w = strip_->GetWidth();
    const int h = strip_->GetHeight();
    rect_ = horizontal ? ui::Rect{x, y, x + w / n, y + h} : ui::Rect{x, y, x + w, y + h / n};
    if (!ui::Button::Create("RkButonEx", ui::WS_CHILD | ui::WS_VISIBLE, rect_, parent, id))
        return false;
    ShowWindow(ui::SW_SHOW);
    return true;
}

void CRkButton::PreSubclassWindow() { ModifyStyle(0, ui::BS_OWNERDRAW); }

// The tip starts inactive, so PreTranslateMessage can relay messages to it before SetTooltip has
// supplied a text.
void CRkButton::EnsureTooltip() {
    if (tooltip_.IsCreated())
        return;
    tooltip_.Create(this);
    tooltip_.Activate(false);
    tooltip_.SetMaxTipWidth(400);
}

int32_t CRkButton::SetTooltip(const char* text, bool activate) {
    if (!text)
        return ui::kErrInvalidArgument;
    EnsureTooltip();
    // The tool is added once, with the client area of that moment; later calls only replace its
    // text.
    if (tooltip_.GetToolCount() == 0)
        tooltip_.AddTool(text, GetClientRect(), 1);
    tooltip_.UpdateTipText(text);
    tooltip_.Activate(activate);
    return 0;
}

int CRkButton::SetState(int current) {
    current_ = current;
    Invalidate(false);
    return 1;
}

int CRkButton::ChooseCell(uint32_t item_state) {
    const bool hover = hover_ != 0;
    int cell;
    // A held button shows cell 2 only while hover_ is set. Without it a current tab shows cell 3
    // and anything else cell 0.
    if (item_state & ui::ODS_SELECTED) {
        if (kind_ == kKindTab)
            cell = hover ? 2 : (current_ ? 3 : 0);
        else
            cell = hover ? 2 : 0;
    } else {
        const auto state = static_cast<uint32_t>(ui::SendMessage(this, ui::BM_GETSTATE, 0, 0));
        const bool show_hover = hover && state != kPressedOutside;
        if (kind_ == kKindTab)
            cell = show_hover ? 1 : (current_ ? 3 : 0);
        else
            cell = show_hover ? 1 : 0;
    }
    // Tested last so that it overrides press, hover and current.
    if (item_state & ui::ODS_DISABLED)
        cell = 4;
    // A strip without the chosen cell (a disabled command button has no disabled cell)
    // shows its normal cell instead of pixels from beyond the strip.
    if (cell >= CellCount())
        cell = 0;
    return cell;
}

void CRkButton::DrawItem(const ui::DrawItemInfo& info) {
    if (!strip_)
        return;
    cell_ = ChooseCell(info.item_state);
    const int w = rect_.Width();
    const int h = rect_.Height();
    const int sx = horizontal_ ? cell_ * w : 0;
    const int sy = horizontal_ ? 0 : cell_ * h;
    strip_->Draw(info.dc, 0, 0, w, h, sx, sy, w, h, ui::SRCCOPY);
}

ui::LResult CRkButton::WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) {
    switch (msg) {
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_SIZE: {
        const ui::LResult r = ui::Button::WindowProc(msg, wp, lp);
        // Snap back to one cell whatever size was asked.
        SetWindowPos(0, 0, rect_.Width(), rect_.Height(), ui::SWP_NOMOVE | ui::SWP_NOZORDER);
        return r;
    }
    case ui::WM_MOUSEMOVE:
        // A tracking request ends once its notice has come, so each move asks again. Kinds 0 and 1
        // make no request.
        if (kind_ >= 2)
            TrackMouseEvent(ui::TME_HOVER | ui::TME_LEAVE, 1);
        return ui::Button::WindowProc(msg, wp, lp);
    case ui::WM_MOUSEHOVER:
        hover_ = 1;
        Invalidate(false);
        return 0;
    case ui::WM_MOUSELEAVE:
        hover_ = 0;
        Invalidate(false);
        return 0;
    case ui::WM_LBUTTONDOWN:
        Invalidate(false);
        return ui::Button::WindowProc(msg, wp, lp);
    default:
        return ui::Button::WindowProc(msg, wp, lp);
    }
}

bool CRkButton::PreTranslateMessage(ui::Message* msg) {
    EnsureTooltip();
    tooltip_.RelayEvent(msg);
    // Windows reports the second press of a quick pair as a double click. Changed to a plain press
    // before dispatch, it takes the normal path and produces its own click.
    if (msg->message == ui::WM_LBUTTONDBLCLK)
        msg->message = ui::WM_LBUTTONDOWN;
    return ui::Button::PreTranslateMessage(msg);
}
