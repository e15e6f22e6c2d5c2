// CRkMsgDlg: the notice box (resource 443, "Notify") with one line of text that closes
// itself three seconds after it opens. The OK button 1075 closes it at once; Enter ends
// it with IDOK and Escape with IDCANCEL. Its caption has no close box.
#pragma once

#include <string>

#include "platform/ui/ui_dialog.h"

class CRkMsgDlg : public ui::Dialog {
public:
    static constexpr int kResourceId = 443;
    static constexpr int kIdText = 417;
    static constexpr int kIdOk = 1075;
    static constexpr uint32_t kCloseAfterMs = 3000;

    explicit CRkMsgDlg(ui::Window* parent);
    void SetMessage(const std::string& text) { message_ = text; }
    int DoModal() { return ui::Dialog::DoModal(parent_); }

protected:
    bool OnInitDialog() override;
    void OnCommand(int id, uint32_t code) override;
    // The timer is not killed: it ends with the window.
    void OnTimer(uintptr_t id) override;

private:
    ui::Window* parent_;
    std::string message_;
};
