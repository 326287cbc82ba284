/*
 * Gives the windows one file chooser that can be swapped. fileChooser follows the pointer held by
 * current(), which starts at the Qt dialogs; ScopedFileChooser redirects it and restores it.
 * Nested scopes must end in reverse order, since each puts back the pointer it found.
 */
#include "file_chooser.h"

#include <QtWidgets/QFileDialog>

namespace {

// Qt's own file dialogs, built the way the windows describe it: parent, name, caption, start
// path and filter.
class QtFileChooser : public FileChooser {
  public:
    QString saveFileName(const SaveFileRequest& r) override {
        QFileDialog dialog(r.parent, r.caption, r.startPath, r.filter);
        dialog.setObjectName(r.objectName);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Cancelling and an empty selection both give an empty text, which callers take as
        // cancelled.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().constFirst();
    }
    QString openFileName(const SaveFileRequest& r) override {
        QFileDialog dialog(r.parent, r.caption, r.startPath, r.filter);
        dialog.setObjectName(r.objectName);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().constFirst();
    }
};

// Returns a reference to the pointer itself, so ScopedFileChooser can assign through it.
FileChooser*& current() {
    static QtFileChooser qtChooser;
    static FileChooser* chooser = &qtChooser;
    return chooser;
}

}  // namespace

FileChooser& fileChooser() {
    return *current();
}

// The old pointer is read before the body overwrites it. The chooser is only borrowed and must
// outlive this object.
ScopedFileChooser::ScopedFileChooser(FileChooser& chooser) : previous_(current()) {
    current() = &chooser;
}

ScopedFileChooser::~ScopedFileChooser() {
    current() = previous_;
}
