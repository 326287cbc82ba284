#include "change_unblock_dialog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QIcon>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "cardtool/error_texts.h"
#include "gui_resources.h"
#include "secret_text.h"
#include "window_layout.h"

namespace {

QString translated(const char* source) {
    return QCoreApplication::translate("ChangeUnblockDialog", source);
}

QLabel* makeLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QLineEdit* makePinEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setEchoMode(QLineEdit::Password);
    return e;
}

}  // namespace

ChangeUnblockDialog::ChangeUnblockDialog(QWidget* parent, const char* name, bool modal,
                                         Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    setObjectName(QLatin1String(name ? name : "ChangeUnblockDialog"));
    setModal(modal);
    layout::setSizes(this, layout::kChangeUnblockDialog);
    QFont f(font());
    f.setPointSize(11);
    setFont(f);
    loadGuiResources();
    setWindowIcon(QIcon(QStringLiteral(":/logoTavro.png")));

    firstPinLabel = makeLabel(this, "firstPinLabel");
    firstPinLineEdit = makePinEdit(this, "firstPinLineEdit");
    newPinLabel = makeLabel(this, "newPinLabel");
    newPinLineEdit = makePinEdit(this, "newPinLineEdit");
    confirmNewPinLabel = makeLabel(this, "confirmNewPinLabel");
    confPinLineEdit = makePinEdit(this, "confPinLineEdit");

    outputLineEdit = new QLineEdit(this);
    outputLineEdit->setObjectName(QStringLiteral("outputLineEdit"));
    outputLineEdit->setReadOnly(true);
    outputLineEdit->setFocusPolicy(Qt::NoFocus);
    outputLineEdit->setAcceptDrops(false);

    changeUnblockButton = new QPushButton(this);
    changeUnblockButton->setObjectName(QStringLiteral("changeUnblockButton"));
    changeUnblockButton->setAutoDefault(false);

    closeButton = new QPushButton(this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAutoDefault(true);
    layout::placeWidgets(this, layout::kChangeUnblockDialog);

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

void ChangeUnblockDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) languageChange();
    QDialog::changeEvent(event);
}

void ChangeUnblockDialog::languageChange() {
    newPinLabel->setText(translated("New PIN"));
    confirmNewPinLabel->setText(translated("Confirm new PIN"));
    closeButton->setText(closeReadsClose_ ? translated("&Close") : translated("&Cancel"));
    closeButton->setShortcut(QKeySequence(translated("Alt+C")));
    setModeTexts();
}

// The texts that differ between the modes.
void ChangeUnblockDialog::setModeTexts() {
    if (change_) {
        setWindowTitle(translated("Change User PIN"));
        firstPinLabel->setText(translated("Old PIN"));
        changeUnblockButton->setText(translated("C&hange"));
        changeUnblockButton->setShortcut(QKeySequence(translated("Alt+H")));
    } else {
        setWindowTitle(translated("Unblock User PIN"));
        firstPinLabel->setText(translated("Unblock PIN"));
        changeUnblockButton->setText(translated("&Unblock"));
    }
}

void ChangeUnblockDialog::setMode(bool change) {
    change_ = change;
    setModeTexts();
    firstPinLineEdit->setFocus();
}

void ChangeUnblockDialog::setCard(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* pinObject) {
    p15card_ = p15card;
    pinObject_ = pinObject;
}

void ChangeUnblockDialog::changeUnblockCalled() {
    const SecretText first(firstPinLineEdit);
    const SecretText newPin(newPinLineEdit);
    const SecretText confirm(confPinLineEdit);
    const cardtool::PinOutcome checked =
        cardtool::checkPinFields(first.str(), newPin.str(), confirm.str());
    if (checked.result != 0) {
        showOutcome(checked);
        return;
    }
    if (change_)
        changeUserPin(first.c_str(), newPin.c_str());
    else
        unblockUserPin(first.c_str(), newPin.c_str());
}

int ChangeUnblockDialog::changeUserPin(const char* oldPin, const char* newPin) {
    return showOutcome(cardtool::changeUserPin(p15card_, oldPin, newPin));
}

int ChangeUnblockDialog::unblockUserPin(const char* puk, const char* newPin) {
    return showOutcome(cardtool::unblockUserPin(p15card_, pinObject_, puk, newPin));
}

int ChangeUnblockDialog::showOutcome(const cardtool::PinOutcome& outcome) {
    if (outcome.clearFirst) firstPinLineEdit->clear();
    if (outcome.clearNew) {
        newPinLineEdit->clear();
        confPinLineEdit->clear();
    }
    if (outcome.showMessage) showString(outcome.message.c_str());
    if (outcome.closeReadsClose) {
        closeReadsClose_ = true;
        closeButton->setText(translated("&Close"));
    }
    if (outcome.focusClose) closeButton->setFocus();
    return outcome.result;
}

void ChangeUnblockDialog::showError(const char* what, int err) {
    showString(cardtool::changeUnblockErrorText(what, err).c_str());
}

void ChangeUnblockDialog::showString(const char* text) {
    outputLineEdit->setText(QString::fromUtf8(text));
}
