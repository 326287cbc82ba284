#include "gui_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <cstdlib>

#include "main_window.h"
#include "pkcs15/codec.h"

namespace guitest {

namespace {

QTemporaryDir& temp() {
    static QTemporaryDir dir;
    return dir;
}

simcard::CardProfile smallProfile() {
    simcard::CardProfile p;
    p.serial = {1, 2, 3, 4, 5, 6};
    p.ca_bits = 1024;
    return p;
}

simcard::KeySpec smallKey(simcard::KeyUse use, const char* label) {
    simcard::KeySpec k;
    k.bits = 1024;
    k.use = use;
    k.label = label;
    return k;
}

// Keeps only the SO PINs of the card's AODF.
void keepOnlySoPins(simcard::CardModel& model) {
    const simcard::FileNode* aodf = model.find(simcard::layout::kAodf);
    if (!aodf) throw std::runtime_error("card without AODF");
    auto objects = pkcs15::decode_directory(pkcs15::ObjectClass::Pin, aodf->data);
    if (!objects) throw std::runtime_error("AODF: " + objects.error);
    std::vector<pkcs15::Object> kept;
    for (const pkcs15::Object& o : *objects.value)
        if (o.pin.flags & pkcs15::pin_flags::kSoPin) kept.push_back(o);
    if (kept.empty()) throw std::runtime_error("card without SO PIN");
    model.put_file(simcard::layout::kAodf, pkcs15::encode_directory(kept));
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
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

QString tempDir() {
    return temp().path();
}

const simcard::CardModel& threeCertCard() {
    static const simcard::CardModel model = [] {
        simcard::CardProfile p = smallProfile();
        p.keys = {smallKey(simcard::KeyUse::Sign, "Signature key"),
                  smallKey(simcard::KeyUse::Decrypt, "Encryption key")};
        return simcard::build_card(p);
    }();
    return model;
}

const simcard::CardModel& oneCertCard() {
    static const simcard::CardModel model = simcard::build_card(smallProfile());
    return model;
}

const simcard::CardModel& noCertCard() {
    static const simcard::CardModel model = [] {
        simcard::CardProfile p = smallProfile();
        p.ca_count = 0;
        return simcard::build_card(p);
    }();
    return model;
}

const simcard::CardModel& soPinOnlyCard() {
    static const simcard::CardModel model = [] {
        simcard::CardProfile p = smallProfile();
        p.admin_pin = "87654321";
        simcard::CardModel m = simcard::build_card(p);
        keepOnlySoPins(m);
        return m;
    }();
    return model;
}

std::shared_ptr<CountingCard> makeCard(const simcard::CardModel& model) {
    return std::make_shared<CountingCard>(model);
}

namespace {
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
        [&] { return window.readerComboBox->itemText(0) != QLatin1String("Please wait..."); },
        5000);
    if (!listed) qWarning("the main window did not list its readers");
}

void pressConnect(MainWindow& window) {
    QTest::mouseClick(window.connButton, Qt::LeftButton);
}

QStringList listedCerts(const MainWindow& window) {
    QStringList out;
    for (int i = 0; i < window.certListView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = window.certListView->topLevelItem(i);
        out << item->text(0) + QLatin1Char('|') + item->text(1);
    }
    return out;
}

ModalDriver::ModalDriver(QString dialogName) : name_(std::move(dialogName)) {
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
    ++seen_;
    if (actions_.empty()) {
        w->close();
        return;
    }
    Action action = std::move(actions_.front());
    actions_.erase(actions_.begin());
    action(w);
}

QString AnsweringChooser::saveFileName(const SaveFileRequest& request) {
    requests.push_back(request);
    return answers.isEmpty() ? QString() : answers.takeFirst();
}

QString AnsweringChooser::openFileName(const SaveFileRequest& request) {
    return saveFileName(request);
}

}  // namespace guitest
