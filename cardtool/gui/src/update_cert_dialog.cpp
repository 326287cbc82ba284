/*
 * Takes the user through replacing a card certificate: choose and load a file, then enter the PIN
 * and write. loadCert and updateCert hand the path or the PIN to the CertUpdate object in update_,
 * and apply turns the returned outcome into cleared fields, messages and the state of the close
 * button. The same CertUpdate object has to serve both steps, because the loaded certificate lives
 * in it between them; setCard replaces it and so drops what was loaded. The constructor opens the
 * file stage, and loadCert moves on to the PIN stage when the outcome asks for it.
 */
#include "update_cert_dialog.h"

#include <QtCore/QFile>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include "file_chooser.h"
#include "qt_settings.h"
#include "secret_text.h"
#include "wait_cursor.h"
#include "widgets.h"
#include "window_layout.h"

namespace {

// Also the key the translators look this text up by, so changing a single character here loses its
// translation.
const char kFirstText[] =
    "<html><head><meta name=\"qrichtext\" content=\"1\" /></head><body "
    "style=\"font-size:10pt;font-family:MS Shell Dlg\">\n<p>Select a certificate file and click "
    "on the Load button.<br /><br /><span style=\"font-weight:600\">WARNING:</span> If you "
    "replace a certificate that is used for mail encryption,<br />you may no longer be able to "
    "decrypt your emails! </p>\n</body></html>\n";

// Written once a file was picked and read back as the chooser's start path the next time.
const char kSettingKey[] = "LastCertToUpdate";

}  // namespace

UpdateCertDialog::UpdateCertDialog(QWidget* parent, const char* name, bool modal,
                                   Qt::WindowFlags fl)
    : ToolWindow(parent, fl, name, 10) {
    setModal(modal);
    layout::setSizes(this, layout::kUpdateCertDialog);

    // Not read-only, unlike the other dialogs' message areas.
    outputTextEdit = makeWidget<QTextEdit>(this, "outputTextEdit");
    outputTextEdit->setLineWrapMode(QTextEdit::WidgetWidth);
    outputTextEdit->setFocusPolicy(Qt::NoFocus);

    line4 = makeLine(this, "line4");
    fileTextLabel = makeWidget<QLabel>(this, "fileTextLabel");
    fileLineEdit = makeWidget<QLineEdit>(this, "fileLineEdit");
    browseButton = makeButton(this, "browseButton", true);
    // Load and Update are not auto-default, so keyboard focus alone does not make them the button
    // that Enter presses; browseCert and setFileStage do that with setDefault.
    loadButton = makeButton(this, "loadButton", false);
    line1 = makeLine(this, "line1");

    pinTextLabel = makeWidget<QLabel>(this, "pinTextLabel");
    pinLineEdit = makeSecretEdit(this, "pinLineEdit");
    updateButton = makeButton(this, "updateButton", false);
    line3 = makeLine(this, "line3");
    closeButton = makeButton(this, "closeButton", true);

    // Needs the widgets above to exist: placeWidgets finds them by object name and skips a missing
    // one, and languageChange uses their pointers directly.
    layout::placeWidgets(this, layout::kUpdateCertDialog);
    languageChange();
    setFileStage(true);
    connect(browseButton, &QPushButton::clicked, this, &UpdateCertDialog::browseCert);
    connect(loadButton, &QPushButton::clicked, this, &UpdateCertDialog::loadCert);
    connect(updateButton, &QPushButton::clicked, this, &UpdateCertDialog::updateCert);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    // Each call puts its second widget right after its first, so the calls build one chain and
    // must stay in this order.
    setTabOrder(fileLineEdit, browseButton);
    setTabOrder(browseButton, loadButton);
    setTabOrder(loadButton, pinLineEdit);
    setTabOrder(pinLineEdit, updateButton);
    setTabOrder(updateButton, closeButton);
}

// The loaded certificate and the match go with the core object.
UpdateCertDialog::~UpdateCertDialog() = default;

void UpdateCertDialog::languageChange() {
    setWindowTitle(translated("Update certificate"));
    // Once a message was shown it stays as it is, since setting the first text again would wipe an
    // operation's result.
    if (!messageShown()) outputTextEdit->setHtml(translated(kFirstText));
    fileTextLabel->setText(translated("File"));
    setButtonText(browseButton, "&Browse", "Alt+B");
    setButtonText(loadButton, "&Load", "Alt+L");
    pinTextLabel->setText(translated("PIN"));
    setButtonText(updateButton, "&Update", "Alt+U");
    setButtonText(closeButton, closeReadsClose_ ? "&Close" : "&Cancel", "Alt+C");
}

void UpdateCertDialog::setCard(sc_pkcs15_card_t* card) {
    update_ = std::make_unique<cardtool::CertUpdate>(card);
}

void UpdateCertDialog::setCertFile(const char* path) {
    // A null path empties the field. decodeName is undone by encodeName in loadCert, so the path
    // goes back to the file system's encoding.
    fileLineEdit->setText(QFile::decodeName(path ? path : ""));
    showString(cardtool::Show::Replace,
               "Enter the path to the certificate, or click the \"Load\" button\nin order to read "
               "the certificate\n");
}

void UpdateCertDialog::setFileStage(bool fileStage) {
    setAllEnabled({fileLineEdit, browseButton, loadButton}, fileStage);
    setAllEnabled({pinTextLabel, pinLineEdit, updateButton}, !fileStage);
    if (!fileStage) updateButton->setDefault(true);
}

void UpdateCertDialog::browseCert() {
    cardtool::SettingsStore& settings = settingsStore();
    SaveFileRequest request;
    request.parent = this;
    request.startPath = QFile::decodeName(cardtool::readSetting(settings, kSettingKey).c_str());
    request.filter = translated("Certificate files (*.cer *.der *.pem);;All files (*.*)");
    request.objectName = QStringLiteral("open file dialog");
    request.caption = translated("Choose a certificate file");
    const QString chosen = fileChooser().openFileName(request);
    // Cancelled: the field, the remembered path and the default button stay as they were.
    if (chosen.isEmpty()) return;
    fileLineEdit->setText(chosen);
    cardtool::writeSetting(settings, kSettingKey, QFile::encodeName(chosen).toStdString());
    loadButton->setDefault(true);
}

void UpdateCertDialog::loadCert() {
    // Without an earlier setCard, update_ is null and could not be called below.
    if (!update_) setCard(nullptr);
    const std::string path = QFile::encodeName(fileLineEdit->text()).toStdString();
    WaitCursor wait;
    const cardtool::UpdateOutcome o = update_->load(path);
    apply(o);
    if (o.pinStage) {
        // Enabling comes first, because a disabled widget does not take the focus.
        setFileStage(false);
        pinLineEdit->setFocus();
    }
}

void UpdateCertDialog::updateCert() {
    if (!update_) setCard(nullptr);
    cardtool::UpdateOutcome outcome;
    {
        // pin.text() is a view into pin's own buffer, so the update has to run inside this block.
        // Its end wipes that copy and restores the cursor before the outcome is shown.
        const SecretText pin(pinLineEdit);
        WaitCursor wait;
        outcome = update_->update(pin.text());
    }
    pinLineEdit->clear();  // used: not kept for a second update
    apply(outcome);
}

void UpdateCertDialog::apply(const cardtool::UpdateOutcome& o) {
    if (o.clearFile) fileLineEdit->clear();
    if (o.clearPin) pinLineEdit->clear();
    showOutput(o.output);
    if (o.closeReadsClose) {
        // Never set back, so a later languageChange keeps "&Close" instead of returning to
        // "&Cancel".
        closeReadsClose_ = true;
        closeButton->setText(translated("&Close"));
        closeButton->setFocus();
    }
}
