/*
 * Shows the toolkit's modal message, file and folder dialogs, or lets an installed hook answer in
 * their place. Every call packs or receives its request as a call struct and tests its hook first,
 * so a hooked call makes no widget at all. Otherwise the flags become toolkit settings, exec
 * blocks until the user answers, and the result is turned back into an ID or UTF-8 paths. The
 * hooks are process-wide state that stays set until replaced.
 */
#include "platform/ui/ui_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "platform/ui/ui_internal.h"

namespace ui {

namespace {

// The static inside the function is built on first use, so a hook can be set even during another
// file's static initialization. The reference lets the setter and the dialog call share one
// object.
MessageBoxHook& BoxHook() {
    static MessageBoxHook hook;
    return hook;
}

OpenFileHook& FileHook() {
    static OpenFileHook hook;
    return hook;
}

SaveFileHook& SaveHook() {
    static SaveFileHook hook;
    return hook;
}

BrowseFolderHook& FolderHook() {
    static BrowseFolderHook hook;
    return hook;
}

// Null for a missing owner or one without an impl; the dialog then has no parent.
QWidget* OwnerWidget(Window* owner) {
    return owner && owner->impl() ? owner->impl()->widget : nullptr;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { BoxHook() = std::move(hook); }
void SetOpenFileHook(OpenFileHook hook) { FileHook() = std::move(hook); }
void SetSaveFileHook(SaveFileHook hook) { SaveHook() = std::move(hook); }
void SetBrowseFolderHook(BrowseFolderHook hook) { FolderHook() = std::move(hook); }

int MessageBox(Window* owner, const std::string& text, const std::string& caption, uint32_t type) {
    const MessageBoxCall call{text, caption, type};
    if (BoxHook())
        return BoxHook()(call);
    QMessageBox box(OwnerWidget(owner));
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    // The low digit picks the buttons and the next one the icon: 0x34 gives 4 (MB_YESNO) and 0x30
    // (MB_ICONWARNING). Any other button value gets a lone OK.
    const uint32_t buttons = type & 0xF;
    if (buttons == MB_OKCANCEL)
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    else if (buttons == MB_YESNO)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else
        box.setStandardButtons(QMessageBox::Ok);
    // The icon is one value of the type's second digit.
    switch (type & 0xF0) {
    // Compared as whole values, because 0x30 contains the bit of 0x10 and a bit test would take a
    // warning for a stop.
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}

// Splits at '|' and joins the parts in pairs: "Clips |*.mp4;*.mov|" becomes "Clips (*.mp4 *.mov)".
// A pattern already in the description stays, so it appears twice in the entry.
std::string FilterToToolkit(const std::string& filter) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : filter) {
        if (c == '|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // Keeps a last pattern that has no closing '|'.
    if (!current.empty())
        parts.push_back(current);
    std::string out;
    // A description without a pattern is dropped, and an empty filter gives "".
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string name = parts[i];
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        std::string pattern = parts[i + 1];
        for (char& c : pattern) {
            if (c == ';')
                c = ' ';
        }
        // The toolkit reads the patterns from the last parentheses of the entry.
        const std::string entry = name + " (" + pattern + ")";
        if (!out.empty())
            out += ";;";
        out += entry;
    }
    return out;
}

bool GetOpenFileNames(Window* owner, const OpenFileCall& call, std::vector<std::string>* paths) {
    // Cleared before the hook runs, so a cancelled call leaves no old paths behind.
    paths->clear();
    if (FileHook())
        return FileHook()(call, paths);
    QFileDialog dialog(OwnerWidget(owner));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((call.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromStdString(FilterToToolkit(call.filter)));
    dialog.setDefaultSuffix(QString::fromStdString(call.default_ext));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    for (const QString& f : dialog.selectedFiles())
        paths->push_back(f.toStdString());
    return !paths->empty();
}

bool GetSaveFileName(Window* owner, const SaveFileCall& call, std::string* path) {
    path->clear();
    if (SaveHook())
        return SaveHook()(call, path);
    QFileDialog dialog(OwnerWidget(owner));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromStdString(FilterToToolkit(call.filter)));
    dialog.setDefaultSuffix(QString::fromStdString(call.default_ext));
    // The option has the opposite sense of the flag: with OFN_OVERWRITEPROMPT set it is off, and
    // the dialog asks.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (call.flags & OFN_OVERWRITEPROMPT) == 0);
    if (!call.initial_name.empty())
        dialog.selectFile(QString::fromStdString(call.initial_name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    *path = dialog.selectedFiles().first().toStdString();
    return !path->empty();
}

bool BrowseForFolder(const BrowseFolderCall& call, std::string* path) {
    path->clear();
    if (FolderHook())
        return FolderHook()(call, path);
    QFileDialog dialog(nullptr, QString::fromStdString(call.title));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setDirectory(QDir::homePath());
    // Only folders of the file system can be chosen (the only kind there is here).
    dialog.setOption(QFileDialog::ShowDirsOnly, (call.flags & BIF_RETURNONLYFSDIRS) != 0);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    *path = dialog.selectedFiles().first().toStdString();
    // "/home/a/" becomes "/home/a", while the size test keeps the root "/" whole.
    while (path->size() > 1 && path->back() == '/')
        path->pop_back();
    return !path->empty();
}

}  // namespace ui
