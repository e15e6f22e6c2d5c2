// Dialogs from templates on the toolkit's standard controls, and their modal run on the
// layer's own message loop.
#include "platform/ui/ui_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QWindow>

#include <algorithm>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialog_internal.h"
#include "platform/ui/ui_internal.h"

namespace ui {

namespace {

// One hook shared by all dialogs; DoModal runs it in place of waiting for a user.
DialogHook& Hook() {
    static DialogHook hook;
    return hook;
}

// Used for the first fill and for WM_ERASEBKGND alike, so a repaint leaves the same background.
constexpr Color kDialogFace = Rgb(240, 240, 240);

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The command is queued, not sent, so that its handler runs from the message loop and not inside
// the Qt signal of a widget it may destroy. WindowProc takes the id back with LowWord, so ids must
// fit in 16 bits.
void QueueCommand(Dialog* dialog, int id) {
    if (IsLiveWindow(dialog))
        QueueInput(dialog, WM_COMMAND, MakeWParam(static_cast<uint32_t>(id), BN_CLICKED), 0);
}

// The control's id travels in lp. The position is cut to 16 bits and WindowProc reads it back as
// signed: -5 goes out as 65531 and returns as -5, so positions must lie within -32768 to 32767.
void QueueScroll(Dialog* dialog, int id, uint32_t code, int pos) {
    if (IsLiveWindow(dialog))
        QueueInput(dialog, WM_HSCROLL, MakeWParam(code, static_cast<uint16_t>(pos)), id);
}

// Climbs to the outermost window. If that is not a Dialog the starting dialog is returned, even
// when a dialog lies somewhere between the two.
Dialog* RootDialog(Dialog* dialog) {
    Window* w = dialog;
    while (w->GetParent())
        w = w->GetParent();
    auto* root = dynamic_cast<Dialog*>(w);
    return root ? root : dialog;
}

// Milliseconds and day_of_week are not carried over. An impossible date gives an invalid
// QDateTime, which DateTimeSetTime tests for.
QDateTime ToQt(const DialogTime& t) {
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

}  // namespace

// Rounds to the nearest pixel. Division cuts toward zero, so the added half takes the sign of v:
// 10 across gives 72 / 4 = 18 and -10 gives -18. Width and height are converted on their own and
// then added, so controls of equal size stay equal wherever they stand: x 10 with w 50 ends at 18
// + 88 = 106.
Rect DialogUnitsToPixels(int x, int y, int w, int h) {
    const auto px = [](int v) { return (v * 7 + (v >= 0 ? 2 : -2)) / 4; };   // x 1.75
    const auto py = [](int v) { return (v * 13 + (v >= 0 ? 4 : -4)) / 8; };  // y 1.625
    const int left = px(x);
    const int top = py(y);
    return Rect{left, top, left + px(w), top + py(h)};
}

QFont DialogFont() {
    QFont font(QStringLiteral("MS Shell Dlg"));
    // A pixel size, not a point size, keeps the text in step with the fixed unit factors above
    // whatever the screen's resolution setting.
    font.setPixelSize(11);
    return font;
}

DialogTime LocalTimeNow() {
    // The clock is read once, so date and time cannot come from either side of midnight.
    const QDateTime now = QDateTime::currentDateTime();
    DialogTime t;
    t.year = static_cast<uint16_t>(now.date().year());
    t.month = static_cast<uint16_t>(now.date().month());
    // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0 and leaves the
    // others.
    t.day_of_week = static_cast<uint16_t>(now.date().dayOfWeek() % 7);
    t.day = static_cast<uint16_t>(now.date().day());
    t.hour = static_cast<uint16_t>(now.time().hour());
    t.minute = static_cast<uint16_t>(now.time().minute());
    t.second = static_cast<uint16_t>(now.time().second());
    t.milliseconds = static_cast<uint16_t>(now.time().msec());
    return t;
}

void SetDialogHook(DialogHook hook) { Hook() = std::move(hook); }

// ---- Keys ----

bool DialogKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Escape and Enter act on the outermost dialog, so pressing them inside an embedded child
    // dialog ends the whole and not just the child.
    Dialog* root = RootDialog(dialog_);
    if (key == Qt::Key_Escape) {
        QueueCommand(root, IDCANCEL);
        return true;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    int id = root->controls() ? root->controls()->DefaultButtonId() : IDOK;
    // A focused push button takes the Enter itself.
    if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget())) {
        // The focused button may belong to this dialog or to the root, and the command must go to
        // the one that owns it. A button found in neither falls through to the root's default.
        for (Dialog* d : {dialog_, root}) {
            for (const DialogItem& item : d->controls()->items) {
                if (item.widget == button) {
                    QueueCommand(d, item.id);
                    return true;
                }
            }
        }
    }
    QueueCommand(root, id);
    return true;
}

// ---- Controls ----

DialogItem* Dialog::Controls::Find(int id) {
    // With duplicate ids the first control added wins. The result points into items, so it must
    // not be kept past Forget.
    for (DialogItem& item : items) {
        if (item.id == id && item.widget)
            return &item;
    }
    return nullptr;
}

const DialogItem* Dialog::Controls::Find(int id) const { return const_cast<Controls*>(this)->Find(id); }

// The first push button in template order with the default style; without one, Enter means IDOK.
int Dialog::Controls::DefaultButtonId() const {
    for (const DialogItem& item : items) {
        if (item.kind == ControlKind::PushButton && (item.style & BS_DEFPUSHBUTTON))
            return item.id;
    }
    return IDOK;
}

// Drops the pointers only. The widgets and button groups are children of the host widget and are
// deleted with it.
void Dialog::Controls::Forget() {
    items.clear();
    open_group = nullptr;
    navigation = nullptr;
}

// Each widget is made as a child of host, which owns it. Signals are turned into queued messages
// to owner, and the item is stored last, once its widget is complete.
void Dialog::Controls::Add(Dialog* owner, QWidget* host, const DialogControl& c, const Rect& rect) {
    DialogItem item;
    item.id = c.id;
    item.kind = c.kind;
    item.style = c.style;
    const QString text = Q(c.text ? c.text : "");
    const int id = c.id;
    QWidget* w = nullptr;
    // Any other kind of control ends a run of radio buttons, so the next radio button opens a new
    // group even without WS_GROUP.
    if (c.kind != ControlKind::RadioButton)
        open_group = nullptr;
    switch (c.kind) {
    case ControlKind::Static: {
        auto* label = new QLabel(text, host);
        Qt::Alignment align = Qt::AlignLeft;
        if (c.style & SS_CENTER)
            align = Qt::AlignHCenter;
        else if (c.style & SS_RIGHT)
            align = Qt::AlignRight;
        label->setAlignment(align | Qt::AlignTop);
        label->setWordWrap(true);
        w = label;
        break;
    }
    case ControlKind::GroupBox:
        w = new QGroupBox(text, host);
        break;
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text, host);
        // DialogKeyFilter decides what Enter does, so Qt is kept from promoting buttons to default
        // by itself.
        button->setAutoDefault(false);
        button->setDefault((c.style & BS_DEFPUSHBUTTON) != 0);
        QObject::connect(button, &QPushButton::clicked, button, [owner, id] { QueueCommand(owner, id); });
        w = button;
        break;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(text, host);
        // clicked comes from a click and not from setChecked, so CheckDlgButton can change the
        // mark without causing a WM_COMMAND.
        QObject::connect(box, &QCheckBox::clicked, box, [owner, id] { QueueCommand(owner, id); });
        w = box;
        break;
    }
    case ControlKind::RadioButton: {
        auto* radio = new QRadioButton(text, host);
        // Qt's own exclusion would tie together all radio buttons under the same host; the button
        // group limits it to one run.
        radio->setAutoExclusive(false);
        // Radio buttons A (WS_GROUP), B, C (WS_GROUP), D form two groups, A with B and C with D.
        if ((c.style & WS_GROUP) || !open_group) {
            open_group = new QButtonGroup(host);
            open_group->setExclusive(true);
        }
        open_group->addButton(radio);
        item.group = open_group;
        QObject::connect(radio, &QRadioButton::clicked, radio, [owner, id] { QueueCommand(owner, id); });
        w = radio;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, host);
        if (c.style & ES_PASSWORD)
            edit->setEchoMode(QLineEdit::Password);
        if (c.style & ES_CENTER)
            edit->setAlignment(Qt::AlignHCenter);
        // Zero leaves Qt's own limit in place.
        if (c.max_length > 0)
            edit->setMaxLength(c.max_length);
        w = edit;
        break;
    }
    case ControlKind::ComboBox:
        w = new QComboBox(host);
        break;
    case ControlKind::TrackBar: {
        auto* slider = new QSlider(Qt::Horizontal, host);
        slider->setRange(0, 100);
        if (c.style & TBS_AUTOTICKS) {
            slider->setTickPosition(QSlider::TicksBelow);
            slider->setTickInterval(1);
        }
        slider->setPageStep(1);
        QObject::connect(slider, &QSlider::sliderMoved, slider,
                         [owner, id](int pos) { QueueScroll(owner, id, SB_THUMBTRACK, pos); });
        // The end of a drag is reported as two messages, the final position and then the end of
        // scrolling, in the order DragTrackBar also uses.
        QObject::connect(slider, &QSlider::sliderReleased, slider, [owner, id, slider] {
            QueueScroll(owner, id, SB_THUMBPOSITION, slider->value());
            QueueScroll(owner, id, SB_ENDSCROLL, 0);
        });
        // Keys and clicks beside the thumb step the position; the new value is read
        // once the step is applied.
        QObject::connect(slider, &QSlider::actionTriggered, slider, [owner, id, slider](int action) {
            uint32_t code = 0;
            switch (action) {
            case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
            case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
            case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
            case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
            case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
            case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
            // Other actions, such as the move that a drag causes, are left to the two handlers
            // above; passing them on here would report a drag twice.
            default: return;
            }
            // actionTriggered fires before the slider takes its new value, so the reading is put
            // off to the event loop. From 3, a page step up then queues SB_PAGEDOWN with 4. With
            // the slider as context, the call is dropped if the slider is deleted first.
            QMetaObject::invokeMethod(slider, [owner, id, slider, code] {
                QueueScroll(owner, id, code, slider->value());
                QueueScroll(owner, id, SB_ENDSCROLL, 0);
            }, Qt::QueuedConnection);
        });
        w = slider;
        break;
    }
    case ControlKind::DateTimePicker: {
        auto* picker = new QDateTimeEdit(host);
        picker->setCalendarPopup(false);
        // Widens Qt's default range, which starts in 1752. DateTimeSetTime refuses dates outside
        // these two limits.
        picker->setMinimumDate(QDate(1601, 1, 1));
        picker->setMaximumDate(QDate(9999, 12, 31));
        if (c.style & DTS_RIGHTALIGN)
            picker->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        w = picker;
        break;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(host);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        w = bar;
        break;
    }
    }
    w->setFont(DialogFont());
    int height = rect.Height();
    // A drop-down combo box's template height includes its open list.
    if (c.kind == ControlKind::ComboBox)
        height = std::min(height, DialogUnitsToPixels(0, 0, 0, 14).Height());
    w->setGeometry(rect.left, rect.top, rect.Width(), height);
    // Qt does not show a child added to a parent that is already visible unless asked. It also
    // clears the hidden mark that IsDlgItemVisible reads.
    w->show();
    item.widget = w;
    items.push_back(item);
}

// ---- Dialog ----

Dialog::Dialog(const DialogTemplate& tmpl) : template_(tmpl), controls_(std::make_unique<Controls>()) {}

// Called here, while controls_ still exists and messages still reach Dialog::WindowProc, whose
// WM_DESTROY branch clears the list.
Dialog::~Dialog() { Destroy(); }

Rect Dialog::ClientPixels() const {
    const Rect r = DialogUnitsToPixels(0, 0, template_.width, template_.height);
    return Rect{0, 0, r.Width(), r.Height()};
}

// Shared by child and top-level dialogs. It sends no WM_INITDIALOG: the callers do that once their
// own set-up is finished.
bool Dialog::CreateWindowAndControls(Window* parent, const Rect& rect, uint32_t style) {
    // A dialog may be created again after it was destroyed; entries from the earlier window must
    // not be found by id.
    controls_->Forget();
    if (!Window::Create(parent, template_.id, rect, style, template_.caption ? template_.caption : ""))
        return false;
    {
        // Paints the face before there are controls. The inner block releases the drawing context
        // before the widgets are made.
        WindowDC dc(this);
        dc.FillSolidRect(GetClientRect(), kDialogFace);
    }
    QWidget* host = impl()->widget;
    host->setFont(DialogFont());
    // The filter sits on the host, so it sees the keys that a focused control leaves unhandled and
    // Qt passes up to the parent. The host owns it.
    host->installEventFilter(new DialogKeyFilter(this, host));
    for (const DialogControl& c : template_.controls)
        controls_->Add(this, host, c, DialogUnitsToPixels(c.x, c.y, c.w, c.h));
    CreateExtraControls();
    // Asked again, because CreateExtraControls may have destroyed the window.
    return IsCreated();
}

bool Dialog::CreateChild(Window* parent, const Rect& rect) {
    ended_ = false;
    if (!CreateWindowAndControls(parent, rect, WS_CHILD))
        return false;
    // Sent directly and after the controls exist, so OnInitDialog can already reach them by id. It
    // may also destroy the dialog, hence the test that follows.
    SendMessage(this, WM_INITDIALOG, 0, 0);
    return IsCreated();
}

bool Dialog::CreateTopLevel(Window* owner) {
    ended_ = false;
    // The answer if the dialog goes away without a call to EndDialog.
    result_ = IDCANCEL;
    const Rect client = ClientPixels();
    Rect area = owner && owner->IsCreated() ? owner->GetWindowRect() : WorkAreaRect();
    if (area.IsEmpty())
        area = Rect{0, 0, 1024, 768};
    // Centres over the owner or the work area: 300 pixels in an area 1024 wide start 362 in. A
    // dialog larger than the area starts at its left or top edge, so the title stays in reach.
    const int left = area.left + std::max(0, (area.Width() - client.Width()) / 2);
    const int top = area.top + std::max(0, (area.Height() - client.Height()) / 2);
    // The owner is not passed as parent. GetParent stays null, and that is how EndDialog and
    // RootDialog recognise a top-level dialog.
    if (!CreateWindowAndControls(nullptr, Rect{left, top, left + client.Width(), top + client.Height()},
                                 template_.style | WS_CAPTION))
        return false;
    QWidget* widget = impl()->widget;
    if (!(template_.style & WS_SYSMENU))
    {
        // Without WS_SYSMENU the title bar gets no close button. Changing the flags makes Qt hide
        // the window and may rebuild it, so the geometry is set again; the callers show it later.
        widget->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        widget->setGeometry(left, top, client.Width(), client.Height());
    }
    return true;
}

bool Dialog::CreateModeless(Window* owner, bool show) {
    if (!CreateTopLevel(owner))
        return false;
    // The owner's desktop window keeps this one above it (the window objects stay
    // independent: either may go first).
    if (owner && owner->IsCreated()) {
        QWidget* widget = impl()->widget;
        // winId makes Qt create the native window; until then windowHandle can be null and there
        // is nothing to link.
        widget->winId();
        QWidget* owner_widget = owner->impl()->widget->window();
        owner_widget->winId();
        if (widget->windowHandle() && owner_widget->windowHandle())
            widget->windowHandle()->setTransientParent(owner_widget->windowHandle());
    }
    SendMessage(this, WM_INITDIALOG, 0, 0);
    // OnInitDialog may already have ended the dialog. It then stays hidden but still exists, and
    // the call returns true.
    if (show && !ended_ && IsCreated())
        ShowWindow(SW_SHOW);
    return IsCreated();
}

// Returns -1 when the window cannot be made, otherwise the value given to EndDialog. The order
// matters: modality is set before the window is shown, as Qt needs, and OnInitDialog runs before
// the user sees anything.
int Dialog::DoModal(Window* owner) {
    if (!CreateTopLevel(owner))
        return -1;
    impl()->widget->setWindowModality(Qt::ApplicationModal);
    SendMessage(this, WM_INITDIALOG, 0, 0);
    if (!ended_)
        ShowWindow(SW_SHOW);
    if (Hook()) {
        if (!ended_)
            Hook()(*this);
        // A hook that leaves the dialog open cancels it, so the loop below is never entered and
        // cannot wait for input that will not come.
        if (!ended_)
            EndDialog(IDCANCEL);
    }
    Message msg{};
    while (!ended_) {
        if (!GetMessage(&msg)) {
            // The quit request was meant for the outer loop but has been taken out of the queue
            // here. It is posted again with its exit code, and the dialog ends as cancelled.
            PostQuitMessage(static_cast<int>(msg.wparam));
            EndDialog(IDCANCEL);
            break;
        }
        if (!PreTranslateMessage(&msg))
            DispatchMessage(&msg);
    }
    // EndDialog only hides the window; it is destroyed here, after the handler that ended the
    // dialog has returned.
    Destroy();
    return result_;
}

// The first call wins: IDCANCEL after IDOK leaves IDOK. Nothing is destroyed, so handlers may go
// on using the controls after it. A child dialog is not even hidden, and its parent decides what
// becomes of it.
void Dialog::EndDialog(int result) {
    if (ended_)
        return;
    ended_ = true;
    result_ = result;
    if (IsCreated() && !GetParent())
        ShowWindow(SW_HIDE);
}

// Only OK and Cancel mean something here; other ids are dropped unless a derived class handles
// them.
void Dialog::OnCommand(int id, uint32_t) {
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

void Dialog::OnSysCommand(uint32_t command) {
    // The low four bits of a system command are for the system's own use: 0xF063 masked gives
    // 0xF060, which is SC_CLOSE.
    if ((command & 0xFFF0u) == SC_CLOSE)
        OnCancel();
    else
        DefWindowProc(WM_SYSCOMMAND, command, 0);
}

LResult Dialog::WindowProc(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog() ? 1 : 0;
    case WM_COMMAND:
        OnCommand(static_cast<int>(LowWord(wp)), HighWord(wp));
        return 0;
    case WM_TIMER:
        OnTimer(wp);
        return 0;
    case WM_HSCROLL:
        // Undoes the packing of QueueScroll: id from lp, code from the low word, signed position
        // from the high word.
        OnHScroll(static_cast<int>(lp), LowWord(wp), static_cast<int16_t>(HighWord(wp)));
        return 0;
    case WM_SYSCOMMAND:
        OnSysCommand(static_cast<uint32_t>(wp));
        return 0;
    case WM_CLOSE:
        // Closing counts as Cancel, and the window is not destroyed here; OnCancel decides.
        OnCancel();
        return 0;
    case WM_ERASEBKGND:
        // wp carries the drawing context as a pointer and may be zero. The answer is 1 either way,
        // which tells the sender that the background is done.
        if (wp)
            reinterpret_cast<DC*>(wp)->FillSolidRect(GetClientRect(), kDialogFace);
        return 1;
    case WM_DESTROY:
        // The widgets are about to go, so the list is emptied first; later calls by id then find
        // nothing instead of a dead widget.
        controls_->Forget();
        return OnMessage(msg, wp, lp);
    default:
        return OnMessage(msg, wp, lp);
    }
}

// ---- Controls by id ----

bool Dialog::HasDlgItem(int id) const { return controls_->Find(id) != nullptr; }

// QAbstractButton covers push buttons, check boxes and radio buttons. A combo box selects the
// entry with exactly this text, and loses its selection when there is none. Other kinds ignore the
// call.
void Dialog::SetDlgItemText(int id, const std::string& text) {
    DialogItem* item = controls_->Find(id);
    if (!item)
        return;
    QWidget* w = item->widget;
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(Q(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(Q(text));
    else if (auto* box = qobject_cast<QGroupBox*>(w))
        box->setTitle(Q(text));
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(Q(text));
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setCurrentIndex(combo->findText(Q(text)));
}

// Also reads a date picker, as displayed, which SetDlgItemText cannot set. Sliders, progress bars
// and unknown ids give an empty string.
std::string Dialog::GetDlgItemText(int id) const {
    const DialogItem* item = controls_->Find(id);
    if (!item)
        return std::string();
    QWidget* w = item->widget;
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text().toStdString();
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText().toStdString();
    if (auto* picker = qobject_cast<QDateTimeEdit*>(w))
        return picker->text().toStdString();
    return std::string();
}

void Dialog::CheckDlgButton(int id, bool checked) {
    DialogItem* item = controls_->Find(id);
    auto* button = item ? qobject_cast<QAbstractButton*>(item->widget) : nullptr;
    if (!button || !button->isCheckable())
        return;
    // An exclusive group cannot take its checked button's mark off by itself.
    if (item->group && !checked) {
        // Exclusion is lifted for just this one change, which can leave the group with no button
        // checked.
        item->group->setExclusive(false);
        button->setChecked(false);
        item->group->setExclusive(true);
        return;
    }
    button->setChecked(checked);
}

bool Dialog::IsDlgButtonChecked(int id) const {
    const DialogItem* item = controls_->Find(id);
    auto* button = item ? qobject_cast<QAbstractButton*>(item->widget) : nullptr;
    return button && button->isChecked();
}

void Dialog::ShowDlgItem(int id, bool show) {
    if (DialogItem* item = controls_->Find(id))
        item->widget->setVisible(show);
}

bool Dialog::IsDlgItemVisible(int id) const {
    const DialogItem* item = controls_->Find(id);
    // isHidden reports the item's own setting. isVisible would also be false for every item while
    // the dialog itself is not shown, as in OnInitDialog.
    return item && !item->widget->isHidden();
}

void Dialog::EnableDlgItem(int id, bool enable) {
    if (DialogItem* item = controls_->Find(id))
        item->widget->setEnabled(enable);
}

void Dialog::FocusDlgItem(int id) {
    if (DialogItem* item = controls_->Find(id))
        item->widget->setFocus(Qt::OtherFocusReason);
}

bool Dialog::DlgItemHasFocus(int id) const {
    const DialogItem* item = controls_->Find(id);
    // Asks which widget holds the focus within its own window, so the answer does not depend on
    // that window being the active one.
    return item && item->widget->window()->focusWidget() == item->widget;
}

void Dialog::SetDlgItemTextColor(int id, Color color) {
    DialogItem* item = controls_->Find(id);
    if (!item)
        return;
    // Kept beside the palette because GetDlgItemTextColor answers from here.
    item->text_color = color;
    QPalette palette = item->widget->palette();
    palette.setColor(QPalette::WindowText, QColor(ColorRed(color), ColorGreen(color), ColorBlue(color)));
    item->widget->setPalette(palette);
}

Color Dialog::GetDlgItemTextColor(int id) const {
    const DialogItem* item = controls_->Find(id);
    return item ? item->text_color : 0;
}

int Dialog::ComboAddString(int id, const std::string& text) {
    DialogItem* item = controls_->Find(id);
    auto* combo = item ? qobject_cast<QComboBox*>(item->widget) : nullptr;
    if (!combo)
        return CB_ERR;
    const bool first = combo->count() == 0;
    combo->addItem(Q(text));
    // The list starts with no selection, as the system's combo box does.
    if (first)
        combo->setCurrentIndex(-1);
    return combo->count() - 1;
}

int Dialog::ComboGetCount(int id) const {
    const DialogItem* item = controls_->Find(id);
    auto* combo = item ? qobject_cast<QComboBox*>(item->widget) : nullptr;
    return combo ? combo->count() : 0;
}

// An index outside the list clears the selection, after which ComboGetCurSel gives CB_ERR.
void Dialog::ComboSetCurSel(int id, int index) {
    DialogItem* item = controls_->Find(id);
    auto* combo = item ? qobject_cast<QComboBox*>(item->widget) : nullptr;
    if (combo)
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

int Dialog::ComboGetCurSel(int id) const {
    const DialogItem* item = controls_->Find(id);
    auto* combo = item ? qobject_cast<QComboBox*>(item->widget) : nullptr;
    return combo && combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
}

void Dialog::TrackSetRange(int id, int min, int max) {
    DialogItem* item = controls_->Find(id);
    if (auto* slider = item ? qobject_cast<QSlider*>(item->widget) : nullptr)
        slider->setRange(min, max);
}

// The slider holds the value within its range, so set the range first. No WM_HSCROLL follows, as
// only user actions are connected.
void Dialog::TrackSetPos(int id, int pos) {
    DialogItem* item = controls_->Find(id);
    if (auto* slider = item ? qobject_cast<QSlider*>(item->widget) : nullptr)
        slider->setValue(pos);
}

int Dialog::TrackGetPos(int id) const {
    const DialogItem* item = controls_->Find(id);
    auto* slider = item ? qobject_cast<QSlider*>(item->widget) : nullptr;
    return slider ? slider->value() : 0;
}

void Dialog::ProgressSetPos(int id, int pos) {
    DialogItem* item = controls_->Find(id);
    // Qt ignores a value outside the bar's range, so without the clamp 130 would leave the old
    // position instead of showing 100.
    if (auto* bar = item ? qobject_cast<QProgressBar*>(item->widget) : nullptr)
        bar->setValue(std::clamp(pos, 0, 100));
}

int Dialog::ProgressGetPos(int id) const {
    const DialogItem* item = controls_->Find(id);
    auto* bar = item ? qobject_cast<QProgressBar*>(item->widget) : nullptr;
    return bar ? bar->value() : 0;
}

void Dialog::DateTimeSetFormat(int id, const std::string& format) {
    DialogItem* item = controls_->Find(id);
    // The text goes straight to Qt, so it must use Qt's letters, as in "yyyy-MM-dd HH:mm".
    if (auto* picker = item ? qobject_cast<QDateTimeEdit*>(item->widget) : nullptr)
        picker->setDisplayFormat(Q(format));
}

bool Dialog::DateTimeSetTime(int id, const DialogTime& time) {
    DialogItem* item = controls_->Find(id);
    auto* picker = item ? qobject_cast<QDateTimeEdit*>(item->widget) : nullptr;
    const QDateTime value = ToQt(time);
    // 30 February or a date in 1600 is refused and the picker keeps its value. Without the test Qt
    // would move an early or late date to the nearest limit.
    if (!picker || !value.isValid() || value.date() < picker->minimumDate() || value.date() > picker->maximumDate())
        return false;
    picker->setDateTime(value);
    return true;
}

// Without a picker under this id the result is a default DialogTime. Milliseconds are not filled
// in.
DialogTime Dialog::DateTimeGetTime(int id) const {
    const DialogItem* item = controls_->Find(id);
    auto* picker = item ? qobject_cast<QDateTimeEdit*>(item->widget) : nullptr;
    DialogTime t;
    if (!picker)
        return t;
    const QDateTime v = picker->dateTime();
    t.year = static_cast<uint16_t>(v.date().year());
    t.month = static_cast<uint16_t>(v.date().month());
    t.day_of_week = static_cast<uint16_t>(v.date().dayOfWeek() % 7);
    t.day = static_cast<uint16_t>(v.date().day());
    t.hour = static_cast<uint16_t>(v.time().hour());
    t.minute = static_cast<uint16_t>(v.time().minute());
    t.second = static_cast<uint16_t>(v.time().second());
    return t;
}

std::string Dialog::DateTimeShownText(int id) const { return GetDlgItemText(id); }

// Does a click's work at once: the message is sent, not queued, so the handler has finished on
// return. A disabled control is passed over. The mark changes before the message because the
// handler may read it.
void Dialog::ClickDlgItem(int id) {
    DialogItem* item = controls_->Find(id);
    if (!item || !item->widget->isEnabled())
        return;
    if (item->kind == ControlKind::CheckBox)
        CheckDlgButton(id, !IsDlgButtonChecked(id));
    else if (item->kind == ControlKind::RadioButton)
        CheckDlgButton(id, true);
    SendMessage(this, WM_COMMAND, MakeWParam(static_cast<uint32_t>(id), BN_CLICKED), 0);
}

void Dialog::DragTrackBar(int id, int pos) {
    DialogItem* item = controls_->Find(id);
    auto* slider = item ? qobject_cast<QSlider*>(item->widget) : nullptr;
    if (!slider)
        return;
    slider->setValue(pos);
    // Read back because the slider limits the value: in a range of 0 to 10, asking for 15 reports
    // 10 in both position messages.
    const int now = slider->value();
    SendMessage(this, WM_HSCROLL, MakeWParam(SB_THUMBTRACK, static_cast<uint16_t>(now)), id);
    SendMessage(this, WM_HSCROLL, MakeWParam(SB_THUMBPOSITION, static_cast<uint16_t>(now)), id);
    SendMessage(this, WM_HSCROLL, MakeWParam(SB_ENDSCROLL, 0), id);
}

namespace test {

bool SaveDialogScreenshot(Dialog* dialog, const std::string& path) {
    // impl() is tested because it may be null when the dialog has no window. The result is also
    // false when the image cannot be written.
    if (!dialog || !dialog->impl())
        return false;
    QWidget* w = dialog->impl()->widget;
    return w->grab().save(QString::fromStdString(path), "PNG");
}

}  // namespace test

}  // namespace ui
