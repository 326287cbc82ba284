#include "update_cert_dialog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtGui/QIcon>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include "file_chooser.h"
#include "gui_resources.h"
#include "output_text.h"
#include "qt_settings.h"
#include "secret_text.h"
#include "wait_cursor.h"
#include "window_layout.h"

namespace {

QString translated(const char* source) {
    return QCoreApplication::translate("UpdateCertDialog", source);
}

const char kFirstText[] =
    "<html><head><meta name=\"qrichtext\" content=\"1\" /></head><body "
    "style=\"font-size:10pt;font-family:MS Shell Dlg\">\n<p>Select a certificate file and click "
    "on the Load button.<br /><br /><span style=\"font-weight:600\">WARNING:</span> If you "
    "replace a certificate that is used for mail encryption,<br />you may no longer be able to "
    "decrypt your emails! </p>\n</body></html>\n";

const char kSettingKey[] = "LastCertToUpdate";

QFrame* makeLine(QWidget* parent, const char* name) {
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* makeButton(QWidget* parent, const char* name, bool autoDefault) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(autoDefault);
    return b;
}

}  // namespace

UpdateCertDialog::UpdateCertDialog(QWidget* parent, const char* name, bool modal,
                                   Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    setObjectName(QLatin1String(name ? name : "UpdateCertDialog"));
    setModal(modal);
    layout::setSizes(this, layout::kUpdateCertDialog);
    QFont f(font());
    f.setPointSize(10);
    setFont(f);
    loadGuiResources();
    setWindowIcon(QIcon(QStringLiteral(":/logoTavro.png")));

    outputTextEdit = new QTextEdit(this);
    outputTextEdit->setObjectName(QStringLiteral("outputTextEdit"));
    outputTextEdit->setLineWrapMode(QTextEdit::WidgetWidth);
    outputTextEdit->setFocusPolicy(Qt::NoFocus);

    line4 = makeLine(this, "line4");
    fileTextLabel = new QLabel(this);
    fileTextLabel->setObjectName(QStringLiteral("fileTextLabel"));
    fileLineEdit = new QLineEdit(this);
    fileLineEdit->setObjectName(QStringLiteral("fileLineEdit"));
    browseButton = makeButton(this, "browseButton", true);
    loadButton = makeButton(this, "loadButton", false);
    line1 = makeLine(this, "line1");

    pinTextLabel = new QLabel(this);
    pinTextLabel->setObjectName(QStringLiteral("pinTextLabel"));
    pinLineEdit = new QLineEdit(this);
    pinLineEdit->setObjectName(QStringLiteral("pinLineEdit"));
    pinLineEdit->setEchoMode(QLineEdit::Password);
    updateButton = makeButton(this, "updateButton", false);
    line3 = makeLine(this, "line3");
    closeButton = makeButton(this, "closeButton", true);
    layout::placeWidgets(this, layout::kUpdateCertDialog);

    languageChange();
    setFileStage(true);
    connect(browseButton, &QPushButton::clicked, this, &UpdateCertDialog::browseCert);
    connect(loadButton, &QPushButton::clicked, this, &UpdateCertDialog::loadCert);
    connect(updateButton, &QPushButton::clicked, this, &UpdateCertDialog::updateCert);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    setTabOrder(fileLineEdit, browseButton);
    setTabOrder(browseButton, loadButton);
    setTabOrder(loadButton, pinLineEdit);
    setTabOrder(pinLineEdit, updateButton);
    setTabOrder(updateButton, closeButton);
}

// The loaded certificate and the match go with the core object.
UpdateCertDialog::~UpdateCertDialog() = default;

void UpdateCertDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) languageChange();
    QDialog::changeEvent(event);
}

void UpdateCertDialog::languageChange() {
    setWindowTitle(translated("Update certificate"));
    if (!messageShown_) outputTextEdit->setHtml(translated(kFirstText));
    fileTextLabel->setText(translated("File"));
    browseButton->setText(translated("&Browse"));
    browseButton->setShortcut(QKeySequence(translated("Alt+B")));
    loadButton->setText(translated("&Load"));
    loadButton->setShortcut(QKeySequence(translated("Alt+L")));
    pinTextLabel->setText(translated("PIN"));
    updateButton->setText(translated("&Update"));
    updateButton->setShortcut(QKeySequence(translated("Alt+U")));
    closeButton->setText(closeReadsClose_ ? translated("&Close") : translated("&Cancel"));
    closeButton->setShortcut(QKeySequence(translated("Alt+C")));
}

void UpdateCertDialog::setCard(sc_pkcs15_card_t* card) {
    update_ = std::make_unique<cardtool::CertUpdate>(card);
}

void UpdateCertDialog::setCertFile(const char* path) {
    fileLineEdit->setText(QFile::decodeName(path ? path : ""));
    showString(1,
               "Enter the path to the certificate, or click the \"Load\" button\nin order to read "
               "the certificate\n");
}

void UpdateCertDialog::setFileStage(bool fileStage) {
    for (QWidget* w : {static_cast<QWidget*>(fileLineEdit), static_cast<QWidget*>(browseButton),
                       static_cast<QWidget*>(loadButton)})
        w->setEnabled(fileStage);
    for (QWidget* w : {static_cast<QWidget*>(pinTextLabel), static_cast<QWidget*>(pinLineEdit),
                       static_cast<QWidget*>(updateButton)})
        w->setEnabled(!fileStage);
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
    if (chosen.isEmpty()) return;
    fileLineEdit->setText(chosen);
    cardtool::writeSetting(settings, kSettingKey, QFile::encodeName(chosen).toStdString());
    loadButton->setDefault(true);
}

void UpdateCertDialog::loadCert() {
    if (!update_) setCard(nullptr);
    const std::string path = QFile::encodeName(fileLineEdit->text()).toStdString();
    WaitCursor wait;
    const cardtool::UpdateOutcome o = update_->load(path);
    apply(o);
    if (o.pinStage) {
        setFileStage(false);
        pinLineEdit->setFocus();
    }
}

void UpdateCertDialog::updateCert() {
    if (!update_) setCard(nullptr);
    cardtool::UpdateOutcome outcome;
    {
        const SecretText pin(pinLineEdit);
        WaitCursor wait;
        outcome = update_->update(pin.str());
    }
    pinLineEdit->clear();  // used: not kept for a second update
    apply(outcome);
}

void UpdateCertDialog::apply(const cardtool::UpdateOutcome& o) {
    if (o.clearFile) fileLineEdit->clear();
    if (o.clearPin) pinLineEdit->clear();
    if (o.output.replace) showString(1, nullptr);
    for (const std::string& p : o.output.paragraphs)
        showString(0, p.c_str());
    if (o.closeReadsClose) {
        closeReadsClose_ = true;
        closeButton->setText(translated("&Close"));
        closeButton->setFocus();
    }
}

void UpdateCertDialog::showError(int mode, const char* what, int err) {
    showString(mode, cardtool::updateErrorText(what, err).c_str());
}

void UpdateCertDialog::showString(int mode, const char* text) {
    messageShown_ = true;
    const QString t = text ? QString::fromUtf8(text) : QString();
    if (mode == 1)
        outputTextEdit->setPlainText(t);
    else
        appendPlainParagraph(outputTextEdit, t);
}
