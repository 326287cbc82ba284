/*
 * Collects the first PIN, the new PIN and its confirmation, and hands them to
 * cardtool::changeUnblock. The PinOutcome that comes back decides which fields are cleared, what
 * the message line says and where the focus goes. One window serves both modes: change_ selects
 * the texts as well as the PinMode. setMode and setCard belong before the first click, since the
 * mode starts as change and both card pointers start as null.
 */
#include "change_unblock_dialog.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "secret_text.h"
#include "widgets.h"
#include "window_layout.h"

namespace {

QLabel* makeLabel(QWidget* parent, const char* name) {
    auto* l = makeWidget<QLabel>(parent, name);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

}  // namespace

ChangeUnblockDialog::ChangeUnblockDialog(QWidget* parent, const char* name, bool modal,
                                         Qt::WindowFlags fl)
    : ToolWindow(parent, fl, name, 11) {
    setModal(modal);
    layout::setSizes(this, layout::kChangeUnblockDialog);

    firstPinLabel = makeLabel(this, "firstPinLabel");
    firstPinLineEdit = makeSecretEdit(this, "firstPinLineEdit");
    newPinLabel = makeLabel(this, "newPinLabel");
    newPinLineEdit = makeSecretEdit(this, "newPinLineEdit");
    confirmNewPinLabel = makeLabel(this, "confirmNewPinLabel");
    confPinLineEdit = makeSecretEdit(this, "confPinLineEdit");

    outputLineEdit = makeWidget<QLineEdit>(this, "outputLineEdit");
    // The message line takes no typing, focus or drops, so its text comes from showString alone.
    outputLineEdit->setReadOnly(true);
    outputLineEdit->setFocusPolicy(Qt::NoFocus);
    outputLineEdit->setAcceptDrops(false);

    changeUnblockButton = makeButton(this, "changeUnblockButton", false);
    closeButton = makeButton(this, "closeButton", true);

    layout::placeWidgets(this, layout::kChangeUnblockDialog);
    // Needs every label and button made above. It also sets the mode texts while change_ is still
    // true, so the window reads "Change User PIN" until setMode(false) is called.
    languageChange();
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(changeUnblockButton, &QPushButton::clicked, this,
            &ChangeUnblockDialog::changeUnblockCalled);
    setTabOrder(firstPinLineEdit, newPinLineEdit);
    setTabOrder(newPinLineEdit, confPinLineEdit);
    setTabOrder(confPinLineEdit, changeUnblockButton);
    setTabOrder(changeUnblockButton, closeButton);
    setTabOrder(closeButton, outputLineEdit);
}

ChangeUnblockDialog::~ChangeUnblockDialog() = default;

// Sets the texts both modes share and leaves the others to setModeTexts. The close button's
// caption is chosen from closeReadsClose_, otherwise a language change after a finished operation
// would bring "&Cancel" back.
void ChangeUnblockDialog::languageChange() {
    newPinLabel->setText(translated("New PIN"));
    confirmNewPinLabel->setText(translated("Confirm new PIN"));
    setButtonText(closeButton, closeReadsClose_ ? "&Close" : "&Cancel", "Alt+C");
    setModeTexts();
}

// The texts that differ between the modes.
void ChangeUnblockDialog::setModeTexts() {
    if (change_) {
        setWindowTitle(translated("Change User PIN"));
        firstPinLabel->setText(translated("Old PIN"));
        setButtonText(changeUnblockButton, "C&hange", "Alt+H");
    } else {
        setWindowTitle(translated("Unblock User PIN"));
        firstPinLabel->setText(translated("Unblock PIN"));
        changeUnblockButton->setText(translated("&Unblock"));
    }
}

// change_ has to be stored first, because setModeTexts reads it. The focus goes to the field the
// user fills in first.
void ChangeUnblockDialog::setMode(bool change) {
    change_ = change;
    setModeTexts();
    firstPinLineEdit->setFocus();
}

void ChangeUnblockDialog::setCard(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* pinObject) {
    p15card_ = p15card;
    pinObject_ = pinObject;
}

// The core's call is finished before showOutcome starts, so fields are emptied only after their
// values were used.
void ChangeUnblockDialog::changeUnblockCalled() {
    const SecretText first(firstPinLineEdit);
    const SecretText newPin(newPinLineEdit);
    const SecretText confirm(confPinLineEdit);
    showOutcome(
        cardtool::changeUnblock(change_ ? cardtool::PinMode::Change : cardtool::PinMode::Unblock,
                                p15card_, pinObject_, first.text(), newPin.text(), confirm.text()));
}

// Each flag acts on its own, and one that is not set leaves its part as it was. With only clearNew
// and showMessage set, both new PIN fields are emptied, the first field keeps its text, the
// message is replaced and the focus stays.
void ChangeUnblockDialog::showOutcome(const cardtool::PinOutcome& outcome) {
    if (outcome.clearFirst) firstPinLineEdit->clear();
    if (outcome.clearNew) {
        newPinLineEdit->clear();
        confPinLineEdit->clear();
    }
    if (outcome.showMessage) showString(outcome.message.c_str());
    if (outcome.closeReadsClose) {
        // Stored as well as displayed, because languageChange sets the caption anew. Nothing here
        // sets it back to false.
        closeReadsClose_ = true;
        closeButton->setText(translated("&Close"));
    }
    if (outcome.focusClose) closeButton->setFocus();
}

void ChangeUnblockDialog::showString(const char* text) {
    outputLineEdit->setText(QString::fromUtf8(text));
}
