/*
 * Shows a scrolling list of recordings with an optional check column and reports clicks and keys
 * to the parent. Rows are laid out only in OnPaint, which stores each row's rectangle; the mouse
 * handlers and InvalidateRow work from those stored rectangles, so they match the last paint. The
 * scroll position is held twice, in own_bar_ and in the skin scroll bar, and the two must be
 * changed together. A row's id is its index, so a deletion renumbers the rows behind it. Messages
 * pass through the skin scroll bar before the list handles them.
 */
#include "viewer/controls/record_list_ctrl.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/ui_message.h"
#include "viewer/resource_ids.h"
#include "viewer/scrollbar/skin_sb_draw.h"
#include "viewer/text_utf.h"
#include "viewer/viewer_messages.h"

namespace {

constexpr int32_t kWheelStep = 23;
constexpr int32_t kScrollStep = 50;
constexpr int32_t kEmptyRowHeight = 23;

}  // namespace

CRecordListCtrl::CRecordListCtrl() { font_.Create("Tahoma", -11, 500); }

CRecordListCtrl::~CRecordListCtrl() { Destroy(); }

bool CRecordListCtrl::Create(ui::Window* parent, int left, int top, int right, int bottom, int id, uint32_t style) {
    if (!ui::Window::Create(parent, id, ui::Rect{left, top, right, bottom}, style, "RecordListCtrl"))
        return false;
    client_width_ = right - left;
    client_height_ = bottom - top;
    total_height_ = 0;
    control_id_ = id;
    check_cells_.Load(res::kListChecks);
    rows_.Load(res::kListRows);
    own_bar_ = ScrollInfo{};
    LoadBitmapIntoDC();
    InitializeSkinSb(this);
    SkinSb_SetSize(this, SB_VERT, 17, 18);
    SkinSb_SetStyle(this, SB_BOTH, 2);
    ScrollInfo info;
    info.mask = SIF_RANGE | SIF_PAGE;
    SkinSb_SetScrollInfo(this, SB_VERT, &info, true);
    return true;
}

// Takes no images: it stores the flags, whose bit 0 turns on the check column for drawing, clicks
// and the space key alike.
void CRecordListCtrl::SetImageList(int32_t style_flags) {
    style_flags_ = style_flags;
    RecalcItems();
    UpdateScrollRange();
    InvalidateRect(nullptr, false);
}

// Rebuilds the derived values from the rows themselves. Each id must equal the row's index,
// because RowAt returns the id and its callers use it as an index.
void CRecordListCtrl::RecalcItems() {
    total_height_ = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        items_[i]->id = static_cast<int32_t>(i);
        total_height_ += items_[i]->height;
    }
    item_count_ = static_cast<int32_t>(items_.size());
}

void CRecordListCtrl::UpdateScrollRange() {
    own_bar_.min = 0;
    own_bar_.max = total_height_;
    own_bar_.page = static_cast<uint32_t>(std::min(client_height_, total_height_ + 1));
    const int32_t limit = ScrollLimit();
    own_bar_.pos = std::clamp(own_bar_.pos, 0, limit);
    ScrollInfo info;
    info.mask = SIF_RANGE | SIF_PAGE;
    info.min = 0;
    info.max = total_height_;
    info.page = static_cast<uint32_t>(std::max(0, client_height_));
    SkinSb_SetScrollInfo(this, SB_VERT, &info, true);
    SkinSb_SetScrollPos(this, SB_VERT, own_bar_.pos, true);
}

// The range 0 to total is inclusive, and the last position is the total less (page - 1). With 1000
// pixels of rows in a client height of 300 that gives 701; with 100 pixels of rows the page is 101
// and the limit is 0, so nothing scrolls.
int32_t CRecordListCtrl::ScrollLimit() const {
    const int32_t page = std::min(client_height_, total_height_ + 1);
    return std::max(0, total_height_ - (page > 1 ? page - 1 : 0));
}

void CRecordListCtrl::SetBothPositions(int32_t position, bool redraw_custom) {
    own_bar_.pos = std::clamp(position, 0, ScrollLimit());
    SkinSb_SetScrollPos(this, SB_VERT, own_bar_.pos, redraw_custom);
}

// Appends the row at the end and returns its index, which is also its id; its rectangle is filled
// in by the next OnPaint.
int32_t CRecordListCtrl::InsertItem(const std::u16string& name, const std::u16string& path, const RkSystemTime& time,
                                    const std::u16string& kind, uint32_t data, int32_t type, int32_t height) {
    auto item = std::make_unique<RECLIST_ITEM>();
    item->id = item_count_;
    item->height = height;
    item->fixed_height = 1;
    item->type = type;
    item->name = name;
    item->path = path;
    item->time = time;
    item->kind = kind;
    item->data = data;
    items_.push_back(std::move(item));
    ++item_count_;
    total_height_ += height;
    UpdateScrollRange();
    InvalidateRect(nullptr, false);
    return item_count_ - 1;
}

int CRecordListCtrl::DeleteItem(int32_t id) {
    if (id < 0 || id >= static_cast<int32_t>(items_.size()))
        return 0;
    if (selection_ == id)
        selection_ = -1;
    // UpdateScrollRange below needs the reduced total to clamp the position, and RecalcItems sums
    // the rows only after it.
    total_height_ -= items_[static_cast<size_t>(id)]->height;
    items_.erase(items_.begin() + id);
    UpdateScrollRange();
    --item_count_;
    RecalcItems();
    InvalidateRect(nullptr, false);
    return 1;
}

void CRecordListCtrl::DeleteAllItems() {
    items_.clear();
    item_count_ = 0;
    total_height_ = 0;
    own_bar_.pos = 0;
    SkinSb_SetScrollPos(this, SB_VERT, 0, false);
    own_bar_.min = own_bar_.max = 0;
    own_bar_.page = 1;
    ScrollInfo info;
    info.mask = SIF_RANGE | SIF_PAGE;
    info.page = static_cast<uint32_t>(std::max(0, client_height_));
    SkinSb_SetScrollInfo(this, SB_VERT, &info, true);
    InvalidateRect(nullptr, false);
}

// The list keeps ownership: the pointer is good until the row is deleted. Other methods rely on
// the null for a bad id, including a selection of -1.
RECLIST_ITEM* CRecordListCtrl::GetItemData(int32_t id) const {
    if (id < 0 || id >= static_cast<int32_t>(items_.size()))
        return nullptr;
    return items_[static_cast<size_t>(id)].get();
}

void CRecordListCtrl::GetItemRect(ui::Rect* rect, int32_t id) const {
    if (const RECLIST_ITEM* item = GetItemData(id))
        *rect = ui::Rect{item->row_rect.left, item->row_rect.top, item->row_rect.right, item->row_rect.bottom};
}

void CRecordListCtrl::InvalidateRow(int32_t id, bool erase) {
    ui::Rect r;
    if (!GetItemData(id))
        return;
    GetItemRect(&r, id);
    InvalidateRect(&r, erase);
}

// Sends no notification; a caller that wants the parent to know must send it, as OnKeyDown does.
void CRecordListCtrl::SetItemCheck(int32_t id, int32_t value) {
    if (RECLIST_ITEM* item = GetItemData(id)) {
        item->check = value;
        InvalidateRow(id, false);
    }
}

int32_t CRecordListCtrl::GetItemCheck(int32_t id) const {
    const RECLIST_ITEM* item = GetItemData(id);
    return item ? item->check : 0;
}

// The index is stored unchecked: -1 clears the selection, and EnsureVisible ignores an id without
// a row. The parent is not notified.
void CRecordListCtrl::SetCurSel(int32_t index) {
    selection_ = index;
    EnsureVisible(index);
    InvalidateRect(nullptr, false);
}

// Scrolls by the smallest amount that brings the row in. With 23-pixel rows, a client height of
// 230 and position 0, row 12 spans 276 to 299, so the target is 299 - 230 = 69. Heights are summed
// because rows may differ.
void CRecordListCtrl::EnsureVisible(int32_t id) {
    if (!GetItemData(id))
        return;
    int32_t before = 0;
    for (int32_t i = 0; i < id; ++i)
        before += items_[static_cast<size_t>(i)]->height;
    const int32_t height = items_[static_cast<size_t>(id)]->height;
    const int32_t pos = own_bar_.pos;
    int32_t target = pos;
    if (before < pos)
        target = before;
    else if (before + height > pos + client_height_)
        target = before + height - client_height_;
    if (target != pos) {
        SetBothPositions(target, true);
        InvalidateRect(nullptr, false);
    }
}

void CRecordListCtrl::SetScrollPosV(int32_t position) {
    SetBothPositions(position, true);
    UpdateWindow();
    Invalidate(true);
}

// The parent handles the message inside the SendMessage call, so nm can live on the stack. An id
// without a row sends nothing.
void CRecordListCtrl::Notify(int32_t code, int32_t id) {
    const RECLIST_ITEM* item = GetItemData(id);
    ui::Window* parent = GetParent();
    if (!item || !parent)
        return;
    NMRECLIST nm;
    nm.hwnd_from = this;
    nm.id_from = control_id_;
    nm.code = code;
    nm.item = id;
    nm.name = item->name;
    nm.reserved = item->reserved;
    nm.check = item->check;
    ui::SendMessage(parent, ui::WM_NOTIFY, static_cast<ui::WParam>(control_id_), reinterpret_cast<ui::LParam>(&nm));
}

void CRecordListCtrl::NotifySelChanged(int32_t id) { Notify(kRecListSelChanged, id); }
void CRecordListCtrl::NotifyParent5(int32_t id) { Notify(kRecListCheckChanged, id); }

// Tests the rectangles of the last paint, so the row found is the one last drawn at that point;
// the right and bottom edges are excluded.
int32_t CRecordListCtrl::RowAt(ui::Point p) const {
    for (const auto& item : items_) {
        const RkRect& r = item->row_rect;
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
            return item->id;
    }
    return -1;
}

bool CRecordListCtrl::InCheckCell(const RECLIST_ITEM& item, ui::Point p) const {
    return (style_flags_ & 1) && p.x >= item.row_rect.left && p.x < item.row_rect.left + kCheckCellWidth &&
           p.y >= item.row_rect.top && p.y < item.row_rect.top + 23;
}

void CRecordListCtrl::OnLButtonDown(ui::Point p) {
    if (Viewer().busy)
        return;
    SetFocus();
    selection_ = -1;
    const int32_t row = RowAt(p);
    if (row >= 0) {
        RECLIST_ITEM* item = GetItemData(row);
        if (InCheckCell(*item, p)) {
            item->check = item->check ? 0 : 1;
            // The parent may delete rows during this call, so item must not be used after it.
            Notify(kRecListCheckChanged, row);
        }
        // Set after the notification, so selection_ is still -1 while the parent handles a check
        // change.
        selection_ = row;
    }
    InvalidateRect(nullptr, false);
}

void CRecordListCtrl::OnRButtonDown(ui::Point p) {
    if (Viewer().busy)
        return;
    SetFocus();
    selection_ = -1;
    const int32_t row = RowAt(p);
    if (row < 0)
        return;
    RECLIST_ITEM* item = GetItemData(row);
    if (InCheckCell(*item, p)) {
        item->check = item->check ? 0 : 1;
        Notify(kRecListCheckChanged, row);
    }
    selection_ = row;
    InvalidateRect(nullptr, false);
    Notify(kRecListRightClick, row);
}

void CRecordListCtrl::OnLButtonDblClk(ui::Point p) {
    if (Viewer().busy)
        return;
    const int32_t row = RowAt(p);
    if (row >= 0)
        Notify(kRecListDoubleClick, row);
}

void CRecordListCtrl::OnKeyDown(uint32_t key) {
    if (key == ui::VK_UP || key == ui::VK_DOWN) {
        // With nothing selected, Up starts at the first row and Down at the last; at either end
        // the selection stays put but the parent is still notified.
        if (key == ui::VK_UP)
            selection_ = selection_ == -1 ? 0 : std::max(0, selection_ - 1);
        else
            selection_ = selection_ == -1 ? item_count_ - 1 : std::min(item_count_ - 1, selection_ + 1);
        EnsureVisible(selection_);
        InvalidateRect(nullptr, false);
        NotifySelChanged(selection_);
    } else if (key == ui::VK_SPACE && (style_flags_ & 1) && selection_ >= 0) {
        SetItemCheck(selection_, GetItemCheck(selection_) ? 0 : 1);
        NotifyParent5(selection_);
    }
}

void CRecordListCtrl::OnVScroll(uint32_t code, int32_t position) {
    const int32_t pos = own_bar_.pos;
    const int32_t limit = ScrollLimit();
    int32_t target = position;
    switch (code) {
    case SB_LINEUP:
    case SB_PAGEUP:
        if (pos < 1)
            return;
        // Stops at the end: from 30 a step up lands on 0, not on -20. Line and page clicks move by
        // the same amount.
        target = pos - std::min(pos, kScrollStep);
        break;
    case SB_LINEDOWN:
    case SB_PAGEDOWN:
        if (pos >= limit)
            return;
        target = pos + std::min(limit - pos, kScrollStep);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        // The message has only 16 bits for the position, and 2850 rows of 23 pixels already make
        // 65550, so the full value is read from the bar.
        ScrollInfo info;
        info.mask = SIF_TRACKPOS;
        SkinSb_GetScrollInfo(this, SB_VERT, &info);
        target = info.track_pos;
        break;
    }
    default:
        target = pos;
        break;
    }
    SetBothPositions(target, false);
    Invalidate(true);
    UpdateWindow();
}

// Only the sign of delta counts: each message moves one step, however far the wheel turned.
void CRecordListCtrl::OnMouseWheel(int16_t delta) {
    const int32_t pos = own_bar_.pos;
    const int32_t target = delta >= 0 ? std::max(0, pos - kWheelStep) : std::min(ScrollLimit(), pos + kWheelStep);
    SetBothPositions(target, true);
    UpdateWindow();
    Invalidate(true);
}

void CRecordListCtrl::OnPaint() {
    ui::PaintDC paint(this);
    const ui::Rect client{0, 0, client_width_, client_height_};
    CMemoryDC dc(&paint, &client);
    const ui::Font* old_font = dc.SelectFont(&font_);
    dc.FillSolidRect(client, ui::Rgb(30, 30, 30));
    // Empty rows fill the background at fixed places, whatever the scroll position. The extra one
    // covers a partly visible last row: a height of 240 gives 240 / 23 + 1 = 11, so twelve rows
    // are drawn.
    for (int32_t k = 0; k <= client_height_ / kEmptyRowHeight + 1; ++k) {
        const int32_t y = k * kEmptyRowHeight;
        check_cells_.Draw(&dc, 0, y, kCheckCellWidth, 23, 40, 0, kCheckCellWidth, 23, ui::SRCCOPY);
        rows_.Draw(&dc, kCheckCellWidth, y, client_width_ - kCheckCellWidth, 23, 0, 0, client_width_ - kCheckCellWidth,
                   23, ui::SRCCOPY);
    }
    int32_t y = -own_bar_.pos;
    for (size_t i = 0; i < items_.size(); ++i) {
        RECLIST_ITEM* item = items_[i].get();
        const ui::Rect r{0, y, client_width_, y + item->height};
        // Rows scrolled out of view get their rectangle too; otherwise RowAt could match a stale
        // one. DrawItem skips drawing them.
        item->row_rect = RkRect{r.left, r.top, r.right, r.bottom};
        DrawItem(&dc, r, item, static_cast<int32_t>(i) == selection_, static_cast<int32_t>(i));
        y += item->height;
    }
    dc.SelectFont(old_font);
}

void CRecordListCtrl::DrawItem(ui::DC* dc, const ui::Rect& rect, RECLIST_ITEM* item, bool selected, int32_t) {
    const ui::Rect clip = dc->GetClipBox();
    if (ui::IntersectRects(clip, rect).IsEmpty())
        return;
    rows_.Draw(dc, rect.left + kCheckCellWidth, rect.top, rect.Width() - kCheckCellWidth, rect.Height(), 0,
               selected ? 23 : 0, rect.Width() - kCheckCellWidth, rect.Height(), ui::SRCCOPY);
    if (style_flags_ & 1) {
        // The strip's cells by offset: 0 is unchecked and selected, 40 unchecked, 80 checked and
        // selected, 120 checked.
        const int32_t sx = item->check ? (selected ? 80 : 120) : (selected ? 0 : 40);
        check_cells_.Draw(dc, rect.left, rect.top, kCheckCellWidth, 23, sx, 0, kCheckCellWidth, 23, ui::SRCCOPY);
    }
    const ui::Color old_color = dc->SetTextColor(selected ? ui::Rgb(255, 255, 255) : ui::Rgb(164, 171, 178));
    const int old_mode = dc->SetBkMode(ui::TRANSPARENT);
    // Rows of other types show only the background and the check cell.
    if (item->type == 3) {
        // Without the check column and with rect.left at 0, the kind takes 13 to 103, the time 103
        // to 292 and the name 302 to 467.
        const int32_t kind_left = (style_flags_ & 1) ? rect.left + kCheckCellWidth : 13;
        const ui::Rect kind{kind_left, rect.top, kind_left + 90, rect.bottom};
        dc->DrawText(Utf16ToUtf8(item->kind), kind, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
        const ui::Rect time{kind.right, rect.top, kind.right + 189, rect.bottom};
        char text[64];
        const RkSystemTime& t = item->time;
        // %02d sets a minimum width, so a four-digit year is printed whole, as in 2024.05.03.
        // 07:08:09.
        std::snprintf(text, sizeof text, "%02d.%02d.%02d. %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
        dc->DrawText(text, time, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
        const ui::Rect name{time.right + 10, rect.top, time.right + 10 + 165, rect.bottom};
        std::string shown;
        const std::string full = Utf16ToUtf8(item->name);
        if (!dc->CompactText(full, 165, &shown))
            shown = full;
        // DT_NOPREFIX draws an ampersand in a name as it is instead of underlining the next
        // character.
        dc->DrawText(shown, name, ui::DT_LEFT | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
    }
    dc->SetTextColor(old_color);
    dc->SetBkMode(old_mode);
}

ui::LResult CRecordListCtrl::WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) {
    ui::LResult handled = 0;
    if (SkinSbWndProc(this, msg, wp, lp, &handled))
        return handled;
    switch (msg) {
    case ui::WM_PAINT:
        OnPaint();
        return 0;
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_SIZE: {
        const ui::Point size = ui::PointFromParam(lp);
        // ScrollLimit depends on the height, so the new size is stored before the range is worked
        // out.
        client_width_ = size.x;
        client_height_ = size.y;
        RecalcItems();
        UpdateScrollRange();
        InvalidateRect(nullptr, false);
        return 0;
    }
    case ui::WM_LBUTTONDOWN:
        OnLButtonDown(ui::PointFromParam(lp));
        return 0;
    case ui::WM_RBUTTONDOWN:
        OnRButtonDown(ui::PointFromParam(lp));
        return 0;
    case ui::WM_LBUTTONDBLCLK:
        OnLButtonDblClk(ui::PointFromParam(lp));
        return 0;
    case ui::WM_KEYDOWN:
        OnKeyDown(static_cast<uint32_t>(wp));
        return DefWindowProc(msg, wp, lp);
    case WM_VSCROLL:
        OnVScroll(ui::LowWord(wp), static_cast<int32_t>(ui::HighWord(wp)));
        return 0;
    case ui::WM_MOUSEWHEEL:
        OnMouseWheel(static_cast<int16_t>(ui::HighWord(wp)));
        return 0;
    case ui::WM_SETFOCUS:
    case ui::WM_KILLFOCUS:
        focused_ = msg == ui::WM_SETFOCUS ? 1 : 0;
        InvalidateRow(selection_, true);
        return DefWindowProc(msg, wp, lp);
    case ui::WM_NOTIFY: {
        const auto* info = reinterpret_cast<const SkinSbCustomDrawInfo*>(lp);
        // Only the low 16 bits of the code are compared, and nothing but the code is read before
        // the match.
        if (info && (static_cast<uint32_t>(info->code) & 0xFFFF) == 0xF001)
            return static_cast<ui::LResult>(SkinSbCustomDraw(info));
        return DefWindowProc(msg, wp, lp);
    }
    default:
        return DefWindowProc(msg, wp, lp);
    }
}
