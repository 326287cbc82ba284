// Importing a PKCS#12 key file or a single certificate file to the card: a file stage (file,
// password, Load) and a PIN stage (name, PIN, Import). The loading, the checks, the writes and
// every text are the tool core's; this dialog shows them and moves between the stages.
#pragma once

#include <QtWidgets/QDialog>

#include "cardlib/pkcs15.h"
#include "cardtool/import.h"
#include "tool_window.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class ImportDialog : public ToolWindow<ImportDialog, QDialog> {
    Q_OBJECT

  public:
    explicit ImportDialog(QWidget* parent = nullptr, const char* name = nullptr, bool modal = true,
                          Qt::WindowFlags fl = {});
    ~ImportDialog() override;

    QFrame* line2;
    QLabel* fileTextLabel;
    QLineEdit* fileLineEdit;
    QPushButton* browseButton;
    QLabel* passwordTextLabel;
    QLineEdit* passwordLineEdit;
    QPushButton* loadButton;
    QFrame* line1;
    QLabel* labelTtextLabel;
    QLineEdit* labelLineEdit;
    QLabel* pinTextLabel;
    QLineEdit* pinLineEdit;
    QPushButton* importButton;
    QFrame* line3;
    QPushButton* closeButton;

    // A PKCS#12 file to import: its path in the file field and the password prompt.
    void setKeyFile(const char* path);
    // A certificate file to import: its path in the file field, no password.
    void setCertFile(const char* path);
    // The bound card, borrowed for the dialog's run; nothing is loaded yet.
    void setCard(sc_pkcs15_card_t* card);

  public slots:
    void browsePkcs12();
    void loadPkcs12();
    void ImportPkcs12();

  protected slots:
    void languageChange() override;

  protected:
    // true: file, password and Load usable; false: name, PIN and Import usable.
    void setFileStage(bool fileStage);
    // Forgets (and frees) the key, the certificates and the certificate object.
    void freeLoaded();

  private:
    template <class, class>
    friend class ToolWindow;  // its output area

    // The widgets; from outside (tests, screenshots) through their object names.
    QTextEdit* outputTextEdit;

    void showPassword(bool shown);

    sc_pkcs15_card_t* card_ = nullptr;
    cardtool::ImportFile loaded_;
    bool closeReadsClose_ = false;  // "&Close" after the first Import
};
