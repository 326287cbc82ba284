#include "delete_dialog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QIcon>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include "cardtool/error_texts.h"
#include "cardtool/pin_field.h"
#include "gui_resources.h"
#include "output_text.h"
#include "secret_text.h"
#include "wait_cursor.h"
#include "window_layout.h"

namespace {

QString translated(const char* source) {
    return QCoreApplication::translate("DeleteDialog", source);
}

const char kWarning[] =
    "<p align=\"center\"><h3><font color=\"#0000ff\">WARNING</font></h3></p>\n\nDeleting a key "
    "that has been generated on the card causes the key to be <b>lost forever</b>!\n<br>\n<b>Only"
    "</b> if you have imported a key and you still have the orginal pkcs12 key file,\nyou can "
    "re-import the key again using that pkcs12 key file.\n";

}  // namespace

DeleteDialog::DeleteDialog(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    setObjectName(QLatin1String(name ? name : "DeleteDialog"));
    setModal(modal);
    layout::setSizes(this, layout::kDeleteDialog);
    QFont f(font());
    f.setPointSize(10);
    setFont(f);
    loadGuiResources();
    setWindowIcon(QIcon(QStringLiteral(":/logoTavro.png")));

    selectTextLabel = new QLabel(this);
    selectTextLabel->setObjectName(QStringLiteral("selectTextLabel"));

    keyComboBox = new QComboBox(this);
    keyComboBox->setObjectName(QStringLiteral("keyComboBox"));
    keyComboBox->setEditable(false);

    pinTextLabel = new QLabel(this);
    pinTextLabel->setObjectName(QStringLiteral("pinTextLabel"));

    pinLineEdit = new QLineEdit(this);
    pinLineEdit->setObjectName(QStringLiteral("pinLineEdit"));
    pinLineEdit->setEchoMode(QLineEdit::Password);

    outputTextEdit = new QTextEdit(this);
    outputTextEdit->setObjectName(QStringLiteral("outputTextEdit"));
    outputTextEdit->setReadOnly(true);
    outputTextEdit->setLineWrapMode(QTextEdit::WidgetWidth);
    outputTextEdit->setFocusPolicy(Qt::NoFocus);

    deleteButton = new QPushButton(this);
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setAutoDefault(true);

    closeButton = new QPushButton(this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAutoDefault(false);
    layout::placeWidgets(this, layout::kDeleteDialog);

    languageChange();
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(deleteButton, &QPushButton::clicked, this, &DeleteDialog::deleteKey);
    setTabOrder(keyComboBox, pinLineEdit);
    setTabOrder(pinLineEdit, deleteButton);
    setTabOrder(deleteButton, closeButton);
}

DeleteDialog::~DeleteDialog() = default;

void DeleteDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) languageChange();
    QDialog::changeEvent(event);
}

void DeleteDialog::languageChange() {
    setWindowTitle(translated("Delete a key and corresponding certificate(s)"));
    selectTextLabel->setText(
        translated("Select the key and corresponding certificate to be deleted"));
    pinTextLabel->setText(translated("PIN"));
    if (!messageShown_) outputTextEdit->setHtml(translated(kWarning));
    deleteButton->setText(translated("&Delete"));
    deleteButton->setShortcut(QKeySequence(translated("Alt+D")));
    closeButton->setText(closeReadsClose_ ? translated("&Close") : translated("&Cancel"));
    closeButton->setShortcut(QKeySequence(translated("Alt+C")));
}

void DeleteDialog::setCard(sc_pkcs15_card_t* card) {
    card_ = card;
    listKeys();
}

void DeleteDialog::listKeys() {
    const cardtool::KeyList list = cardtool::listKeys(card_);
    showKeyList(list);
    showOutput(list.output);
}

void DeleteDialog::showKeyList(const cardtool::KeyList& list) {
    shown_ = list;
    keyComboBox->clear();
    for (const std::string& text : list.texts)
        keyComboBox->addItem(QString::fromStdString(text));
    deleteButton->setEnabled(list.deleteEnabled);
}

void DeleteDialog::deleteKey() {
    const SecretText pin(pinLineEdit);
    const int index = keyComboBox->currentIndex();
    if (index <= 0) {
        showString(1, "Please select a key");
        return;
    }
    const char* refused = cardtool::pinFieldError(pin.str());
    if (refused) {
        showString(1, refused);
        return;
    }
    WaitCursor wait;
    deleteKeyAt(index - 1, pin.c_str());
    pinLineEdit->clear();  // used
}

void DeleteDialog::deleteKeyAt(int index, const char* pin) {
    if (index < 0 || static_cast<size_t>(index) >= shown_.keys.size()) {
        showError(1, "internal error", -1400);
        return;
    }
    const cardtool::KeyDeletion d =
        cardtool::deleteKeyEntry(card_, shown_.keys[static_cast<size_t>(index)], pin);
    if (d.clearPin) pinLineEdit->clear();
    showOutput(d.output);
    if (d.listRebuilt) {
        showKeyList(d.keys);
        // A listing failure after the attempt goes below the attempt's own message.
        for (const std::string& p : d.keys.output.paragraphs)
            showString(0, p.c_str());
    }
    if (d.closeReadsClose) {
        closeReadsClose_ = true;
        closeButton->setText(translated("&Close"));
        closeButton->setFocus();
    }
}

void DeleteDialog::showOutput(const cardtool::Output& output) {
    if (output.replace) showString(1, nullptr);
    for (const std::string& p : output.paragraphs)
        showString(0, p.c_str());
}

void DeleteDialog::showError(int mode, const char* what, int err) {
    showString(mode, cardtool::dialogErrorText(what, err).c_str());
}

void DeleteDialog::showString(int mode, const char* text) {
    messageShown_ = true;
    const QString t = text ? QString::fromUtf8(text) : QString();
    if (mode == 1)
        outputTextEdit->setPlainText(t);
    else
        appendPlainParagraph(outputTextEdit, t);
}
