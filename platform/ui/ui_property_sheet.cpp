// The property sheet in the list look and its pages.
#include <QListWidget>

#include <algorithm>

#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_dialog_internal.h"
#include "platform/ui/ui_internal.h"

namespace ui {

namespace {

// Lays out a dialog with a navigation list on the left, one visible page beside it and OK and
// Cancel below, all sized from the largest page. Choosing a row queues PSM_SETCURSEL, and
// OnMessage turns that into SetActivePage, which hides the old page and shows the new one. Pages
// get their windows only when first shown, and OnOK passes over those that have none. Pages should
// be added before the sheet is created, as the list is filled once.
constexpr int kMargin = 7;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;

}  // namespace

PropertyPage::PropertyPage(const DialogTemplate& tmpl, std::string title) : Dialog(tmpl), title_(std::move(title)) {}

// The template is empty because ClientPixels works out the size from the pages.
PropertySheet::PropertySheet(const std::string& caption)
    : Dialog(DialogTemplate{0, "", 0, 0, {}}), caption_(caption) {}

// Keeps the pointer itself, so the page must stay alive as long as the sheet uses it. Null is
// ignored, which lets the loops over pages_ skip the check.
void PropertySheet::AddPage(PropertyPage* page) {
    if (page)
        pages_.push_back(page);
}

PropertyPage* PropertySheet::GetPage(int index) const {
    // An index out of range gives null; SetActivePage relies on this when active_ is -1.
    return index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

void PropertySheet::SetCaption(const std::string& caption) {
    caption_ = caption;
    if (IsCreated())
        SetWindowText(caption);
}

// The page area: the largest page's size, right of the navigation list.
Rect PropertySheet::PageRect() const {
    int width = 0;
    int height = 0;
    for (const PropertyPage* page : pages_) {
        const Rect r = DialogUnitsToPixels(0, 0, page->Template().width, page->Template().height);
        width = std::max(width, r.Width());
        height = std::max(height, r.Height());
    }
    const int left = kMargin + kNavigationWidth + kMargin;
    return Rect{left, kMargin, left + width, kMargin + height};
}

Rect PropertySheet::ClientPixels() const {
    const Rect page = PageRect();
    // For a page 200 pixels high the client height is 7 + 200 + 7 + 23 + 7 = 244.
    return Rect{0, 0, page.right + kMargin, page.bottom + kMargin + kButtonHeight + kMargin};
}

void PropertySheet::CreateExtraControls() {
    const Rect page = PageRect();
    QWidget* host = impl()->widget;
    auto* list = new QListWidget(host);
    list->setFont(DialogFont());
    for (const PropertyPage* page_item : pages_)
        list->addItem(QString::fromStdString(page_item->Title()));
    list->setGeometry(kMargin, page.top, kNavigationWidth, page.Height());
    list->show();
    QObject::connect(list, &QListWidget::currentRowChanged, list, [this](int row) {
        // The change is queued, so the page switches from the message loop and not inside the
        // list's own signal. Row -1, no selection, is ignored.
        if (row >= 0 && row != active_ && IsLiveWindow(this))
            QueueInput(this, PSM_SETCURSEL, static_cast<WParam>(row), 0);
    });
    controls()->navigation = list;

    const int top = page.bottom + kMargin;
    const int right = page.right;
    const DialogControl ok{IDOK, ControlKind::PushButton, 0, 0, 0, 0, "OK", BS_DEFPUSHBUTTON};
    const DialogControl cancel{IDCANCEL, ControlKind::PushButton, 0, 0, 0, 0, "Cancel", 0};
    // The buttons are placed from the page's right edge: with right at 400, Cancel spans 325 to
    // 400 and OK 244 to 319.
    const int cancel_left = right - kButtonWidth;
    const int ok_left = cancel_left - kButtonGap - kButtonWidth;
    controls()->Add(this, host, ok, Rect{ok_left, top, ok_left + kButtonWidth, top + kButtonHeight});
    controls()->Add(this, host, cancel, Rect{cancel_left, top, cancel_left + kButtonWidth, top + kButtonHeight});
}

bool PropertySheet::OnInitDialog() {
    // No page is active yet, so SetActivePage(0) finds no old one to hide.
    active_ = -1;
    SetWindowText(caption_);
    if (!pages_.empty())
        SetActivePage(0);
    return true;
}

void PropertySheet::SetActivePage(int index) {
    PropertyPage* page = GetPage(index);
    if (!page || !IsCreated())
        return;
    if (PropertyPage* old = GetPage(active_); old && old != page && old->IsCreated())
        old->ShowWindow(SW_HIDE);
    active_ = index;
    if (!page->IsCreated()) {
        const Rect r = PageRect();
        page->CreateChild(this, r);
    }
    page->ShowWindow(SW_SHOW);
    if (QListWidget* list = controls()->navigation; list && list->currentRow() != index) {
        // Signals are blocked so that bringing the list into step is not taken for a choice by the
        // user; the earlier blocking state is then restored.
        const bool blocked = list->blockSignals(true);
        list->setCurrentRow(index);
        list->blockSignals(blocked);
    }
}

void PropertySheet::OnOK() {
    // Each opened page handles OK before EndDialog closes the sheet.
    for (PropertyPage* page : pages_) {
        if (page->HasWindow())
            page->OnOK();
    }
    EndDialog(IDOK);
}

LResult PropertySheet::OnMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == PSM_SETCURSEL) {
        SetActivePage(static_cast<int>(wp));
        return 1;
    }
    return Dialog::OnMessage(msg, wp, lp);
}

}  // namespace ui
