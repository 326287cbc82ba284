/*
 * Lists the card's keys in a combo box and deletes the chosen one through cardtool::deleteKey.
 * setCard fills the list, and shown_ keeps the same KeyList the box was filled from, so a row
 * number can stand for a key. After an attempt the core may hand back a rebuilt list, which
 * replaces both together. Messages go through the inherited showOutput and showString.
 */
#include "delete_dialog.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include "secret_text.h"
#include "wait_cursor.h"
#include "widgets.h"
#include "window_layout.h"

namespace {

const char kWarning[] =
    "<p align=\"center\"><h3><font color=\"#0000ff\">WARNING</font></h3></p>\n\nDeleting a key "
    "that has been generated on the card causes the key to be <b>lost forever</b>!\n<br>\n<b>Only"
    "</b> if you have imported a key and you still have the orginal pkcs12 key file,\nyou can "
    "re-import the key again using that pkcs12 key file.\n";

}  // namespace

DeleteDialog::DeleteDialog(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : ToolWindow(parent, fl, name, 10) {
    setModal(modal);
    layout::setSizes(this, layout::kDeleteDialog);

    selectTextLabel = makeWidget<QLabel>(this, "selectTextLabel");
    keyComboBox = makeWidget<QComboBox>(this, "keyComboBox");
    keyComboBox->setEditable(false);
    pinTextLabel = makeWidget<QLabel>(this, "pinTextLabel");
    pinLineEdit = makeSecretEdit(this, "pinLineEdit");
    outputTextEdit = makeMessageView(this, "outputTextEdit");
    deleteButton = makeButton(this, "deleteButton", true);
    closeButton = makeButton(this, "closeButton", false);

    layout::placeWidgets(this, layout::kDeleteDialog);
    languageChange();
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(deleteButton, &QPushButton::clicked, this, &DeleteDialog::deleteKey);
    setTabOrder(keyComboBox, pinLineEdit);
    setTabOrder(pinLineEdit, deleteButton);
    setTabOrder(deleteButton, closeButton);
}

DeleteDialog::~DeleteDialog() = default;

void DeleteDialog::languageChange() {
    setWindowTitle(translated("Delete a key and corresponding certificate(s)"));
    selectTextLabel->setText(
        translated("Select the key and corresponding certificate to be deleted"));
    pinTextLabel->setText(translated("PIN"));
    // The warning is set again only while no message has been shown, so a language change does not
    // wipe the result of a deletion.
    if (!messageShown()) outputTextEdit->setHtml(translated(kWarning));
    setButtonText(deleteButton, "&Delete", "Alt+D");
    setButtonText(closeButton, closeReadsClose_ ? "&Close" : "&Cancel", "Alt+C");
}

void DeleteDialog::setCard(sc_pkcs15_card_t* card) {
    // Stored before the listing, because listKeys reads card_.
    card_ = card;
    listKeys();
}

void DeleteDialog::listKeys() {
    const cardtool::KeyList list = cardtool::listKeys(card_);
    showKeyList(list);
    showOutput(list.output);
}

// Box and shown_ must change together: deleteKey passes the box's index along with shown_, so
// index 2 has to mean the third entry of both. For an empty list the index is -1.
void DeleteDialog::showKeyList(const cardtool::KeyList& list) {
    shown_ = list;
    keyComboBox->clear();
    for (const std::string& text : list.texts)
        keyComboBox->addItem(QString::fromStdString(text));
    deleteButton->setEnabled(list.deleteEnabled);
}

void DeleteDialog::deleteKey() {
    // Declared outside the block so that the result outlives the PIN object and the wait cursor,
    // which both end before anything is shown.
    cardtool::KeyDeletion d;
    {
        const SecretText pin(pinLineEdit);
        WaitCursor wait;
        d = cardtool::deleteKey(card_, shown_, keyComboBox->currentIndex(), pin.text());
    }
    // A PIN the card was asked with is used; one the checks refused stays to be corrected.
    if (d.code != cardtool::kFieldsRejected) pinLineEdit->clear();
    showOutput(d.output);
    if (d.listRebuilt) {
        // Uses the list that came with the result. Calling listKeys instead would query the core
        // again and send the listing's output through showOutput, not as an addition below.
        showKeyList(d.keys);
        // A listing failure after the attempt goes below the attempt's own message.
        for (const std::string& p : d.keys.output.paragraphs)
            showString(cardtool::Show::Append, p.c_str());
    }
    if (d.closeReadsClose) {
        // Remembered for languageChange, which would otherwise put "&Cancel" back.
        closeReadsClose_ = true;
        closeButton->setText(translated("&Close"));
        closeButton->setFocus();
    }
}
