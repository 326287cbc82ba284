// Changing the card's user PIN (old PIN, new PIN twice) or unblocking it (unblocking code, new
// PIN twice). The field checks and the card operations are the tool core's; this dialog shows
// their messages and clears the fields they name.
#pragma once

#include <QtWidgets/QDialog>

#include "cardlib/pkcs15.h"
#include "cardtool/pin_change.h"
#include "tool_window.h"

class QLabel;
class QLineEdit;
class QPushButton;

class ChangeUnblockDialog : public ToolWindow<ChangeUnblockDialog, QDialog> {
    Q_OBJECT

  public:
    explicit ChangeUnblockDialog(QWidget* parent = nullptr, const char* name = nullptr,
                                 bool modal = false, Qt::WindowFlags fl = {});
    ~ChangeUnblockDialog() override;

    // true: change the PIN; false: unblock it. Called once, after construction.
    void setMode(bool change);
    // The binding and the user PIN object, borrowed for the dialog's run.
    void setCard(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* pinObject);

  public slots:
    void changeUnblockCalled();

  protected slots:
    void languageChange() override;

  protected:
    // The message line: the text replaces the previous message.
    void showString(const char* text);

  private:
    template <class, class>
    friend class ToolWindow;  // its output area

    // The widgets; from outside (tests, screenshots) through their object names.
    QLabel* firstPinLabel;
    QLineEdit* firstPinLineEdit;
    QLabel* newPinLabel;
    QLineEdit* newPinLineEdit;
    QLabel* confirmNewPinLabel;
    QLineEdit* confPinLineEdit;
    QLineEdit* outputLineEdit;
    QPushButton* changeUnblockButton;
    QPushButton* closeButton;

    // Shows the outcome's message and carries out its changes to fields and buttons.
    void showOutcome(const cardtool::PinOutcome& outcome);
    void setModeTexts();

    bool change_ = true;
    bool closeReadsClose_ = false;  // "&Close" once an operation went through
    sc_pkcs15_card_t* p15card_ = nullptr;
    sc_pkcs15_object_t* pinObject_ = nullptr;
};
