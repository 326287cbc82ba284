// CheckFixDialog: its widgets (names, places, texts), and a check run from the main window's
// checkCard() with Remove, Ignore, the summary and the saved report.
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

#include <set>

#include "widget_part.h"
#include "check_fix_dialog.h"
#include "gui_test_support.h"
#include "window_layout.h"

namespace {

// The demo card with two unused files: a key file 5103 and a certificate file 5509.
simcard::CardModel cardWithUnusedFiles() {
    // This is a copy, so the demo card other tests use stays as it is. The two added files are
    // what the tests below count: one removed and one ignored, two found, or two remaining.
    simcard::CardModel model = vxtest::demoCard();
    model.put_file({0x5015, 0x5103}, {0x01});
    model.put_file({0x5015, 0x5509}, {0x02});
    return model;
}

// Gives the files directly in directory 5015, which the card must have. As a set it compares
// without regard to their order on the card.
std::set<uint16_t> applicationFiles(guitest::WatchedCard& card) {
    std::set<uint16_t> out;
    // The snapshot is kept in a variable because find() points into it and the loop needs it to
    // stay alive.
    const simcard::CardModel model = card.card().snapshot();
    for (const auto& f : model.find({0x5015})->children)
        out.insert(f.fid);
    return out;
}

}  // namespace

// No state is shared between the tests. Those that run a check go in a fixed order: put the card
// in a reader, open the window, connect, set up the ModalDriver, then call checkCard(). The driver
// has to be ready first, since its steps run while the dialog is open and checkCard() returns only
// after they have closed it.
class CheckDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void layout();
    void checkFromTheMainWindow();
    void withoutPinOnlyCounts();
    void refusedPinIsNotOfferedAgain();
};

void CheckDialogTest::layout() {
    CheckFixDialog d;
    QCOMPARE(d.objectName(), QStringLiteral("CheckFixDialog"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Check and Fix"));
    guitest::checkLayout(&d, &d, layout::kCheckFixDialog);
    QCOMPARE(d.font().pointSize(), 10);
    QVERIFY(!d.windowIcon().isNull());
    guitest::checkWidgets(&d,
                          {
                              {"checkButton", "QPushButton", "Start &Check", "Alt+C", true, true},
                              {"fixButton", "QPushButton", "Remove", "", true, false},
                              {"ignoreButton", "QPushButton", "&Ignore", "Alt+I", true, false},
                              {"saveButton", "QPushButton", "&Save report", "Alt+S", true, false},
                              {"closeButton", "QPushButton", "&Close", "Alt+C", true, true},
                              {"pinLabel", "QLabel", "PIN", nullptr, true, true},
                          });
    // In a dialog, Enter can press an auto-default button. With this off, Enter typed in the PIN
    // field doesn't turn into a Remove.
    QVERIFY(!d.fixButton->autoDefault());
    QCOMPARE(part<QLineEdit>(d, "pinLineEdit")->echoMode(), QLineEdit::Password);
    for (QFrame* line : {d.line4, d.line2}) {
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->frameShadow(), QFrame::Sunken);
    }
    // Read-only and without focus, the output can't be typed into and the Tab key passes it by.
    QVERIFY(part<QTextEdit>(d, "outputTextEdit")->isReadOnly());
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->focusPolicy(), Qt::NoFocus);
    QVERIFY(part<QTextEdit>(d, "outputTextEdit")
                ->toPlainText()
                .startsWith(QStringLiteral(
                    "You can use this functionality if you think something is wrong")));
    QVERIFY(part<QTextEdit>(d, "outputTextEdit")->toHtml().contains(QStringLiteral("WARNING")));
    // The tab order of the widgets that take the focus (the output takes none, so Qt leaves it
    // out of the chain).
    const QStringList order = {"checkButton", "pinLineEdit", "ignoreButton",
                               "fixButton",   "closeButton", "saveButton"};
    QStringList chain;
    QWidget* w = part<QPushButton>(d, "checkButton");
    // The focus chain is a ring, so the walk starts at the check button and ends on coming back to
    // it; the body has to run once before that test. Filtering by name drops the dialog itself and
    // the inner widgets of its children, which are also in the ring.
    do {
        if (w->focusPolicy() != Qt::NoFocus && order.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != part<QPushButton>(d, "checkButton"));
    QCOMPARE(chain, order);
}

void CheckDialogTest::checkFromTheMainWindow() {
    guitest::Readers readers;
    auto card = guitest::makeCard(cardWithUnusedFiles());
    readers.add(card);
    auto window = guitest::openMainWindow();
    guitest::pressConnect(*window);
    // Taken after connecting and before the check, so a difference later is the check's doing.
    const std::set<uint16_t> before = applicationFiles(*card);
    // A marker: listing the card again would replace this text, and the test looks for it
    // unchanged at the end.
    part<QTextEdit>(window, "outputTextEdit")->setPlainText(QStringLiteral("before the check"));
    // Compared again after the check; an unchanged count means that the check sent the card no
    // command without the wait cursor showing.
    const int withoutWait = card->withoutWaitCursor();

    guitest::AnsweringChooser chooser;
    // Given without an extension; the dialog adds .txt, and the test opens the report under that
    // name further down.
    const QString reportName = guitest::tempDir() + QStringLiteral("/report");
    chooser.answers << reportName;
    ScopedFileChooser useChooser(chooser);
    guitest::ModalDriver driver(QStringLiteral("CheckFixDialog"));
    QString problem, finished;
    bool fixEnabledAtProblem = false;
    // The steps only collect results into the variables above, and the test compares them after
    // checkCard() has returned. A failed check macro in here would leave just this function, not
    // the test.
    driver.then([&](QWidget* modal) {
        auto* d = qobject_cast<CheckFixDialog*>(modal);
        // The PIN is typed before the check starts, because it decides the course: with one, the
        // check stops at each problem and offers Remove; without one, it only counts, as
        // withoutPinOnlyCounts() shows.
        QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"), QStringLiteral("1234"));
        // The click returns once the check has stopped at the first problem, so the output can be
        // read straight away.
        part<QPushButton>(d, "checkButton")->click();
        problem = part<QTextEdit>(d, "outputTextEdit")->toPlainText();
        fixEnabledAtProblem = d->fixButton->isEnabled() && d->ignoreButton->isEnabled();
        d->fixButton->click();                      // 5103
        // After Remove the check goes on from the event loop, so the test has to let events run
        // until the next problem is offered.
        QTRY_VERIFY(d->ignoreButton->isEnabled());  // at 5509, 1 ms later
        // 5509 is the last problem, so this click takes the check to its end, and the next line
        // already reads the finished text.
        d->ignoreButton->click();
        finished = part<QTextEdit>(d, "outputTextEdit")->toPlainText();
        part<QPushButton>(d, "saveButton")->click();
        d->close();
    });
    window->checkCard();
    QCOMPARE(driver.seen(), 1);
    // The whole text is compared: the path is written from the root, 3F00, 5015 and 5103 run
    // together, and a space follows it before the bracket.
    QCOMPARE(problem, QStringLiteral("* Error: there seems to be an unused key file "
                                     "(3F0050155103 ).\nClick \"Remove\" to remove it, or "
                                     "\"Ignore\" to continue"));
    QVERIFY(fixEnabledAtProblem);
    QVERIFY2(finished.contains(QStringLiteral("  -> file has been deleted successfully.\n")),
             qPrintable(finished));
    // Two problems were found: 5103 was removed and counts as fixed, 5509 was ignored and counts
    // as remaining.
    QVERIFY2(finished.contains(
                 QStringLiteral("\n1 errors/warnings fixed, 1 errors/warnings remaining\n")),
             qPrintable(finished));
    QVERIFY(finished.trimmed().endsWith(QStringLiteral("Finished checking")));

    // Only the removed file is gone; the card was not listed again.
    std::set<uint16_t> expected = before;
    // The other file, 5509, stays in the expected set, so the test also fails if Ignore deletes
    // something.
    expected.erase(0x5103);
    QVERIFY(applicationFiles(*card) == expected);
    QCOMPARE(part<QTextEdit>(window, "outputTextEdit")->toPlainText(),
             QStringLiteral("before the check"));
    QCOMPARE(card->withoutWaitCursor(), withoutWait);

    QCOMPARE(chooser.requests.size(), size_t{1});
    QCOMPARE(chooser.requests[0].filter, QStringLiteral("Text files (*.txt)"));
    QCOMPARE(chooser.requests[0].objectName, QStringLiteral("save report dialog"));
    QFile report(reportName + QStringLiteral(".txt"));
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    // The report opens with the card type and the reader, which the window's text did not have
    // when it stopped at the first problem.
    QVERIFY(text.startsWith(QStringLiteral("\nCard type: Siemens CardOS M4\n")));
    QVERIFY(text.contains(QStringLiteral("Reader: Test Reader 0\n")));
}

void CheckDialogTest::withoutPinOnlyCounts() {
    guitest::Readers readers;
    auto card = guitest::makeCard(cardWithUnusedFiles());
    readers.add(card);
    auto window = guitest::openMainWindow();
    guitest::pressConnect(*window);
    const std::set<uint16_t> before = applicationFiles(*card);
    guitest::ModalDriver driver(QStringLiteral("CheckFixDialog"));
    QString finished;
    // Starts as true, the failing value, so the test can't pass if the driver's steps never ran.
    bool buttons = true;
    driver.then([&](QWidget* modal) {
        auto* d = qobject_cast<CheckFixDialog*>(modal);
        part<QPushButton>(d, "checkButton")->click();
        finished = part<QTextEdit>(d, "outputTextEdit")->toPlainText();
        // Ends up false only if Remove and Ignore are both disabled and Save report is enabled.
        buttons = d->fixButton->isEnabled() || d->ignoreButton->isEnabled() ||
                  !part<QPushButton>(d, "saveButton")->isEnabled();
        d->close();
    });
    window->checkCard();
    // Both unused files are counted in a single run, with no stop between them.
    QVERIFY2(finished.contains(QStringLiteral("2 errors/warnings found\n\nFinished checking")),
             qPrintable(finished));
    QVERIFY(!buttons);
    // Without a PIN nothing is deleted: 5103 and 5509 are both still there.
    QVERIFY(applicationFiles(*card) == before);
}

// After the card refused the PIN, Remove is not offered again in that check (each offer would
// cost a try until the PIN blocks) and the refusal stays in the window.
void CheckDialogTest::refusedPinIsNotOfferedAgain() {
    guitest::Readers readers;
    auto card = guitest::makeCard(cardWithUnusedFiles());
    readers.add(card);
    auto window = guitest::openMainWindow();
    guitest::pressConnect(*window);
    const std::set<uint16_t> before = applicationFiles(*card);
    guitest::ModalDriver driver(QStringLiteral("CheckFixDialog"));
    QString finished;
    bool offered = true;
    driver.then([&](QWidget* modal) {
        auto* d = qobject_cast<CheckFixDialog*>(modal);
        // A wrong PIN for this card; checkFromTheMainWindow() removes a file with 1234.
        QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"), QStringLiteral("9999"));
        part<QPushButton>(d, "checkButton")->click();
        // Remove is pressed just once. From here the check has to pass 5509 by itself and finish,
        // which the wait below allows for.
        d->fixButton->click();
        QTRY_VERIFY(part<QTextEdit>(d, "outputTextEdit")
                        ->toPlainText()
                        .contains(QStringLiteral("Finished checking")));
        finished = part<QTextEdit>(d, "outputTextEdit")->toPlainText();
        offered = d->fixButton->isEnabled() || d->ignoreButton->isEnabled();
        d->close();
    });
    window->checkCard();
    QCOMPARE(driver.seen(), 1);
    QVERIFY(!offered);
    QVERIFY2(finished.contains(QStringLiteral("Error: incorrect PIN code")), qPrintable(finished));
    // 5103 counts as remaining although Remove was pressed, because the card still has it; with
    // 5509 that makes two.
    QVERIFY2(
        finished.contains(QStringLiteral("0 errors/warnings fixed, 2 errors/warnings remaining")),
        qPrintable(finished));
    const simcard::CardModel after = card->card().snapshot();
    // Exactly one try may be gone: a PIN with three tries must have two left. A second attempt
    // during the same check would leave one and fail here.
    for (const auto& pin : after.find({0x5015})->pins)
        if (pin.reference == 1) QCOMPARE(pin.tries_left, pin.max_tries - 1);
    QVERIFY(applicationFiles(*card) == before);
}

GUI_TEST_MAIN(CheckDialogTest)
#include "test_check_dialog.moc"
