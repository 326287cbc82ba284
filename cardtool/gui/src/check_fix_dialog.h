// Check and fix: examines the card's PKCS#15 structure, lets the user remove what it finds when
// a PIN was typed, and saves a report. The check itself is the tool core's CheckFix; this
// dialog shows its output and sets its buttons.
#pragma once

#include <QtWidgets/QDialog>

#include "cardlib/pkcs15.h"
#include "cardtool/check_fix.h"
#include "tool_window.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class CheckFixDialog : public ToolWindow<CheckFixDialog, QDialog> {
    Q_OBJECT

  public:
    explicit CheckFixDialog(QWidget* parent = nullptr, const char* name = nullptr,
                            bool modal = false, Qt::WindowFlags fl = {});
    ~CheckFixDialog() override;

    QFrame* line4;
    QTextEdit* outputTextEdit;
    QPushButton* fixButton;
    QPushButton* ignoreButton;
    QFrame* line2;
    QPushButton* saveButton;
    QPushButton* closeButton;

    // The bound card, borrowed for the dialog's run.
    void setCard(sc_pkcs15_card_t* card);
    // The check behind the dialog (tests read its state).
    const cardtool::CheckFix& check() const { return check_; }

  public slots:
    void startCheck();
    void continueCheck();
    void fix();
    void saveReport();
    // The check's own output, placed as iMode says.
    void showError(cardtool::CheckShow iMode, const char* csMesg, int iErr);
    void showString(cardtool::CheckShow iMode, const char* csMesg);

  protected slots:
    void languageChange() override;

  private slots:
    // Ignore: the problem stays, the check goes on.
    void ignoreProblem();

  private:
    template <class, class>
    friend class ToolWindow;  // its output area

    // The widgets; from outside (tests, screenshots) through their object names.
    QPushButton* checkButton;
    QLabel* pinLabel;
    QLineEdit* pinLineEdit;

    // Shows what the check wrote and sets the buttons and focus it asks for.
    void applyCheck();

    cardtool::CheckFix check_;
};
