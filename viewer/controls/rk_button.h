// CRkButton: the owner-drawn skin button of the main window (command buttons and list
// tabs). Its look is one bitmap strip of equal cells; the window is one cell large.
//
// Kinds and their cells (the kind fixes the cell count of the strip):
//   kind 2, three cells: 0 normal, 1 mouse over, 2 pressed;
//   kind 4, five cells: 0 normal, 1 mouse over, 2 pressed, 3 current, 4 disabled.
// Kinds 0, 1 and 3 (2, 3 and 4 cells) draw as kind 2 with their own cell count. A cell
// the strip does not have (disabled on a three-cell strip) shows the normal cell.
// Clicks reach the parent as WM_COMMAND with BN_CLICKED and the control id; a double
// click counts as a second click.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui_window.h"
#include "viewer/controls/memory_dc.h"

class CRkButton : public ui::Button {
public:
    static constexpr int kKindCommand = 2;
    static constexpr int kKindTab = 4;

    CRkButton() = default;
    ~CRkButton() override;

    // Loads the strip (any previous one is dropped); false leaves no strip.
    bool LoadBitmap(int resource_id);
    // Makes the button one cell large at (x, y) of the parent; false without a strip.
    bool Create(int id, int x, int y, ui::Window* parent, int kind, bool horizontal);
    // 0, or kErrInvalidArgument for a null text.
    int32_t SetTooltip(const char* text, bool activate);
    // Marks the tab as the current one (kind 4); always 1.
    int SetState(int current);
    int GetState() const { return current_; }

    int CellCount() const;
    int LastCell() const { return cell_; }
    bool IsHover() const { return hover_ != 0; }
    const ui::ToolTip& Tooltip() const { return tooltip_; }

    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override;
    bool PreTranslateMessage(ui::Message* msg) override;

protected:
    void PreSubclassWindow() override;
    void DrawItem(const ui::DrawItemInfo& info) override;

private:
    void EnsureTooltip();
    int ChooseCell(uint32_t item_state);

    int hover_ = 0;
    int current_ = 0;
    ui::Rect rect_;
    CMemBm* strip_ = nullptr;
    int horizontal_ = 1;
    int cell_ = 0;
    int kind_ = kKindCommand;
    ui::ToolTip tooltip_;
};
