// Support for the VaultixTool tests: a private environment (registry, drives, QSettings),
// watched cards in in-process readers, a driver for modal dialogs and a file chooser that
// answers for the user. Kept beside the GUI tests: nothing else uses it.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTranslator>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "file_chooser.h"
#include "main_window.h"
#include "platform/virtual_reader.h"
#include "simcard/virtual_card.h"
#include "testing/cards.h"
#include "testing/counting_card.h"
#include "window_layout.h"

namespace guitest {

// Points the platform layer's registry and drives and QSettings (XDG_CONFIG_HOME) at a folder
// of this process, leaves real readers out, and picks the offscreen platform unless one is
// set. Call before the QApplication is built.
void useTestEnvironment();
// The process's temporary folder (removed at exit).
QString tempDir();

// The card the tests put in their readers (cards from testing/cards.h): a counting card
// (testing/counting_card.h) over a virtual card that also counts the commands sent while the
// application showed no wait cursor. In-process readers answer in the GUI thread.
class WatchedCard : public vxtest::CountingCard<simcard::VirtualCard> {
  public:
    explicit WatchedCard(const simcard::CardModel& model);
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override;
    // APDUs sent while the application showed no wait cursor.
    int withoutWaitCursor() const { return withoutWaitCursor_; }

  private:
    int withoutWaitCursor_ = 0;
};

std::shared_ptr<WatchedCard> makeCard(const simcard::CardModel& model);

// Readers for one test, detached again when it ends.
class Readers {
  public:
    Readers() = default;
    ~Readers();
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;
    // Adds a reader named "Test Reader N", N counting from 0, with the card (or empty).
    std::string add(std::shared_ptr<platform::CardEndpoint> card = nullptr);
};

// Waits until the shown window has filled its reader list.
void waitForReaders(MainWindow& window);
// Builds and shows a main window and waits until its reader list is filled.
template <class Window = MainWindow>
std::unique_ptr<Window> openMainWindow() {
    auto window = std::make_unique<Window>();
    window->show();
    waitForReaders(*window);
    return window;
}
// Presses Connect on the window (and waits for nothing: it runs to the end).
void pressConnect(MainWindow& window);
// The window's certificate list as "label|type" lines, top to bottom.
QStringList listedCerts(const MainWindow& window);

// What a window's widget shows before any card: its kind, text (for buttons, labels, combo
// boxes, line and text edits), accelerator (buttons) and state; a null text or accelerator is
// not checked.
struct ExpectedWidget {
    const char* name;
    const char* kind;
    const char* text;
    const char* shortcut;
    bool visible;
    bool enabled;
};
// Checks each widget of the table inside the top-level window.
void checkWidgets(QWidget* top, std::initializer_list<ExpectedWidget> widgets);
// Checks the window's sizes and the place of every widget against its table (window_layout.h);
// parent holds the widgets (the central widget of a main window).
void checkLayout(QWidget* window, QWidget* parent, const layout::Window& table);
// Only the places.
void checkPlaces(QWidget* parent, const layout::Window& table);

// Every text translated to "[context]source", to show the context each text goes through.
class ContextTranslator : public QTranslator {
  public:
    QString translate(const char* context, const char* source, const char*, int) const override;
    bool isEmpty() const override { return false; }
};

// Runs actions on modal dialogs from the event loop while a modal run is under way: each
// time a modal dialog of the given object name is active, the next action runs on it; each
// action closes its dialog. Dialogs beyond the planned actions are counted and closed; a modal
// dialog of another name is closed after 5 s, so a test fails instead of hanging.
class ModalDriver : public QObject {
  public:
    using Action = std::function<void(QWidget*)>;
    explicit ModalDriver(QString dialogName);
    ~ModalDriver() override;
    void then(Action action) { actions_.push_back(std::move(action)); }
    // How many modal dialogs of that name were seen.
    int seen() const { return seen_; }

  protected:
    void timerEvent(QTimerEvent*) override;

  private:
    QString name_;
    std::vector<Action> actions_;
    int seen_ = 0;
    int timer_ = 0;
    int strangerTicks_ = 0;  // timer ticks another modal dialog has been up
};

// A file chooser that answers with the names given, in order (an empty name: cancelled), and
// keeps what each request asked.
class AnsweringChooser : public FileChooser {
  public:
    QString saveFileName(const SaveFileRequest& request) override;
    QString openFileName(const OpenFileRequest& request) override;
    QStringList answers;
    std::vector<SaveFileRequest> requests;
};

}  // namespace guitest

// main() of a test program: the environment first, then the application, then the tests.
#define GUI_TEST_MAIN(TestClass)                 \
    int main(int argc, char** argv) {            \
        guitest::useTestEnvironment();           \
        QApplication app(argc, argv);            \
        TestClass tests;                         \
        return QTest::qExec(&tests, argc, argv); \
    }
