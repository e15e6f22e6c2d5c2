// Private to the dialog code of the platform UI layer: the toolkit controls behind a
// Dialog's ids.
#pragma once

#include <QButtonGroup>
#include <QListWidget>
#include <QObject>
#include <QWidget>

#include <vector>

#include "platform/ui/ui_dialog.h"

namespace ui {

struct DialogItem {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    uint32_t style = 0;
    QWidget* widget = nullptr;
    QButtonGroup* group = nullptr;  // radio buttons: their group
    Color text_color = Rgb(0, 0, 0);
};

// Turns Enter and Escape that reach a dialog's window into the root dialog's commands.
class DialogKeyFilter : public QObject {
public:
    DialogKeyFilter(Dialog* dialog, QObject* parent) : QObject(parent), dialog_(dialog) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Dialog* dialog_;
};

struct Dialog::Controls {
    std::vector<DialogItem> items;
    QButtonGroup* open_group = nullptr;  // the radio group a following radio joins
    QListWidget* navigation = nullptr;   // property sheets only

    DialogItem* Find(int id);
    const DialogItem* Find(int id) const;
    // Makes the toolkit control of c at rect (pixels) on host; its notifications go to
    // owner's queue.
    void Add(Dialog* owner, QWidget* host, const DialogControl& c, const Rect& rect);
    // The id Enter presses: the default push button's, else IDOK.
    int DefaultButtonId() const;
    void Forget();
};

// The dialog font: the 8-point dialog face at the pixel size the unit base assumes.
QFont DialogFont();

}  // namespace ui
