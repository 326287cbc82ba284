// The certificate details: label, subject, issuer and validity of one certificate, and saving
// its DER bytes to a file. It never talks to the card.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include "tool_window.h"

class QPushButton;
class QTextEdit;

class CertDialog : public ToolWindow<CertDialog, QDialog> {
    Q_OBJECT

  public:
    explicit CertDialog(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                        Qt::WindowFlags fl = {});
    ~CertDialog() override;

  public slots:
    void saveCert();
    // Keeps the bytes (borrowed: the caller keeps them alive until the dialog has closed)
    // and shows the certificate's summary.
    void setCert(const char* label, unsigned char* rawcertif, int certiflen);

  protected slots:
    void languageChange() override;

  private:
    template <class, class>
    friend class ToolWindow;  // its output area

    // The widgets; from outside (tests, screenshots) through their object names.
    QTextEdit* infoTextEdit;
    QPushButton* saveButton;
    QPushButton* closeButton;

    void showKeptText();

    QStringList shownText_;  // kept to be shown again after a save
    bool shownRich_ = false;
    const unsigned char* certificate_ = nullptr;
    int certificateLength_ = 0;
};
