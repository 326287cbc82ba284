/*
 * Shows one certificate's summary in a read-only text area and saves the certificate's bytes to a
 * file the user picks. setCert comes first: it keeps the pointer and length for saveCert, and the
 * summary's paragraphs for showKeptText. saveCert puts those kept paragraphs back before it adds
 * its own result, so saving needs no second decoding of the certificate.
 */
#include "cert_dialog.h"

#include <QtCore/QFile>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include "cardtool/cert_details.h"
#include "file_chooser.h"
#include "output_text.h"
#include "qt_settings.h"
#include "rich_text.h"
#include "widgets.h"
#include "window_layout.h"

CertDialog::CertDialog(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : ToolWindow(parent, fl, name, 10) {
    setModal(modal);
    layout::setSizes(this, layout::kCertDialog);

    infoTextEdit = makeWidget<QTextEdit>(this, "infoTextEdit");
    infoTextEdit->setReadOnly(true);
    infoTextEdit->setFocusPolicy(Qt::NoFocus);
    saveButton = makeWidget<QPushButton>(this, "saveButton");
    closeButton = makeWidget<QPushButton>(this, "closeButton");

    layout::placeWidgets(this, layout::kCertDialog);
    // The captions are set once the buttons exist and before the resize, because minimumSizeHint
    // can depend on them.
    languageChange();
    resize(layout::kCertDialog.start.expandedTo(minimumSizeHint()));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(saveButton, &QPushButton::clicked, this, &CertDialog::saveCert);
    setTabOrder(closeButton, saveButton);
    setTabOrder(saveButton, infoTextEdit);
}

CertDialog::~CertDialog() = default;

void CertDialog::languageChange() {
    setWindowTitle(translated("Certificate info"));
    setButtonText(saveButton, "&Save to disk", "Alt+S");
    setButtonText(closeButton, "&Close", "Alt+C");
}

void CertDialog::setCert(const char* label, unsigned char* rawcertif, int certiflen) {
    certificate_ = rawcertif;
    // A negative length becomes 0. Cast to size_t as it is, -1 would turn into the largest
    // possible count, here and in saveCert.
    certificateLength_ = certiflen > 0 ? certiflen : 0;
    const cardtool::CertDetails details = cardtool::certDetails(
        label ? label : "", rawcertif, static_cast<size_t>(certificateLength_));
    shownRich_ = details.code == 0;
    shownText_.clear();
    for (const std::string& p : details.paragraphs)
        shownText_ << QString::fromStdString(p);
    showKeptText();
}

// The first paragraph is the content (rich text for a summary, plain for the decode error),
// each further one a plain paragraph after it.
void CertDialog::showKeptText() {
    const QString first = shownText_.isEmpty() ? QString() : shownText_.front();
    if (shownRich_)
        setCompactHtml(infoTextEdit, first);
    else
        infoTextEdit->setPlainText(first);
    // Starts at 1 because paragraph 0 is already the content. An empty list gives a blank text
    // area and no pass through the loop.
    for (qsizetype i = 1; i < shownText_.size(); ++i)
        appendPlainParagraph(infoTextEdit, shownText_[i]);
}

void CertDialog::saveCert() {
    cardtool::SettingsStore& settings = settingsStore();
    SaveFileRequest request;
    request.parent = this;
    // Settings hold the path as bytes in the file system's encoding, hence decodeName here and
    // encodeName for the chosen name.
    request.startPath = QFile::decodeName(cardtool::readSetting(settings, "LastCert").c_str());
    request.filter = translated("Certificate files (*.cer)");
    request.objectName = QStringLiteral("save file dialog");
    request.caption = translated("Save certificate");
    const QString chosen = fileChooser().saveFileName(request);
    if (chosen.isEmpty()) return;
    const cardtool::CertSave saved =
        cardtool::saveCert(settings, QFile::encodeName(chosen).toStdString(), certificate_,
                           static_cast<size_t>(certificateLength_));
    // Starting again from the summary drops an earlier save's message, so two saves leave one
    // message and not two.
    showKeptText();
    appendPlainParagraph(infoTextEdit, QString::fromStdString(saved.message));
}
