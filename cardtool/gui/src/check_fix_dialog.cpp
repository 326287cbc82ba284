/*
 * Drives a check of the card that lives in check_. The slots that act on it follow one pattern:
 * call one step, then applyCheck, which moves the step's output into the text area and sets
 * buttons and focus. startCheck begins a run; ignoreProblem and fix take it further when check_
 * enables their buttons, and fix resumes the run through a timer and continueCheck. setCard has to
 * be called before the first start.
 */
#include "check_fix_dialog.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include "file_chooser.h"
#include "output_text.h"
#include "qt_settings.h"
#include "secret_text.h"
#include "wait_cursor.h"
#include "widgets.h"
#include "window_layout.h"

namespace {

const char* const kIntroduction =
    "<html><head><meta name=\"qrichtext\" content=\"1\" /></head><body "
    "style=\"font-size:10pt;font-family:MS Shell Dlg\">\n<p>You can use this functionality if "
    "you think something is wrong with your card; and save a report that could be sent your "
    "card administrator.</p>\n<p><b>WARNING</b><br />If you enter your PIN, you can also fix "
    "some problems if they occur. <br />The safer option is to not to enter your PIN, in which "
    "case only the tests are done. </p>\n</body></html>\n";

}  // namespace

CheckFixDialog::CheckFixDialog(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : ToolWindow(parent, fl, name, 10) {
    setModal(modal);
    layout::setSizes(this, layout::kCheckFixDialog);

    checkButton = makeWidget<QPushButton>(this, "checkButton");
    pinLabel = makeWidget<QLabel>(this, "pinLabel");
    pinLineEdit = makeSecretEdit(this, "pinLineEdit");
    line4 = makeLine(this, "line4");
    outputTextEdit = makeMessageView(this, "outputTextEdit");
    fixButton = makeButton(this, "fixButton", false);
    // Remove, Ignore and Save start disabled and wait for applyCheck. saveButton must be disabled
    // before languageChange runs below, or the introduction would not be shown.
    fixButton->setEnabled(false);
    ignoreButton = makeWidget<QPushButton>(this, "ignoreButton");
    ignoreButton->setEnabled(false);
    line2 = makeLine(this, "line2");
    saveButton = makeWidget<QPushButton>(this, "saveButton");
    saveButton->setEnabled(false);
    closeButton = makeWidget<QPushButton>(this, "closeButton");

    layout::placeWidgets(this, layout::kCheckFixDialog);
    languageChange();
    connect(checkButton, &QPushButton::clicked, this, &CheckFixDialog::startCheck);
    connect(fixButton, &QPushButton::clicked, this, &CheckFixDialog::fix);
    connect(ignoreButton, &QPushButton::clicked, this, &CheckFixDialog::ignoreProblem);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(saveButton, &QPushButton::clicked, this, &CheckFixDialog::saveReport);
    setTabOrder(checkButton, pinLineEdit);
    setTabOrder(pinLineEdit, ignoreButton);
    setTabOrder(ignoreButton, fixButton);
    setTabOrder(fixButton, closeButton);
    setTabOrder(closeButton, saveButton);
    setTabOrder(saveButton, outputTextEdit);
}

CheckFixDialog::~CheckFixDialog() = default;

// The enabled state of saveButton doubles as the sign that there is check output to keep. A
// language change after that renews the captions and leaves the text area alone.
void CheckFixDialog::languageChange() {
    setWindowTitle(translated("Check and Fix"));
    setButtonText(checkButton, "Start &Check", "Alt+C");
    pinLabel->setText(translated("PIN"));
    // The introduction stays until the first check writes its output.
    if (!saveButton->isEnabled()) outputTextEdit->setHtml(translated(kIntroduction));
    fixButton->setText(translated("Remove"));
    setButtonText(ignoreButton, "&Ignore", "Alt+I");
    setButtonText(saveButton, "&Save report", "Alt+S");
    setButtonText(closeButton, "&Close", "Alt+C");
}

void CheckFixDialog::setCard(sc_pkcs15_card_t* card) {
    check_.setCard(card);
}

// Has to follow each step on check_, or its output and button changes would not reach the window.
// With replace set, two new paragraphs become the whole text; without it they go below what is
// there.
void CheckFixDialog::applyCheck() {
    const cardtool::Output out = check_.takeOutput();
    if (out.replace) outputTextEdit->clear();
    for (const std::string& p : out.paragraphs)
        appendPlainParagraph(outputTextEdit, QString::fromUtf8(p.c_str()));
    const cardtool::CheckControls& c = check_.controls();
    fixButton->setEnabled(c.fixEnabled);
    ignoreButton->setEnabled(c.ignoreEnabled);
    // Save is only ever switched on here: a false value leaves it as it is. languageChange relies
    // on this to keep the output on show.
    if (c.saveEnabled) saveButton->setEnabled(true);
    // Focus comes after the enabling above, since Qt gives no focus to a disabled widget. Any
    // other focus value leaves it where it is.
    if (c.focus == cardtool::CheckControls::Focus::Ignore) ignoreButton->setFocus();
    if (c.focus == cardtool::CheckControls::Focus::Close) closeButton->setFocus();
}

// The inner block ends the PIN object and the wait cursor before the results are shown. The field
// is emptied whatever the check found, so another start with a PIN needs it typed again.
void CheckFixDialog::startCheck() {
    {
        const SecretText pin(pinLineEdit);
        WaitCursor wait;
        check_.startCheck(pin.text());
    }
    pinLineEdit->clear();  // used: the check keeps what it needs
    applyCheck();
}

// Second half of a removal, called by the timer that fix sets. It has its own wait cursor because
// the one in fix is gone by then.
void CheckFixDialog::continueCheck() {
    {
        WaitCursor wait;
        check_.continueCheck();
    }
    applyCheck();
}

// Unlike fix, this sets no timer: whatever ignore() produced is shown at once.
void CheckFixDialog::ignoreProblem() {
    {
        WaitCursor wait;
        check_.ignore();
    }
    applyCheck();
}

// Returning to the event loop between removal and continuation is what lets Qt repaint. The timer
// is tied to this dialog, so Qt drops the call if the dialog is destroyed first.
void CheckFixDialog::fix() {
    {
        WaitCursor wait;
        check_.fix();
    }
    applyCheck();
    // The removal's message is painted before the check goes on.
    QTimer::singleShot(1, this, &CheckFixDialog::continueCheck);
}

void CheckFixDialog::saveReport() {
    cardtool::SettingsStore& settings = settingsStore();
    SaveFileRequest request;
    request.parent = this;
    request.startPath = QFile::decodeName(cardtool::readSetting(settings, "LastReport").c_str());
    request.filter = translated("Text files (*.txt)");
    request.objectName = QStringLiteral("save report dialog");
    request.caption = translated("Save check report");
    const QString chosen = fileChooser().saveFileName(request);
    // Cancelling returns before check_ is touched, so text and buttons stay as they are.
    if (chosen.isEmpty()) return;
    check_.saveReport(settings, QFile::encodeName(chosen).toStdString());
    applyCheck();
}

// Goes through check_ and not straight to the text area, so that iMode is handled there and
// applyCheck shows the result like that of any other step.
void CheckFixDialog::showError(cardtool::CheckShow iMode, const char* csMesg, int iErr) {
    check_.showError(iMode, csMesg, iErr);
    applyCheck();
}

void CheckFixDialog::showString(cardtool::CheckShow iMode, const char* csMesg) {
    check_.showString(iMode, csMesg);
    applyCheck();
}
