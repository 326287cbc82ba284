/*
 * Gives the GUI tests a closed environment and the means to act as the user. useTestEnvironment
 * points the environment variables into one temporary folder before the application exists;
 * Readers then attaches virtual readers holding WatchedCards, which note commands sent without a
 * wait cursor. The check functions compare live windows with expected tables. ModalDriver and
 * AnsweringChooser answer the dialogs that would otherwise block a test.
 */
#include "widget_part.h"
#include "gui_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtGui/QKeySequence>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

#include <cstdlib>

#include "main_window.h"

namespace guitest {

namespace {

// Created on first use and destroyed at program exit, which removes the folder; every caller gets
// the same one.
QTemporaryDir& temp() {
    static QTemporaryDir dir;
    return dir;
}

}  // namespace

void useTestEnvironment() {
    const QString root = temp().path();
    for (const char* sub : {"drives", "system", "config"})
        QDir(root).mkpath(QLatin1String(sub));
    setenv("VAULTIX_REGISTRY", (root + "/registry.reg").toLocal8Bit().constData(), 1);
    setenv("VAULTIX_DRIVES", (root + "/drives").toLocal8Bit().constData(), 1);
    setenv("VAULTIX_SYSTEM_DIR", (root + "/system").toLocal8Bit().constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit().constData(), 1);
    setenv("VAULTIX_PCSCLITE", "none", 1);
    // The final 0 keeps a platform that is already set, so the tests can be run on a real display;
    // the 1 in the calls above overwrites.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

QString tempDir() {
    return temp().path();
}

WatchedCard::WatchedCard(const simcard::CardModel& model)
    : CountingCard(std::make_shared<simcard::VirtualCard>(model)) {}

std::vector<uint8_t> WatchedCard::transmit(const std::vector<uint8_t>& apdu) {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    // No override cursor at all counts the same as one of another shape.
    if (!cursor || cursor->shape() != Qt::WaitCursor) ++withoutWaitCursor_;
    return CountingCard::transmit(apdu);
}

std::shared_ptr<WatchedCard> makeCard(const simcard::CardModel& model) {
    return std::make_shared<WatchedCard>(model);
}

namespace {
// Shared by all Readers objects. The destructor resets it and detaches every virtual reader, also
// those added through another Readers, so a test should hold just one at a time.
int readerCount = 0;
}

Readers::~Readers() {
    platform::detach_all_virtual_readers();
    readerCount = 0;
}

std::string Readers::add(std::shared_ptr<platform::CardEndpoint> card) {
    const std::string name = "Test Reader " + std::to_string(readerCount++);
    platform::attach_virtual_reader(name, std::move(card));
    return name;
}

void waitForReaders(MainWindow& window) {
    // The readers are listed from the event loop, 1 ms after the window was built.
    const bool listed = QTest::qWaitFor(
        [&] {
            // An empty combo box also ends the wait, because itemText(0) is then an empty string
            // and differs from the placeholder.
            return part<QComboBox>(window, "readerComboBox")->itemText(0) !=
                   QLatin1String("Please wait...");
        },
        5000);
    // A timeout only warns; the test goes on and fails at its own checks if it needs the readers.
    if (!listed) qWarning("the main window did not list its readers");
}

void pressConnect(MainWindow& window) {
    QTest::mouseClick(part<QPushButton>(window, "connButton"), Qt::LeftButton);
}

QStringList listedCerts(const MainWindow& window) {
    QStringList out;
    for (int i = 0; i < part<QTreeWidget>(window, "certListView")->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = part<QTreeWidget>(window, "certListView")->topLevelItem(i);
        out << item->text(0) + QLatin1Char('|') + item->text(1);
    }
    return out;
}

// The QtTest macros return from this function at the first mismatch, so later rows go unchecked,
// while the calling test carries on after the call.
void checkWidgets(QWidget* top, std::initializer_list<ExpectedWidget> widgets) {
    for (const ExpectedWidget& s : widgets) {
        auto* w = top->findChild<QWidget*>(QLatin1String(s.name));
        QVERIFY2(w, s.name);
        QVERIFY2(w->inherits(s.kind), s.name);
        // isVisibleTo asks whether the widget would show if top were shown, so the check also
        // works on a window not yet on screen.
        QVERIFY2(w->isVisibleTo(top) == s.visible, s.name);
        QVERIFY2(w->isEnabled() == s.enabled, s.name);
        QString text;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            text = b->text();
            if (s.shortcut) QCOMPARE(b->shortcut(), QKeySequence(QLatin1String(s.shortcut)));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            text = c->currentText();
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            text = e->text();
        } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
            text = t->toPlainText();
        }
        // For a widget of another kind text is still empty here, so its row needs a null or empty
        // text.
        if (s.text) QCOMPARE(text, QLatin1String(s.text));
    }
}

void checkLayout(QWidget* window, QWidget* parent, const layout::Window& table) {
    QCOMPARE(window->minimumSize(), table.minimum);
    if (!table.maximum.isEmpty()) QCOMPARE(window->maximumSize(), table.maximum);
    // The size asked for at the start, raised to the minimum where that is larger.
    QCOMPARE(window->size(), table.start.expandedTo(table.minimum));
    checkPlaces(parent, table);
}

void checkPlaces(QWidget* parent, const layout::Window& table) {
    for (const layout::Place& place : table.places) {
        auto* w = parent->findChild<QWidget*>(QLatin1String(place.name));
        QVERIFY2(w, place.name);
        // geometry() is relative to the direct parent, so comparing it with the table makes sense
        // only when that is parent.
        QVERIFY2(w->parentWidget() == parent, place.name);
        QCOMPARE(w->geometry(), place.geometry);
    }
}

QString ContextTranslator::translate(const char* context, const char* source, const char*,
                                     int) const {
    // Both values go in with one arg call, so a "%1" inside the source text is not replaced in
    // turn. "&Load" from the update dialog becomes "[UpdateCertDialog]&Load".
    return QStringLiteral("[%1]%2").arg(QLatin1String(context), QLatin1String(source));
}

ModalDriver::ModalDriver(QString dialogName) : name_(std::move(dialogName)) {
    // The timer also fires inside the event loop of a dialog's exec(), which is how actions run
    // while the test itself is blocked there.
    timer_ = startTimer(10);
}

ModalDriver::~ModalDriver() {
    killTimer(timer_);
}

void ModalDriver::timerEvent(QTimerEvent*) {
    QWidget* w = QApplication::activeModalWidget();
    if (w && w->isVisible() && w->objectName() != name_) {
        // Another dialog than expected: close it after a while rather than hang the test.
        if (++strangerTicks_ > 500) {
            qWarning("closing an unexpected modal dialog %s", qPrintable(w->objectName()));
            w->close();
            strangerTicks_ = 0;
        }
        return;
    }
    strangerTicks_ = 0;
    if (!w || !w->isVisible()) return;
    // Counted on each tick that finds the dialog open, so an action that left its dialog open
    // would have it counted again and given the next action.
    ++seen_;
    if (actions_.empty()) {
        w->close();
        return;
    }
    // Moved out of the list before it runs, so that an action calling then() can change the vector
    // without disturbing the function being executed.
    Action action = std::move(actions_.front());
    actions_.erase(actions_.begin());
    action(w);
}

QString AnsweringChooser::saveFileName(const SaveFileRequest& request) {
    requests.push_back(request);
    // With no answers left the result is empty, which callers such as browseCert take as
    // cancelled.
    return answers.isEmpty() ? QString() : answers.takeFirst();
}

QString AnsweringChooser::openFileName(const OpenFileRequest& request) {
    // Open and save requests share one list of answers and one record, both in the order of the
    // calls.
    return saveFileName(request);
}

}  // namespace guitest
