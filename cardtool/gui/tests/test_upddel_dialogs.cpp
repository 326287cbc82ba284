// DeleteDialog and UpdateCertDialog: their layout and texts, the deletion and the update on a
// card with key chains (offscreen, file chooser answered by the test), and the main window's
// deleteKey() and updateCert() slots running them modally and listing the card again.
#include <QtCore/QTranslator>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

#include <memory>

#include "cardtool/card_session.h"
#include "cardtool/settings.h"
#include "delete_dialog.h"
#include "gui_test_support.h"
#include "key_cards.h"
#include "key_cert_makers.h"
#include "qt_settings.h"
#include "update_cert_dialog.h"

namespace {

struct Placed {
    const char* name;
    const char* kind;
    QRect geometry;
    const char* text;  // null: not checked
    const char* shortcut;
    bool enabled;
};

void checkPlaced(QWidget* top, std::initializer_list<Placed> rows) {
    for (const Placed& r : rows) {
        auto* w = top->findChild<QWidget*>(QLatin1String(r.name));
        QVERIFY2(w, r.name);
        QVERIFY2(w->inherits(r.kind), r.name);
        QCOMPARE(w->geometry(), r.geometry);
        QVERIFY2(w->isEnabled() == r.enabled, r.name);
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            QCOMPARE(b->text(), QLatin1String(r.text));
            QCOMPARE(b->shortcut(), QKeySequence(QLatin1String(r.shortcut)));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            QCOMPARE(l->text(), QLatin1String(r.text));
        }
    }
}

QStringList tabChain(QWidget* first, int count) {
    QStringList chain;
    for (QWidget* w = first; w && chain.size() < count; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) chain << w->objectName();
    return chain;
}

class ContextTranslator : public QTranslator {
  public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        return QStringLiteral("[%1]%2").arg(QLatin1String(context), QLatin1String(source));
    }
    bool isEmpty() const override { return false; }
};

int comboIndex(QComboBox* box, const char* label) {
    return box->findText(QLatin1String(label));
}

}  // namespace

class UpdDelDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void deleteDialogLayout();
    void updateDialogLayout();
    void textsThroughTheTranslator();
    void deleteDialogDeletesTheChosenKey();
    void deleteDialogWrongPinAndChecks();
    void deleteDialogWithoutKeys();
    void updateDialogBrowseLoadUpdate();
    void updateDialogRefusesAnotherKeysCertificate();
    void updateDialogFileErrors();
    void mainWindowDeleteKey();
    void mainWindowUpdateCert();

  private:
    void bind(const simcard::CardModel& model);
    QString writeRenewed(const char* keyName);

    std::unique_ptr<guitest::Readers> readers_;
    std::unique_ptr<cardtool::CardSession> session_;
    cardtool::MemorySettings settings_;
    std::unique_ptr<ScopedSettingsStore> scopedSettings_;
};

void UpdDelDialogsTest::initTestCase() {
    cardtool_test::installCardProfile();
}

void UpdDelDialogsTest::init() {
    readers_ = std::make_unique<guitest::Readers>();
    settings_ = cardtool::MemorySettings();
    scopedSettings_ = std::make_unique<ScopedSettingsStore>(settings_);
}

void UpdDelDialogsTest::cleanup() {
    session_.reset();
    readers_.reset();
    scopedSettings_.reset();
}

void UpdDelDialogsTest::bind(const simcard::CardModel& model) {
    readers_->add(guitest::makeCard(model));
    session_ = std::make_unique<cardtool::CardSession>();
    session_->establishContext();
    QVERIFY(session_->openCard(0).code >= 0);
}

QString UpdDelDialogsTest::writeRenewed(const char* keyName) {
    const cardtool_test::ChainCard& c = cardtool_test::chainCard();
    test_makers::CertSpec spec;
    spec.commonName = std::string(keyName) + " renewed";
    spec.serial = 42;
    const test_makers::Cert cert =
        test_makers::makeCert(c.keys.at(keyName).get(), spec, c.cas.at("Shared Root").get(),
                              c.keys.at("Shared Root").get());
    const QString path = guitest::tempDir() + QStringLiteral("/renewed.cer");
    test_makers::writeDer(path.toStdString(), cert.get());
    return path;
}

void UpdDelDialogsTest::deleteDialogLayout() {
    DeleteDialog d;
    QCOMPARE(d.objectName(), QStringLiteral("DeleteDialog"));
    QCOMPARE(d.size(), QSize(455, 340));
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QCOMPARE(d.font().pointSize(), 10);
    QCOMPARE(d.windowTitle(), QStringLiteral("Delete a key and corresponding certificate(s)"));
    QVERIFY(!d.windowIcon().isNull());
    checkPlaced(
        &d, {
                {"selectTextLabel", "QLabel", QRect(20, 20, 410, 20),
                 "Select the key and corresponding certificate to be deleted", "", true},
                {"keyComboBox", "QComboBox", QRect(20, 50, 420, 23), nullptr, "", true},
                {"pinTextLabel", "QLabel", QRect(20, 100, 40, 20), "PIN", "", true},
                {"pinLineEdit", "QLineEdit", QRect(60, 100, 130, 23), nullptr, "", true},
                {"outputTextEdit", "QTextEdit", QRect(20, 150, 420, 140), nullptr, "", true},
                {"deleteButton", "QPushButton", QRect(90, 300, 92, 29), "&Delete", "Alt+D", true},
                {"closeButton", "QPushButton", QRect(270, 300, 92, 29), "&Cancel", "Alt+C", true},
            });
    QCOMPARE(d.pinLineEdit->echoMode(), QLineEdit::Password);
    QVERIFY(d.outputTextEdit->isReadOnly());
    QCOMPARE(d.outputTextEdit->focusPolicy(), Qt::NoFocus);
    QVERIFY(d.outputTextEdit->toPlainText().startsWith(QStringLiteral("WARNING")));
    QVERIFY(d.outputTextEdit->toHtml().contains(QStringLiteral("lost forever")));
    QVERIFY(d.deleteButton->autoDefault());
    QCOMPARE(tabChain(d.keyComboBox, 4),
             (QStringList{"keyComboBox", "pinLineEdit", "deleteButton", "closeButton"}));
}

void UpdDelDialogsTest::updateDialogLayout() {
    UpdateCertDialog d;
    QCOMPARE(d.objectName(), QStringLiteral("UpdateCertDialog"));
    QCOMPARE(d.size(), QSize(516, 402));
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QCOMPARE(d.font().pointSize(), 10);
    QCOMPARE(d.windowTitle(), QStringLiteral("Update certificate"));
    checkPlaced(
        &d, {
                {"outputTextEdit", "QTextEdit", QRect(10, 10, 490, 90), nullptr, "", true},
                {"line4", "QFrame", QRect(0, 110, 510, 20), nullptr, "", true},
                {"fileTextLabel", "QLabel", QRect(10, 145, 30, 20), "File", "", true},
                {"fileLineEdit", "QLineEdit", QRect(40, 145, 380, 23), nullptr, "", true},
                {"browseButton", "QPushButton", QRect(430, 140, 70, 29), "&Browse", "Alt+B", true},
                {"loadButton", "QPushButton", QRect(200, 185, 90, 29), "&Load", "Alt+L", true},
                {"line1", "QFrame", QRect(0, 225, 530, 20), nullptr, "", true},
                {"pinTextLabel", "QLabel", QRect(10, 265, 30, 20), "PIN", "", false},
                {"pinLineEdit", "QLineEdit", QRect(40, 265, 140, 23), nullptr, "", false},
                {"updateButton", "QPushButton", QRect(200, 260, 90, 29), "&Update", "Alt+U", false},
                {"line3", "QFrame", QRect(0, 305, 550, 20), nullptr, "", true},
                {"closeButton", "QPushButton", QRect(200, 335, 90, 29), "&Cancel", "Alt+C", true},
            });
    for (QFrame* line : {d.line1, d.line3, d.line4}) {
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->frameShadow(), QFrame::Sunken);
    }
    QCOMPARE(d.pinLineEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(d.outputTextEdit->focusPolicy(), Qt::NoFocus);
    QVERIFY(d.outputTextEdit->toPlainText().startsWith(
        QStringLiteral("Select a certificate file and click on the Load button.")));
    QVERIFY(d.browseButton->autoDefault());
    QVERIFY(d.closeButton->autoDefault());
    d.pinLineEdit->setEnabled(true);
    d.updateButton->setEnabled(true);
    QCOMPARE(tabChain(d.fileLineEdit, 6),
             (QStringList{"fileLineEdit", "browseButton", "loadButton", "pinLineEdit",
                          "updateButton", "closeButton"}));
}

void UpdDelDialogsTest::textsThroughTheTranslator() {
    ContextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    DeleteDialog del;
    UpdateCertDialog upd;
    QCOMPARE(del.deleteButton->text(), QStringLiteral("[DeleteDialog]&Delete"));
    QCOMPARE(del.windowTitle(),
             QStringLiteral("[DeleteDialog]Delete a key and corresponding certificate(s)"));
    QCOMPARE(upd.loadButton->text(), QStringLiteral("[UpdateCertDialog]&Load"));
    QCOMPARE(upd.fileTextLabel->text(), QStringLiteral("[UpdateCertDialog]File"));
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCOMPARE(del.deleteButton->text(), QStringLiteral("&Delete"));
    QCOMPARE(upd.windowTitle(), QStringLiteral("Update certificate"));
}

void UpdDelDialogsTest::deleteDialogDeletesTheChosenKey() {
    bind(cardtool_test::chainCard().model);
    DeleteDialog d;
    d.setCard(session_->p15card());
    d.show();
    QCOMPARE(d.keyComboBox->itemText(0), QStringLiteral("Choose.."));
    QCOMPARE(d.keyComboBox->count(), 10);
    QVERIFY(d.deleteButton->isEnabled());
    d.keyComboBox->setCurrentIndex(comboIndex(d.keyComboBox, "Lonely key"));
    QTest::keyClicks(d.pinLineEdit, QStringLiteral("1234"));
    QTest::mouseClick(d.deleteButton, Qt::LeftButton);
    QCOMPARE(d.outputTextEdit->toPlainText(),
             QStringLiteral("Deleted 1 private key and 2 certificate(s)\n"));
    QCOMPARE(d.keyComboBox->count(), 9);
    QCOMPARE(comboIndex(d.keyComboBox, "Lonely key"), -1);
    QVERIFY(d.pinLineEdit->text().isEmpty());  // the PIN is not kept once used
    QCOMPARE(d.keyComboBox->currentIndex(), 0);
    QCOMPARE(d.closeButton->text(), QStringLiteral("&Close"));
    QCOMPARE(d.focusWidget(), d.closeButton);
}

void UpdDelDialogsTest::deleteDialogWrongPinAndChecks() {
    bind(cardtool_test::chainCard().model);
    DeleteDialog d;
    d.setCard(session_->p15card());
    d.show();
    QTest::mouseClick(d.deleteButton, Qt::LeftButton);
    QCOMPARE(d.outputTextEdit->toPlainText(), QStringLiteral("Please select a key"));
    d.keyComboBox->setCurrentIndex(comboIndex(d.keyComboBox, "Shared key A"));
    QTest::keyClicks(d.pinLineEdit, QStringLiteral("123456789"));
    QTest::mouseClick(d.deleteButton, Qt::LeftButton);
    QCOMPARE(d.outputTextEdit->toPlainText(), QStringLiteral("PIN code too long\n"));
    d.pinLineEdit->clear();
    QTest::keyClicks(d.pinLineEdit, QStringLiteral("9999"));
    QTest::mouseClick(d.deleteButton, Qt::LeftButton);
    QCOMPARE(d.outputTextEdit->toPlainText(), QStringLiteral("Error: incorrect PIN code\n"));
    QVERIFY(d.pinLineEdit->text().isEmpty());
    QCOMPARE(d.keyComboBox->count(), 10);
    QCOMPARE(d.closeButton->text(), QStringLiteral("&Cancel"));
}

void UpdDelDialogsTest::deleteDialogWithoutKeys() {
    bind(guitest::noCertCard());
    DeleteDialog d;
    d.setCard(session_->p15card());
    QCOMPARE(d.keyComboBox->count(), 1);
    QCOMPARE(d.keyComboBox->itemText(0), QStringLiteral("No keys found"));
    QVERIFY(!d.deleteButton->isEnabled());
}

void UpdDelDialogsTest::updateDialogBrowseLoadUpdate() {
    bind(cardtool_test::chainCard().model);
    const QString file = writeRenewed("Shared key A");
    settings_.setValue("LastCertToUpdate", "/start/here.cer");
    guitest::AnsweringChooser chooser;
    chooser.answers << file;
    ScopedFileChooser scoped(chooser);
    UpdateCertDialog d;
    d.setCard(session_->p15card());
    d.show();
    QTest::mouseClick(d.browseButton, Qt::LeftButton);
    QCOMPARE(chooser.requests.size(), size_t(1));
    QCOMPARE(chooser.requests[0].startPath, QStringLiteral("/start/here.cer"));
    QCOMPARE(chooser.requests[0].filter,
             QStringLiteral("Certificate files (*.cer *.der *.pem);;All files (*.*)"));
    QCOMPARE(chooser.requests[0].objectName, QStringLiteral("open file dialog"));
    QCOMPARE(chooser.requests[0].caption, QStringLiteral("Choose a certificate file"));
    QCOMPARE(chooser.requests[0].parent, &d);
    QCOMPARE(d.fileLineEdit->text(), file);
    std::string stored;
    QVERIFY(settings_.value("LastCertToUpdate", &stored));
    QCOMPARE(QString::fromStdString(stored), file);
    QVERIFY(d.loadButton->isDefault());

    QTest::mouseClick(d.loadButton, Qt::LeftButton);
    QCOMPARE(d.outputTextEdit->toPlainText(),
             QStringLiteral("The certificate file was loaded successfully.\nNow type in your PIN "
                            "and press the Update button to replace the certificate labelled "
                            "\"Shared key A\"."));
    QVERIFY(d.pinLineEdit->isEnabled());
    QVERIFY(d.updateButton->isEnabled());
    QVERIFY(!d.loadButton->isEnabled());
    QVERIFY(d.updateButton->isDefault());
    QCOMPARE(d.focusWidget(), d.pinLineEdit);

    QTest::keyClicks(d.pinLineEdit, QStringLiteral("123456789"));
    QTest::mouseClick(d.updateButton, Qt::LeftButton);
    QCOMPARE(d.outputTextEdit->toPlainText(), QStringLiteral("PIN code too long\n"));
    d.pinLineEdit->clear();
    QTest::keyClicks(d.pinLineEdit, QStringLiteral("1234"));
    QTest::mouseClick(d.updateButton, Qt::LeftButton);
    QCOMPARE(d.outputTextEdit->toPlainText(),
             QStringLiteral("The certificate has been updated successfully."));
    QVERIFY(d.pinLineEdit->text().isEmpty());  // the PIN is not kept once used
    QCOMPARE(d.closeButton->text(), QStringLiteral("&Close"));
    QCOMPARE(d.focusWidget(), d.closeButton);
}

void UpdDelDialogsTest::updateDialogRefusesAnotherKeysCertificate() {
    bind(cardtool_test::chainCard().model);
    const test_makers::Pkey other = test_makers::rsaKey(1024);
    const test_makers::Cert cert =
        test_makers::makeCert(other.get(), test_makers::CertSpec{}, nullptr, nullptr);
    const QString file = guitest::tempDir() + QStringLiteral("/other.pem");
    test_makers::writePem(file.toStdString(), cert.get());
    UpdateCertDialog d;
    d.setCard(session_->p15card());
    d.setCertFile(file.toLocal8Bit().constData());
    QCOMPARE(d.outputTextEdit->toPlainText(),
             QStringLiteral("Enter the path to the certificate, or click the \"Load\" button\nin "
                            "order to read the certificate\n"));
    QTest::mouseClick(d.loadButton, Qt::LeftButton);
    QCOMPARE(d.outputTextEdit->toPlainText(),
             QStringLiteral("There is no certificate on the card that can\nbe replaced by this "
                            "new certificate\n"));
    QVERIFY(!d.pinLineEdit->isEnabled());
    QVERIFY(!d.updateButton->isEnabled());
    QVERIFY(d.loadButton->isEnabled());
}

void UpdDelDialogsTest::updateDialogFileErrors() {
    bind(cardtool_test::chainCard().model);
    UpdateCertDialog d;
    d.setCard(session_->p15card());
    QTest::mouseClick(d.loadButton, Qt::LeftButton);
    QCOMPARE(d.outputTextEdit->toPlainText(),
             QStringLiteral("Please select a certificate file first\n"));
    d.fileLineEdit->setText(guitest::tempDir() + QStringLiteral("/missing.cer"));
    QTest::mouseClick(d.loadButton, Qt::LeftButton);
    QCOMPARE(d.outputTextEdit->toPlainText(),
             QStringLiteral("Error reading certificate file: can't open the certificate file\n"));
    QVERIFY(d.fileLineEdit->text().isEmpty());
    // A cancelled chooser changes nothing.
    guitest::AnsweringChooser chooser;
    ScopedFileChooser scoped(chooser);
    d.fileLineEdit->setText(QStringLiteral("kept.cer"));
    QTest::mouseClick(d.browseButton, Qt::LeftButton);
    QCOMPARE(d.fileLineEdit->text(), QStringLiteral("kept.cer"));
    std::string stored;
    QVERIFY(!settings_.value("LastCertToUpdate", &stored));
}

void UpdDelDialogsTest::mainWindowDeleteKey() {
    readers_->add(guitest::makeCard(cardtool_test::chainCard().model));
    auto w = guitest::openMainWindow();
    guitest::pressConnect(*w);
    const int before = w->certListView->topLevelItemCount();
    guitest::ModalDriver driver(QStringLiteral("DeleteDialog"));
    driver.then([&](QWidget* widget) {
        auto* d = qobject_cast<DeleteDialog*>(widget);
        QVERIFY(d);
        QCOMPARE(d->parentWidget(), nullptr);
        d->keyComboBox->setCurrentIndex(comboIndex(d->keyComboBox, "Deep key"));
        QTest::keyClicks(d->pinLineEdit, QStringLiteral("1234"));
        QTest::mouseClick(d->deleteButton, Qt::LeftButton);
        d->close();
    });
    w->outputTextEdit->setPlainText(QStringLiteral("before"));
    w->deleteKey();
    QCOMPARE(driver.seen(), 1);
    QCOMPARE(w->certListView->topLevelItemCount(), before - 3);
    QVERIFY(!guitest::listedCerts(*w).join(QLatin1Char(',')).contains(QStringLiteral("Deep key")));
    QVERIFY(!w->outputTextEdit->toPlainText().contains(QStringLiteral("before")));
}

void UpdDelDialogsTest::mainWindowUpdateCert() {
    readers_->add(guitest::makeCard(cardtool_test::chainCard().model));
    auto w = guitest::openMainWindow();
    guitest::pressConnect(*w);
    const QString file = writeRenewed("Shared key B");
    QString message;
    guitest::ModalDriver driver(QStringLiteral("UpdateCertDialog"));
    driver.then([&](QWidget* widget) {
        auto* d = qobject_cast<UpdateCertDialog*>(widget);
        QVERIFY(d);
        QCOMPARE(d->parentWidget(), nullptr);
        d->fileLineEdit->setText(file);
        QTest::mouseClick(d->loadButton, Qt::LeftButton);
        QTest::keyClicks(d->pinLineEdit, QStringLiteral("1234"));
        QTest::mouseClick(d->updateButton, Qt::LeftButton);
        message = d->outputTextEdit->toPlainText();
        d->close();
    });
    w->updateCert();
    QCOMPARE(driver.seen(), 1);
    QCOMPARE(message, QStringLiteral("The certificate has been updated successfully."));
    QVERIFY(guitest::listedCerts(*w).contains(QStringLiteral("Shared key B|User cert")));
}

GUI_TEST_MAIN(UpdDelDialogsTest)
#include "test_upddel_dialogs.moc"
