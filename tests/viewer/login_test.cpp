// Start-up with the viewer password: the login dialog driven through the dialog hook
// for a table of profile states and typed passwords, the focus timer, and the end of
// the program after a cancel or the third wrong password.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_message.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/support/test_data.h"
#include "viewer/app.h"

namespace {

constexpr const char* kCancel = "<cancel>";

struct LoginCase {
    const char* name;
    std::optional<int> en;           // "Pass"/"en"; absent when empty
    std::optional<std::string> pw;   // "Pass"/"pw"; absent when empty
    std::vector<std::string> typed;  // passwords typed in turn, or kCancel
    bool starts;                     // InitInstance's result
    bool asked;
    int wrong_messages;
};

const LoginCase kCases[] = {
    {"no switch", std::nullopt, std::string("secret"), {}, true, false, 0},
    {"switch off", 0, std::string("secret"), {}, true, false, 0},
    {"no password stored", 1, std::nullopt, {""}, true, true, 0},
    {"empty password stored", 1, std::string(""), {""}, true, true, 0},
    {"right password", 1, std::string("Se cret"), {"Se cret"}, true, true, 0},
    {"letter case differs, then cancel", 1, std::string("Secret"), {"secret", kCancel}, false, true, 1},
    {"trailing space is wrong", 1, std::string("Secret"), {"Secret ", "Secret"}, true, true, 1},
    {"wrong, wrong, right", 1, std::string("Secret"), {"a", "b", "Secret"}, true, true, 2},
    {"three wrongs end", 1, std::string("Secret"), {"a", "b", "c", "Secret"}, false, true, 3},
    {"cancel", 1, std::string(""), {kCancel}, false, true, 0},
};

class Login : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("RR_PROFILE_DIR", rrtest::TempDir().c_str(), 1);
        rrtest::StartUiForTest();
    }
    void TearDown() override {
        ui::SetDialogHook(nullptr);
        ui::SetMessageBoxHook(nullptr);
        // The main window's end leaves a quit in the queue; the next test starts without it.
        ui::Message msg{};
        while (ui::PeekMessage(&msg, true)) {
        }
    }
};

TEST_F(Login, ProfileStatesAndTypedPasswords) {
    for (const LoginCase& c : kCases) {
        SCOPED_TRACE(c.name);
        setenv("RR_PROFILE_DIR", rrtest::TempDir().c_str(), 1);
        CRiRuvuziApp app;
        app.SetRegistryKey("RiRuvuzi");
        if (c.en) {
            ASSERT_TRUE(app.WriteProfileInt("Pass", "en", *c.en));
        }
        if (c.pw) {
            ASSERT_TRUE(app.WriteProfileString("Pass", "pw", *c.pw));
        }
        std::vector<ui::MessageBoxCall> boxes;
        ui::SetMessageBoxHook([&](const ui::MessageBoxCall& call) {
            boxes.push_back(call);
            return ui::IDOK;
        });
        size_t typed_count = 0;
        ui::SetDialogHook([&](ui::Dialog& d) {
            EXPECT_EQ(d.Template().id, CPassInput::kResourceId);
            EXPECT_EQ(d.GetWindowText(), "Login");
            EXPECT_EQ(d.GetDlgItemText(CPassInput::kIdPrompt), "Type password");
            for (const std::string& text : c.typed) {
                if (d.IsEnded())
                    break;
                ++typed_count;
                if (text == kCancel) {
                    d.ClickDlgItem(ui::IDCANCEL);
                } else {
                    d.SetDlgItemText(CPassInput::kIdPassword, text);
                    d.ClickDlgItem(ui::IDOK);
                    // A wrong password leaves the text in the edit.
                    if (!d.IsEnded()) {
                        EXPECT_EQ(d.GetDlgItemText(CPassInput::kIdPassword), text);
                    }
                }
            }
        });
        EXPECT_EQ(app.InitInstance(), c.starts);
        EXPECT_EQ(app.LoginWasAsked(), c.asked);
        EXPECT_EQ(app.MainFrame() != nullptr, c.starts);
        EXPECT_EQ(app.Login().accepted, c.starts && c.asked ? 1 : 0);
        ASSERT_EQ(boxes.size(), static_cast<size_t>(c.wrong_messages));
        for (const ui::MessageBoxCall& box : boxes) {
            EXPECT_EQ(box.text, "Wrong Password");
            EXPECT_EQ(box.caption, "RiRuvuzi");
            EXPECT_EQ(box.type, ui::MB_OK);
        }
        // The third wrong password closes the dialog: the fourth entry is never typed.
        if (c.wrong_messages == 3) {
            EXPECT_EQ(typed_count, 3u);
        }
        app.ExitInstance();
        ui::PumpPendingMessages();
    }
}

TEST_F(Login, PasswordEditTakesTheFocusHalfASecondAfterOpening) {
    CRiRuvuziApp app;
    app.SetRegistryKey("RiRuvuzi");
    LoginState state;
    CPassInput dialog(nullptr, &state);
    ui::SetDialogHook([&](ui::Dialog& d) {
        EXPECT_FALSE(d.DlgItemHasFocus(CPassInput::kIdPassword));
        ui::PumpMessagesFor(700);
        EXPECT_TRUE(d.DlgItemHasFocus(CPassInput::kIdPassword));
        d.ClickDlgItem(ui::IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
    EXPECT_EQ(state.accepted, 0);
}

}  // namespace
