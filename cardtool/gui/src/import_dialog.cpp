/*
 * Runs the import of a key or certificate file to a card in two stages. loadPkcs12 has the core
 * load the chosen file into loaded_ and, once it is accepted, hands over from the file fields to
 * the name and PIN fields. ImportPkcs12 then writes loaded_ to card_ and returns to the file
 * stage, whether or not the write succeeded. setCard has to come before an import, since card_
 * starts as null, and it also drops anything loaded earlier. The password and the PIN are read
 * through local SecretText objects that end with their scope.
 */
#include "import_dialog.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include "cardtool/file_names.h"
#include "file_chooser.h"
#include "qt_settings.h"
#include "secret_text.h"
#include "wait_cursor.h"
#include "widgets.h"
#include "window_layout.h"

namespace {

constexpr char kInitialText[] =
    "Select the certificate file (.pem or .cer) or the PKCS12 key file (.p12 or .pkcs12) you "
    "want to import to the card.\nIf you select a PKCS12 key file, you should enter the PKCS12 "
    "password.\nIf you select a certificate, it should be related with a key or certificate on "
    "the card\nThen click the \"Load\" button.";

constexpr char kNameTip[] =
    "The name that will be given to your key and certificate, you can change it if you want";

}  // namespace

ImportDialog::ImportDialog(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : ToolWindow(parent, fl, name, 10) {
    setModal(modal);
    layout::setSizes(this, layout::kImportDialog);

    outputTextEdit = makeMessageView(this, "outputTextEdit");
    line2 = makeLine(this, "line2");
    fileTextLabel = makeWidget<QLabel>(this, "fileTextLabel");
    fileLineEdit = makeWidget<QLineEdit>(this, "fileLineEdit");
    browseButton = makeButton(this, "browseButton", true);
    passwordTextLabel = makeWidget<QLabel>(this, "passwordTextLabel");
    passwordLineEdit = makeSecretEdit(this, "passwordLineEdit");
    loadButton = makeButton(this, "loadButton", false);
    line1 = makeLine(this, "line1");
    labelTtextLabel = makeWidget<QLabel>(this, "labelTtextLabel");
    labelLineEdit = makeWidget<QLineEdit>(this, "labelLineEdit");
    pinTextLabel = makeWidget<QLabel>(this, "pinTextLabel");
    pinLineEdit = makeSecretEdit(this, "pinLineEdit");
    importButton = makeButton(this, "importButton", false);
    line3 = makeLine(this, "line3");
    closeButton = makeButton(this, "closeButton", true);

    // Placement and texts come after the last widget is made: the widget members have no initial
    // value, so languageChange would otherwise write through wild pointers.
    layout::placeWidgets(this, layout::kImportDialog);
    languageChange();
    outputTextEdit->setPlainText(translated(kInitialText));
    setFileStage(true);

    connect(browseButton, &QPushButton::clicked, this, &ImportDialog::browsePkcs12);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(importButton, &QPushButton::clicked, this, &ImportDialog::ImportPkcs12);
    connect(loadButton, &QPushButton::clicked, this, &ImportDialog::loadPkcs12);
    QWidget* const order[] = {fileLineEdit,  browseButton, passwordLineEdit,
                              loadButton,    pinLineEdit,  importButton,
                              labelLineEdit, closeButton,  outputTextEdit};
    // Each widget is linked to its successor, so nine widgets give eight links; the bound i + 1
    // keeps order[i + 1] inside the array.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

// The loaded key and certificates go with the dialog (wiped by their owners).
ImportDialog::~ImportDialog() {
    freeLoaded();
}

void ImportDialog::languageChange() {
    setWindowTitle(translated("Certificate and key import"));
    fileTextLabel->setText(translated("File"));
    setButtonText(browseButton, "&Browse", "Alt+B");
    passwordTextLabel->setText(translated("Password"));
    setButtonText(loadButton, "&Load", "Alt+L");
    labelTtextLabel->setText(translated("Name"));
    labelTtextLabel->setToolTip(translated(kNameTip));
    labelLineEdit->setToolTip(translated(kNameTip));
    pinTextLabel->setText(translated("PIN"));
    setButtonText(importButton, "&Import", "Alt+I");
    // The flag decides the wording, not the button's present text, so a language change after the
    // first import still reads Close.
    setButtonText(closeButton, closeReadsClose_ ? "&Close" : "&Cancel", "Alt+C");
}

void ImportDialog::setCard(sc_pkcs15_card_t* card) {
    card_ = card;
    freeLoaded();
}

void ImportDialog::setKeyFile(const char* path) {
    // A null path empties the field.
    fileLineEdit->setText(QString::fromUtf8(path ? path : ""));
    showString(cardtool::Show::Replace,
               translated("Type in the password of the PKCS12 file.\nThen click the Load "
                          "button.\n")
                   .toUtf8()
                   .constData());
}

void ImportDialog::setCertFile(const char* path) {
    fileLineEdit->setText(QString::fromUtf8(path ? path : ""));
    // The password prompt stays hidden until an import has run or a file that is not a certificate
    // is chosen with Browse.
    showPassword(false);
    showString(cardtool::Show::Replace,
               translated("Click the Load button to load the certificate.\n").toUtf8().constData());
}

void ImportDialog::showPassword(bool shown) {
    passwordTextLabel->setVisible(shown);
    passwordLineEdit->setVisible(shown);
}

// The two groups are in opposite states after each call. Close and the output area belong to
// neither, so they stay usable in both stages.
void ImportDialog::setFileStage(bool fileStage) {
    setAllEnabled({fileLineEdit, browseButton, passwordLineEdit, loadButton}, fileStage);
    setAllEnabled({labelTtextLabel, pinTextLabel, labelLineEdit, pinLineEdit, importButton},
                  !fileStage);
}

void ImportDialog::freeLoaded() {
    loaded_.free();
}

void ImportDialog::browsePkcs12() {
    cardtool::SettingsStore& settings = settingsStore();
    OpenFileRequest request;
    request.parent = this;
    request.startPath = QString::fromStdString(cardtool::importChooserStart(settings));
    request.filter =
        QStringLiteral("Cert or key files (*.pem *.der *.cer *.p12 *.pkcs12);;All files (*.*)");
    request.objectName = QStringLiteral("open file dialog");
    request.caption = translated("Choose a Certificate file or a PKCS12 key file");
    const QString path = fileChooser().openFileName(request);
    // An empty path means that nothing was chosen: the field, the remembered file and the default
    // button stay as they were.
    if (path.isEmpty()) return;
    fileLineEdit->setText(path);
    const std::string chosen = path.toStdString();
    cardtool::rememberImportFile(settings, chosen);
    // Judged by the file name alone, before the file is opened. A certificate name hides the
    // password prompt; other names count as a key file, and the focus moves to the password.
    const bool cert = cardtool::isCertFileName(chosen);
    showPassword(!cert);
    if (!cert) passwordLineEdit->setFocus();
    loadButton->setDefault(true);
}

void ImportDialog::loadPkcs12() {
    const std::string path = fileLineEdit->text().toStdString();
    const SecretText password(passwordLineEdit);
    const cardtool::ImportLoad load = cardtool::loadImportFile(path, password.text(), loaded_);
    showOutput(load.output);
    // With a field missing, the typed path and password stay in place, so the user can add the
    // rest and click Load again.
    if (load.code == cardtool::kFieldsMissing) return;
    // On other failures, whatever the attempt left in loaded_ is freed and the password must be
    // typed again. The path stays for the next try unless the core asks for it to be cleared.
    if (!load.pinStage) {
        freeLoaded();
        passwordLineEdit->clear();
        passwordLineEdit->setFocus();
        loadButton->setDefault(true);
        if (load.clearFile) fileLineEdit->clear();
        return;
    }
    // This name is only a suggestion: ImportPkcs12 reads the field again, so the user's edits
    // count.
    labelLineEdit->setText(QString::fromStdString(load.name));
    passwordLineEdit->clear();  // used: the file is loaded
    setFileStage(false);
    pinLineEdit->setFocus();
    importButton->setDefault(true);
}

void ImportDialog::ImportPkcs12() {
    cardtool::ImportResult result;
    {
        // The inner block ends the PIN's SecretText and the wait cursor before the result is shown
        // and the fields change.
        const SecretText pin(pinLineEdit);
        const std::string name = labelLineEdit->text().toStdString();
        WaitCursor wait;
        result = cardtool::importFile(card_, loaded_, name, pin.text());
    }
    // Past what Windows serves, the import went through with a warning beside its text.
    if (!result.warning.empty()) result.output.show(cardtool::Show::Append, result.warning);
    showOutput(result.output);
    pinLineEdit->clear();
    // Success and failure both end here, so after a failed import the file has to be loaded again.
    // The password prompt comes back even if a certificate had hidden it.
    setFileStage(true);
    showPassword(true);
    fileLineEdit->clear();
    passwordLineEdit->clear();
    closeReadsClose_ = true;
    closeButton->setText(translated("&Close"));
    closeButton->setFocus();
    freeLoaded();
}
