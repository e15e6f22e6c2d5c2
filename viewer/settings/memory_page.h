// CPage2: the memory page of the settings sheet (resource 441, "Memory Info"): the
// card's total and free megabytes, and the megabytes of the INFINITE and EVENT folders.
// The folder walk runs from a message the page posts to itself, so the page is painted
// before the walk blocks the UI thread. Without a card the labels stay without numbers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui_dialog.h"

class CPage2 : public ui::PropertyPage {
public:
    static constexpr int kResourceId = 441;
    static constexpr int kIdTotal = 1025, kIdAvailable = 1026, kIdInfinite = 1031, kIdEvent = 1032;
    static constexpr uint32_t WM_FOLDER_SIZES = 0x3421;
    static constexpr ui::Color kInfiniteColor = ui::Rgb(214, 165, 14);
    static constexpr ui::Color kEventColor = ui::Rgb(235, 111, 11);

    explicit CPage2(const std::u16string& card_root);

    void UpdateMemoryInfo();
    uint32_t TotalMb() const { return total_mb_; }
    uint32_t InfiniteMb() const { return infinite_mb_; }
    uint32_t EventMb() const { return event_mb_; }

protected:
    bool OnInitDialog() override;
    ui::LResult OnMessage(uint32_t msg, ui::WParam wp, ui::LParam lp) override;

private:
    void OnFolderSizes();

    std::u16string card_root_;
    uint32_t total_mb_ = 0;
    uint32_t infinite_mb_ = 0;
    uint32_t event_mb_ = 0;
};
