// Support for the VaultixTool tests: a private environment (registry, drives, QSettings),
// virtual cards in in-process readers, an APDU counter, a driver for modal dialogs and a file
// chooser that answers for the user. Kept beside the GUI tests: nothing else uses it.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_chooser.h"
#include "main_window.h"
#include "platform/virtual_reader.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"

namespace guitest {

// Points the platform layer's registry and drives and QSettings (XDG_CONFIG_HOME) at a folder
// of this process, leaves real readers out, and picks the offscreen platform unless one is
// set. Call before the QApplication is built.
void useTestEnvironment();
// The process's temporary folder (removed at exit).
QString tempDir();

// Cards, built once per process (1024-bit keys, so quickly); copy the model for each use.
// Two key pairs with their certificates (CDF: the two users, then the CA), PIN 1234,
// unblocking code 12345678.
const simcard::CardModel& threeCertCard();
// One CA certificate only.
const simcard::CardModel& oneCertCard();
// No certificates at all.
const simcard::CardModel& noCertCard();
// One CA certificate, and an AODF holding only an SO PIN.
const simcard::CardModel& soPinOnlyCard();

// A card that counts the APDUs it answers (sent from the GUI thread: in-process readers answer
// in the caller's thread).
class CountingCard : public platform::CardEndpoint {
  public:
    explicit CountingCard(simcard::CardModel model)
        : card_(std::make_shared<simcard::VirtualCard>(std::move(model))) {}
    std::vector<uint8_t> atr() override { return card_->atr(); }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override {
        ++apdus_;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        if (!cursor || cursor->shape() != Qt::WaitCursor) ++withoutWaitCursor_;
        return card_->transmit(apdu);
    }
    void reset() override { card_->reset(); }
    int apdus() const { return apdus_; }
    // APDUs sent while the application showed no wait cursor.
    int withoutWaitCursor() const { return withoutWaitCursor_; }
    simcard::VirtualCard& card() { return *card_; }

  private:
    std::shared_ptr<simcard::VirtualCard> card_;
    std::atomic<int> apdus_{0};
    std::atomic<int> withoutWaitCursor_{0};
};

std::shared_ptr<CountingCard> makeCard(const simcard::CardModel& model);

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
    QString openFileName(const SaveFileRequest& request) override;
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
