// The file choosers of the windows (save and open), behind one seam: the program asks
// QFileDialog, tests put a chooser of their own in its place.
#pragma once

#include <QtCore/QString>

class QWidget;

// What a save or open dialog is opened with.
struct SaveFileRequest {
    QWidget* parent = nullptr;
    QString startPath;
    QString filter;
    QString objectName;
    QString caption;
};

// What an open dialog is opened with: the same fields.
using OpenFileRequest = SaveFileRequest;

class FileChooser {
  public:
    virtual ~FileChooser() = default;
    // The file name the user chose to save under, or an empty text when the user cancelled.
    virtual QString saveFileName(const SaveFileRequest& request) = 0;
    // The existing file the user chose to open, or an empty text when the user cancelled (a
    // chooser that opens nothing cancels).
    virtual QString openFileName(const OpenFileRequest&) { return {}; }
};

// The chooser the windows use: QFileDialog unless a test replaced it.
FileChooser& fileChooser();

// Puts a chooser in place for as long as it lives, then the previous one again.
class ScopedFileChooser {
  public:
    explicit ScopedFileChooser(FileChooser& chooser);
    ~ScopedFileChooser();
    ScopedFileChooser(const ScopedFileChooser&) = delete;
    ScopedFileChooser& operator=(const ScopedFileChooser&) = delete;

  private:
    FileChooser* previous_;
};
