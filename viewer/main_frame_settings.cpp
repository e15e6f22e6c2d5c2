// The Settings command: the camera's settings record edited on the settings sheet and
// written back to the card after OK; playback pauses while the sheet is open.
#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialogs.h"
#include "viewer/copy_notice.h"
#include "viewer/kv_player.h"
#include "viewer/main_frame.h"
#include "viewer/resource_ids.h"
#include "viewer/settings/player_setting.h"
#include "viewer/text_utf.h"
#include "viewer/viewer_messages.h"

void CRkMainFrame::OnConfig() {
    ViewerShared& v = Viewer();
    if (CardRootGone() || !v.player)
        return;
    const bool was_playing = v.player->GetState() == CKvPlayer::kPlaying;
    v.player->Pause();
    ShowPlayButton(true);

    // A missing or unreadable file leaves the defaults.
    const std::u16string path = CardFilePath(v.card_root, kSystemCfgFileName);
    SystemCfg_SetDefaults(&card_settings_);
    SystemCfg_Read(path, &card_settings_);
    card_settings_working_ = card_settings_;

    CPlayerSetting sheet(nullptr, v.card_root, &card_settings_working_, [this] { return !CardRootGone(); });
    if (sheet.DoModal() == ui::IDOK) {
        // A write that fails keeps the card's file as it was, and the window goes on
        // showing what the card holds. A card taken out while the sheet was open gets
        // nothing: its folder is then an empty mount point of the computer's disk.
        int error = 0;
        if (CardRootGone()) {
            ui::MessageBox(this, "The settings were not saved: " + std::string(kNoCardReason) + ".",
                           ui::ResourceLoadString(res::kStringAppTitle), ui::MB_OK | ui::MB_ICONWARNING);
        } else if (SystemCfg_Write(path, card_settings_working_, &error) == kSdkOk) {
            card_settings_ = card_settings_working_;
        } else {
            ui::MessageBox(this,
                           "The settings were not saved: " + SettingsNotWrittenReason(path, error) +
                               ". The card keeps its earlier settings.",
                           ui::ResourceLoadString(res::kStringAppTitle), ui::MB_OK | ui::MB_ICONWARNING);
        }
        ui::Application* app = ui::CurrentApp();
        int32_t unit = app ? app->GetProfileInt("SpeedUnit", "disp", 2) : 2;
        if (unit < 0 || unit > 2)
            unit = 0;
        speed_display_.SetSpeed(0, static_cast<uint32_t>(unit));
        ForgetShownPosition();
        if (full_speed_display_)
            full_speed_display_->SetSpeed(0, static_cast<uint32_t>(unit));
        Invalidate(true);
        UpdateWindow();
    }
    // Playback resumes unless the card went meanwhile (its removal stopped it).
    if (was_playing && v.player->GetState() == CKvPlayer::kOpen) {
        v.player->Play();
        ShowPlayButton(false);
    }
}
