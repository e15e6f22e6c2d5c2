// The self-closing notice box: left alone it closes itself after three seconds through
// the real modal run; OK closes it at once and no second close follows.
#include <gtest/gtest.h>

#include <string>

#include "platform/os/os_time.h"
#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_message.h"
#include "tests/platform/ui/ui_test_env.h"
#include "viewer/rk_msg_dlg.h"

namespace {

class CountingNotice : public CRkMsgDlg {
public:
    CountingNotice() : CRkMsgDlg(nullptr) {}
    int oks = 0;

protected:
    void OnOK() override {
        ++oks;
        CRkMsgDlg::OnOK();
    }
};

class NoticeBox : public ::testing::Test {
protected:
    void SetUp() override {
        rrtest::StartUiForTest();
        // A quit left by an earlier test's main window would end the modal run at once.
        ui::Message msg{};
        while (ui::PeekMessage(&msg, true)) {
        }
    }
    void TearDown() override { ui::SetDialogHook(nullptr); }
};

TEST_F(NoticeBox, ClosesItselfAfterThreeSeconds) {
    CountingNotice box;
    box.SetMessage("Time settings have been saved.");
    const uint32_t start = os::TickMs();
    EXPECT_EQ(box.DoModal(), ui::IDOK);
    EXPECT_GE(os::TickMs() - start, CRkMsgDlg::kCloseAfterMs - 50);
    EXPECT_EQ(box.oks, 1);
    EXPECT_FALSE(box.IsCreated());
}

TEST_F(NoticeBox, OkClosesAtOnceWithoutASecondClose) {
    CountingNotice box;
    box.SetMessage("Time settings have been saved.");
    ui::SetDialogHook([](ui::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), "Notify");
        EXPECT_EQ(d.GetDlgItemText(CRkMsgDlg::kIdText), "Time settings have been saved.");
        d.ClickDlgItem(CRkMsgDlg::kIdOk);
        EXPECT_TRUE(d.IsEnded());
    });
    EXPECT_EQ(box.DoModal(), ui::IDOK);
    ui::PumpMessagesFor(CRkMsgDlg::kCloseAfterMs + 300);
    EXPECT_EQ(box.oks, 1);
}

}  // namespace
