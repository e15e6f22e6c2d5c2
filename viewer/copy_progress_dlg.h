// CCopyProgressDlg: the box that shows a running Save: the recording being copied
// ("Copying NAME (2 of 3)"), a bar and the percent of that recording, and a Cancel
// button. It does not block the main window: playback, the lists and the other
// commands go on while it is open.
//
// It reads the copier's progress on a timer, and appears only when the copy is still
// running at the first tick, so that a short copy shows no box. Cancel (the button,
// Escape or the close box) asks the copier to stop and says so in the box; the box
// stays until its owner closes it, once the copier has ended and removed the partial
// file.
#pragma once

#include <cstdint>
#include "platform/ui/ui_dialog.h"
#include "viewer/model/recording_copier.h"

class CCopyProgressDlg : public ui::Dialog {
public:
    static constexpr int kResourceId = 444;
    static constexpr int kIdText = 1101;
    static constexpr int kIdBar = 1102;
    static constexpr int kIdPercent = 1103;
    static constexpr uintptr_t kRefreshTimer = 1;
    static constexpr uint32_t kRefreshMs = 200;

    explicit CCopyProgressDlg(CRecordingCopier* copier);
    // Makes the (hidden) box over owner.
    bool Open(ui::Window* owner);
    // Reads the copier's progress into the controls now.
    void Refresh();

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override {}
    void OnTimer(uintptr_t id) override;

private:
    CRecordingCopier* copier_;
};
