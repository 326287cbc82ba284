// Replacing a card certificate with a new certificate for the same key (a renewed one). The
// loading, the match by public key, the checks and the write are the tool core's; this dialog
// holds the widgets, the two stages (file, then PIN) and the messages.
#pragma once

#include <QtWidgets/QDialog>

#include <memory>

#include "cardlib/pkcs15.h"
#include "cardtool/cert_update.h"
#include "tool_window.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class UpdateCertDialog : public ToolWindow<UpdateCertDialog, QDialog> {
    Q_OBJECT

  public:
    explicit UpdateCertDialog(QWidget* parent = nullptr, const char* name = nullptr,
                              bool modal = false, Qt::WindowFlags fl = {});
    ~UpdateCertDialog() override;

    QFrame* line4;
    QLabel* fileTextLabel;
    QLineEdit* fileLineEdit;
    QPushButton* browseButton;
    QPushButton* loadButton;
    QFrame* line1;
    QLabel* pinTextLabel;
    QLineEdit* pinLineEdit;
    QPushButton* updateButton;
    QFrame* line3;
    QPushButton* closeButton;

    // The binding, borrowed for the dialog's run; forgets any loaded certificate.
    void setCard(sc_pkcs15_card_t* card);
    // Puts the path into the file field and asks for the Load button.
    void setCertFile(const char* path);

  public slots:
    void browseCert();
    void loadCert();
    void updateCert();

  protected slots:
    void languageChange() override;

  protected:
    // true: the file widgets work and the PIN widgets do not; false the reverse, with the
    // Update button as the default.
    void setFileStage(bool fileStage);

  private:
    template <class, class>
    friend class ToolWindow;  // its output area

    // The widgets; from outside (tests, screenshots) through their object names.
    QTextEdit* outputTextEdit;

    // Shows the outcome's message and carries out its changes to fields and buttons.
    void apply(const cardtool::UpdateOutcome& outcome);

    std::unique_ptr<cardtool::CertUpdate> update_;
    bool closeReadsClose_ = false;  // "&Close" once the certificate was updated
};
