// CRecordListCtrl: the owner-drawn, skinned list of recordings (control 415).
//
// One row per recording: a check box cell, the kind, the date and time, and the name
// shortened to fit. The list scrolls by pixels through the skinned vertical scroll bar
// (SkinSb with the list's scroll-bar skin) and paints through a memory DC. Rows have ids
// equal to their positions. The parent hears of the user's actions through WM_NOTIFY
// (wParam the control id, lParam an NMRECLIST):
//   1 the selection moved by the Up or Down key; 3 a right click on a row (after
//   selecting it); 4 a double click on a row; 5 a row's check mark toggled by a click
//   in its check cell or by Space.
// While the viewer's busy flag is set, clicks and double clicks are ignored.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui_gdi.h"
#include "platform/ui/ui_window.h"
#include "viewer/controls/memory_dc.h"
#include "viewer/model/reclist_item.h"
#include "viewer/scrollbar/skin_sb.h"

constexpr int32_t kRecListSelChanged = 1;
constexpr int32_t kRecListRightClick = 3;
constexpr int32_t kRecListDoubleClick = 4;
constexpr int32_t kRecListCheckChanged = 5;

struct NMRECLIST {
    ui::Window* hwnd_from = nullptr;
    int32_t id_from = 0;
    int32_t code = 0;
    int32_t item = -1;
    std::u16string name;
    int32_t reserved = 0;
    int32_t check = 0;
};

class CRecordListCtrl : public ui::Window {
public:
    static constexpr int kCheckCellWidth = 40;

    CRecordListCtrl();
    ~CRecordListCtrl() override;

    bool Create(ui::Window* parent, int left, int top, int right, int bottom, int id, uint32_t style);
    void SetImageList(int32_t style_flags);
    int32_t InsertItem(const std::u16string& name, const std::u16string& path, const RkSystemTime& time,
                       const std::u16string& kind, uint32_t data, int32_t type, int32_t height);
    int DeleteItem(int32_t id);
    void DeleteAllItems();
    RECLIST_ITEM* GetItemData(int32_t id) const;
    void GetItemRect(ui::Rect* rect, int32_t id) const;
    void SetItemCheck(int32_t id, int32_t value);
    int32_t GetItemCheck(int32_t id) const;
    void SetCurSel(int32_t index);
    int32_t GetCurSel() const { return selection_; }
    void EnsureVisible(int32_t id);
    int32_t GetScrollPosV() const { return own_bar_.pos; }
    void SetScrollPosV(int32_t position);
    void NotifySelChanged(int32_t id);
    void NotifyParent5(int32_t id);

    // The id of the row under a point of the client area; -1 for none.
    int32_t RowAt(ui::Point p) const;

    int32_t GetItemCount() const { return item_count_; }
    int32_t TotalHeight() const { return total_height_; }
    int32_t ClientHeight() const { return client_height_; }
    int32_t ClientWidth() const { return client_width_; }
    // The largest scroll position (0 when everything fits).
    int32_t ScrollLimit() const;

    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override;

protected:
    virtual void DrawItem(ui::DC* dc, const ui::Rect& rect, RECLIST_ITEM* item, bool selected, int32_t index);

private:
    void RecalcItems();
    void UpdateScrollRange();
    void SetBothPositions(int32_t position, bool redraw_custom);
    void Notify(int32_t code, int32_t id);
    bool InCheckCell(const RECLIST_ITEM& item, ui::Point p) const;
    void OnPaint();
    void OnLButtonDown(ui::Point p);
    void OnRButtonDown(ui::Point p);
    void OnLButtonDblClk(ui::Point p);
    void OnKeyDown(uint32_t key);
    void OnVScroll(uint32_t code, int32_t position);
    void OnMouseWheel(int16_t delta);
    void InvalidateRow(int32_t id, bool erase);

    std::vector<std::unique_ptr<RECLIST_ITEM>> items_;
    int32_t item_count_ = 0;
    int32_t control_id_ = 0;
    int32_t total_height_ = 0;
    int32_t client_width_ = 0;
    int32_t client_height_ = 0;
    ui::Font font_;
    int32_t selection_ = -1;
    int32_t focused_ = 0;
    int32_t style_flags_ = 0;
    CMemBm check_cells_;
    CMemBm rows_;
    ScrollInfo own_bar_;  // the window's own vertical bar, kept in step with the skinned one
};
