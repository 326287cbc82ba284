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

#include "widget_part.h"
#include "cardtool/card_session.h"
#include "cardtool/settings.h"
#include "delete_dialog.h"
#include "gui_test_support.h"
#include "cardtool_test/environment.h"
#include "cardtool_test/key_cards.h"
#include "testing/certificates.h"
#include "qt_settings.h"
#include "update_cert_dialog.h"
#include "window_layout.h"

namespace {

// Walks Qt's focus chain from the given widget and returns the names of the first widgets that Tab
// can reach. The chain is a ring, so the count ends the walk; asking for more than there are would
// start listing the first ones again.
QStringList tabChain(QWidget* first, int count) {
    QStringList chain;
    for (QWidget* w = first; w && chain.size() < count; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) chain << w->objectName();
    return chain;
}

// Gives -1 when no entry has exactly this label, which the deletion test uses to show that a key
// has gone.
int comboIndex(QComboBox* box, const char* label) {
    return box->findText(QLatin1String(label));
}

}  // namespace

// The dialog tests that need a card call bind() and pass the session's card to the dialog
// themselves. The two main window tests only add a card to readers_ and let the window connect, so
// session_ stays null there.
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
    // Stands in for the stored settings, so tests can seed a value beforehand and look at what the
    // dialog has written.
    cardtool::MemorySettings settings_;
    // Refers to settings_, so it is declared after it and destroyed before it.
    std::unique_ptr<ScopedSettingsStore> scopedSettings_;
};

// Runs once, ahead of the first init(), so the profile is in place before any card is opened.
void UpdDelDialogsTest::initTestCase() {
    cardtool_test::installCardProfile();
}

void UpdDelDialogsTest::init() {
    readers_ = std::make_unique<guitest::Readers>();
    // Drops what the previous test stored. updateDialogFileErrors() depends on this, as it expects
    // "LastCertToUpdate" to be absent.
    settings_ = cardtool::MemorySettings();
    scopedSettings_ = std::make_unique<ScopedSettingsStore>(settings_);
}

void UpdDelDialogsTest::cleanup() {
    // The session is closed while its reader still exists.
    session_.reset();
    readers_.reset();
    scopedSettings_.reset();
}

// Puts a card with the given contents into the only reader and opens it. Call it once per test and
// before setCard(), which takes its card from session_.
void UpdDelDialogsTest::bind(const simcard::CardModel& model) {
    readers_->add(guitest::makeCard(model));
    session_ = std::make_unique<cardtool::CardSession>();
    session_->establishContext();
    // Only a negative code counts as a failure here.
    QVERIFY(session_->openCard(0).code >= 0);
}

// Writes a new certificate for a key that is already on the chain card and returns the file's
// path. An unknown key name throws from at(). The file name is fixed, so a second call in the same
// test would overwrite the first certificate.
QString UpdDelDialogsTest::writeRenewed(const char* keyName) {
    const cardtool_test::ChainCard& c = cardtool_test::chainCard();
    vxtest::CertSpec spec;
    // Subject and serial are set for the renewal alone: "Shared key A" becomes "Shared key A
    // renewed", while the key stays the same. The key is what lets the dialog find the certificate
    // to replace.
    spec.commonName = std::string(keyName) + " renewed";
    spec.serial = 42;
    // Signed with the key of "Shared Root", the issuer whose certificate is passed along with it.
    const vxtest::Cert cert =
        vxtest::makeCert(c.keys.at(keyName).get(), spec, c.cas.at("Shared Root").get(),
                         c.keys.at("Shared Root").get());
    const QString path = guitest::tempDir() + QStringLiteral("/renewed.cer");
    vxtest::writeDer(path.toStdString(), cert.get());
    return path;
}

// Checks the dialog as constructed, with no card set and without showing it.
void UpdDelDialogsTest::deleteDialogLayout() {
    DeleteDialog d;
    QCOMPARE(d.objectName(), QStringLiteral("DeleteDialog"));
    guitest::checkLayout(&d, &d, layout::kDeleteDialog);
    QCOMPARE(d.font().pointSize(), 10);
    QCOMPARE(d.windowTitle(), QStringLiteral("Delete a key and corresponding certificate(s)"));
    QVERIFY(!d.windowIcon().isNull());
    guitest::checkWidgets(
        &d, {
                {"selectTextLabel", "QLabel",
                 "Select the key and corresponding certificate to be deleted", "", true, true},
                {"keyComboBox", "QComboBox", nullptr, "", true, true},
                {"pinTextLabel", "QLabel", "PIN", "", true, true},
                {"pinLineEdit", "QLineEdit", nullptr, "", true, true},
                {"outputTextEdit", "QTextEdit", nullptr, "", true, true},
                {"deleteButton", "QPushButton", "&Delete", "Alt+D", true, true},
                {"closeButton", "QPushButton", "&Cancel", "Alt+C", true, true},
            });
    QCOMPARE(part<QLineEdit>(d, "pinLineEdit")->echoMode(), QLineEdit::Password);
    QVERIFY(part<QTextEdit>(d, "outputTextEdit")->isReadOnly());
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->focusPolicy(), Qt::NoFocus);
    QVERIFY(
        part<QTextEdit>(d, "outputTextEdit")->toPlainText().startsWith(QStringLiteral("WARNING")));
    // Searched in the HTML, so the two words must stand together in one piece of formatting, with
    // no tag between them.
    QVERIFY(
        part<QTextEdit>(d, "outputTextEdit")->toHtml().contains(QStringLiteral("lost forever")));
    QVERIFY(part<QPushButton>(d, "deleteButton")->autoDefault());
    // Four is the number of widgets Tab should stop at; the read-only output is left out by its
    // NoFocus policy.
    QCOMPARE(tabChain(part<QComboBox>(d, "keyComboBox"), 4),
             (QStringList{"keyComboBox", "pinLineEdit", "deleteButton", "closeButton"}));
}

// Checks the state before a certificate is loaded. In the table the PIN label, the PIN field and
// the Update button carry false as their last flag: they stay disabled until Load succeeds.
void UpdDelDialogsTest::updateDialogLayout() {
    UpdateCertDialog d;
    QCOMPARE(d.objectName(), QStringLiteral("UpdateCertDialog"));
    guitest::checkLayout(&d, &d, layout::kUpdateCertDialog);
    QCOMPARE(d.font().pointSize(), 10);
    QCOMPARE(d.windowTitle(), QStringLiteral("Update certificate"));
    guitest::checkWidgets(&d, {
                                  {"outputTextEdit", "QTextEdit", nullptr, "", true, true},
                                  {"line4", "QFrame", nullptr, "", true, true},
                                  {"fileTextLabel", "QLabel", "File", "", true, true},
                                  {"fileLineEdit", "QLineEdit", nullptr, "", true, true},
                                  {"browseButton", "QPushButton", "&Browse", "Alt+B", true, true},
                                  {"loadButton", "QPushButton", "&Load", "Alt+L", true, true},
                                  {"line1", "QFrame", nullptr, "", true, true},
                                  {"pinTextLabel", "QLabel", "PIN", "", true, false},
                                  {"pinLineEdit", "QLineEdit", nullptr, "", true, false},
                                  {"updateButton", "QPushButton", "&Update", "Alt+U", true, false},
                                  {"line3", "QFrame", nullptr, "", true, true},
                                  {"closeButton", "QPushButton", "&Cancel", "Alt+C", true, true},
                              });
    for (QFrame* line : {d.line1, d.line3, d.line4}) {
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->frameShadow(), QFrame::Sunken);
    }
    QCOMPARE(part<QLineEdit>(d, "pinLineEdit")->echoMode(), QLineEdit::Password);
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->focusPolicy(), Qt::NoFocus);
    QVERIFY(
        part<QTextEdit>(d, "outputTextEdit")
            ->toPlainText()
            .startsWith(QStringLiteral("Select a certificate file and click on the Load button.")));
    QVERIFY(d.browseButton->autoDefault());
    QVERIFY(part<QPushButton>(d, "closeButton")->autoDefault());
    // Nothing has been loaded, so the PIN field and the Update button are switched on by hand
    // before the Tab order is read.
    part<QLineEdit>(d, "pinLineEdit")->setEnabled(true);
    d.updateButton->setEnabled(true);
    QCOMPARE(tabChain(d.fileLineEdit, 6),
             (QStringList{"fileLineEdit", "browseButton", "loadButton", "pinLineEdit",
                          "updateButton", "closeButton"}));
}

// The translator puts the context in front of each text, so the expected prefixes prove that every
// checked string is looked up under its own dialog's name. Removing it again checks that open
// dialogs change their texts without being rebuilt.
void UpdDelDialogsTest::textsThroughTheTranslator() {
    guitest::ContextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Built after the translator is installed, so the texts set during construction are translated
    // already.
    DeleteDialog del;
    UpdateCertDialog upd;
    QCOMPARE(part<QPushButton>(del, "deleteButton")->text(),
             QStringLiteral("[DeleteDialog]&Delete"));
    QCOMPARE(del.windowTitle(),
             QStringLiteral("[DeleteDialog]Delete a key and corresponding certificate(s)"));
    QCOMPARE(upd.loadButton->text(), QStringLiteral("[UpdateCertDialog]&Load"));
    QCOMPARE(upd.fileTextLabel->text(), QStringLiteral("[UpdateCertDialog]File"));
    QCoreApplication::removeTranslator(&translator);
    // Qt posts the language change to the windows instead of delivering it at once. Without this
    // call the old texts would still be showing in the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCOMPARE(part<QPushButton>(del, "deleteButton")->text(), QStringLiteral("&Delete"));
    QCOMPARE(upd.windowTitle(), QStringLiteral("Update certificate"));
}

// The whole path of a successful deletion: choose a key by its label, type the PIN, press Delete,
// then check the report and the refreshed list.
void UpdDelDialogsTest::deleteDialogDeletesTheChosenKey() {
    bind(cardtool_test::chainCard().model);
    DeleteDialog d;
    d.setCard(session_->p15card());
    d.show();
    QCOMPARE(part<QComboBox>(d, "keyComboBox")->itemText(0), QStringLiteral("Choose.."));
    // Nine keys and the "Choose.." entry. After the deletion the list is read again and holds 9
    // entries.
    QCOMPARE(part<QComboBox>(d, "keyComboBox")->count(), 10);
    QVERIFY(part<QPushButton>(d, "deleteButton")->isEnabled());
    // Chosen by label, so the test does not depend on the order in which the card lists its keys.
    part<QComboBox>(d, "keyComboBox")
        ->setCurrentIndex(comboIndex(part<QComboBox>(d, "keyComboBox"), "Lonely key"));
    QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"), QStringLiteral("1234"));
    QTest::mouseClick(part<QPushButton>(d, "deleteButton"), Qt::LeftButton);
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("Deleted 1 private key and 2 certificate(s)\n"));
    QCOMPARE(part<QComboBox>(d, "keyComboBox")->count(), 9);
    QCOMPARE(comboIndex(part<QComboBox>(d, "keyComboBox"), "Lonely key"), -1);
    QVERIFY(part<QLineEdit>(d, "pinLineEdit")->text().isEmpty());  // the PIN is not kept once used
    // Back on "Choose..", so another press of Delete would ask for a key instead of removing the
    // next one.
    QCOMPARE(part<QComboBox>(d, "keyComboBox")->currentIndex(), 0);
    QCOMPARE(part<QPushButton>(d, "closeButton")->text(), QStringLiteral("&Close"));
    QCOMPARE(d.focusWidget(), part<QPushButton>(d, "closeButton"));
}

// Goes through the refusals in order: no key chosen, a PIN that is too long, then a PIN the card
// rejects. None of them may change the list of keys.
void UpdDelDialogsTest::deleteDialogWrongPinAndChecks() {
    bind(cardtool_test::chainCard().model);
    DeleteDialog d;
    d.setCard(session_->p15card());
    d.show();
    // Both the key and the PIN are missing here, and the message shows that the key is checked
    // first.
    QTest::mouseClick(part<QPushButton>(d, "deleteButton"), Qt::LeftButton);
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("Please select a key"));
    part<QComboBox>(d, "keyComboBox")
        ->setCurrentIndex(comboIndex(part<QComboBox>(d, "keyComboBox"), "Shared key A"));
    QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"), QStringLiteral("123456789"));
    QTest::mouseClick(part<QPushButton>(d, "deleteButton"), Qt::LeftButton);
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("PIN code too long\n"));
    // keyClicks appends, so whatever the length error has left in the field must go before the
    // next PIN is typed.
    part<QLineEdit>(d, "pinLineEdit")->clear();
    QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"), QStringLiteral("9999"));
    QTest::mouseClick(part<QPushButton>(d, "deleteButton"), Qt::LeftButton);
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("Error: incorrect PIN code\n"));
    // A rejected PIN is wiped just like an accepted one.
    QVERIFY(part<QLineEdit>(d, "pinLineEdit")->text().isEmpty());
    QCOMPARE(part<QComboBox>(d, "keyComboBox")->count(), 10);
    // Still "&Cancel", since nothing has been deleted; the button turns to "&Close" only once a
    // deletion has succeeded.
    QCOMPARE(part<QPushButton>(d, "closeButton")->text(), QStringLiteral("&Cancel"));
}

// With no key on the card the list holds a single explanatory entry and Delete is disabled, so no
// PIN can be sent for nothing.
void UpdDelDialogsTest::deleteDialogWithoutKeys() {
    bind(vxtest::noCertCard());
    DeleteDialog d;
    d.setCard(session_->p15card());
    QCOMPARE(part<QComboBox>(d, "keyComboBox")->count(), 1);
    QCOMPARE(part<QComboBox>(d, "keyComboBox")->itemText(0), QStringLiteral("No keys found"));
    QVERIFY(!part<QPushButton>(d, "deleteButton")->isEnabled());
}

// Follows the three stages in order: Browse fills in the path, Load reads the file and unlocks the
// PIN part, and Update writes to the card. Each stage depends on the one before.
void UpdDelDialogsTest::updateDialogBrowseLoadUpdate() {
    bind(cardtool_test::chainCard().model);
    const QString file = writeRenewed("Shared key A");
    // A path remembered from earlier; the chooser is expected to open there. The file need not
    // exist, because the test's chooser answers without looking at the disk.
    settings_.setValue("LastCertToUpdate", "/start/here.cer");
    guitest::AnsweringChooser chooser;
    chooser.answers << file;
    // Routes the dialog's file question to the test's chooser until the end of the scope. Both are
    // declared before the dialog and so outlive it.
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
    // The chosen path has replaced the seeded one, so the next Browse would start from it.
    QCOMPARE(QString::fromStdString(stored), file);
    // The default button moves along with the stages, to Load after browsing and to Update after
    // loading, so Enter triggers the next step.
    QVERIFY(d.loadButton->isDefault());

    QTest::mouseClick(d.loadButton, Qt::LeftButton);
    // The label in the message is that of the certificate on the card whose key matches the file,
    // not the file's own subject, "Shared key A renewed".
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("The certificate file was loaded successfully.\nNow type in your PIN "
                            "and press the Update button to replace the certificate labelled "
                            "\"Shared key A\"."));
    QVERIFY(part<QLineEdit>(d, "pinLineEdit")->isEnabled());
    QVERIFY(d.updateButton->isEnabled());
    // Load is locked once it has succeeded, while the PIN field and Update open up.
    QVERIFY(!d.loadButton->isEnabled());
    QVERIFY(d.updateButton->isDefault());
    QCOMPARE(d.focusWidget(), part<QLineEdit>(d, "pinLineEdit"));

    QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"), QStringLiteral("123456789"));
    QTest::mouseClick(d.updateButton, Qt::LeftButton);
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("PIN code too long\n"));
    // The nine digits must be gone first, as typing appends to the field.
    part<QLineEdit>(d, "pinLineEdit")->clear();
    QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"), QStringLiteral("1234"));
    QTest::mouseClick(d.updateButton, Qt::LeftButton);
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("The certificate has been updated successfully."));
    QVERIFY(part<QLineEdit>(d, "pinLineEdit")->text().isEmpty());  // the PIN is not kept once used
    QCOMPARE(part<QPushButton>(d, "closeButton")->text(), QStringLiteral("&Close"));
    QCOMPARE(d.focusWidget(), part<QPushButton>(d, "closeButton"));
}

// A readable certificate is still refused when its key is not on the card. The file is PEM,
// whereas writeRenewed() writes DER, so the two tests together cover both formats.
void UpdDelDialogsTest::updateDialogRefusesAnotherKeysCertificate() {
    bind(cardtool_test::chainCard().model);
    const vxtest::Pkey other = vxtest::rsaKey(1024);
    // Without an issuer the certificate is signed by its own key, which has just been generated
    // and so matches none on the card.
    const vxtest::Cert cert = vxtest::makeCert(other.get(), vxtest::CertSpec{}, nullptr, nullptr);
    const QString file = guitest::tempDir() + QStringLiteral("/other.pem");
    vxtest::writePem(file.toStdString(), cert.get());
    UpdateCertDialog d;
    d.setCard(session_->p15card());
    d.setCertFile(file.toLocal8Bit().constData());
    // Presetting the file only changes the prompt; nothing is read until Load is pressed.
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("Enter the path to the certificate, or click the \"Load\" button\nin "
                            "order to read the certificate\n"));
    QTest::mouseClick(d.loadButton, Qt::LeftButton);
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("There is no certificate on the card that can\nbe replaced by this "
                            "new certificate\n"));
    // The refusal leaves the PIN part locked and Load enabled, so the user can try another file
    // but cannot start an update.
    QVERIFY(!part<QLineEdit>(d, "pinLineEdit")->isEnabled());
    QVERIFY(!d.updateButton->isEnabled());
    QVERIFY(d.loadButton->isEnabled());
}

void UpdDelDialogsTest::updateDialogFileErrors() {
    bind(cardtool_test::chainCard().model);
    UpdateCertDialog d;
    d.setCard(session_->p15card());
    // The path is still empty, which is reported before any file is opened.
    QTest::mouseClick(d.loadButton, Qt::LeftButton);
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("Please select a certificate file first\n"));
    d.fileLineEdit->setText(guitest::tempDir() + QStringLiteral("/missing.cer"));
    QTest::mouseClick(d.loadButton, Qt::LeftButton);
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("Error reading certificate file: can't open the certificate file\n"));
    // A path that could not be read is cleared, so the test has to enter a new one before it tries
    // the chooser.
    QVERIFY(d.fileLineEdit->text().isEmpty());
    // A cancelled chooser changes nothing.
    guitest::AnsweringChooser chooser;
    // No answers are queued, which makes the chooser act as if the user had cancelled.
    ScopedFileChooser scoped(chooser);
    d.fileLineEdit->setText(QStringLiteral("kept.cer"));
    QTest::mouseClick(d.browseButton, Qt::LeftButton);
    QCOMPARE(d.fileLineEdit->text(), QStringLiteral("kept.cer"));
    std::string stored;
    // init() emptied the settings, and neither the failed load nor the cancelled chooser may have
    // stored a path since.
    QVERIFY(!settings_.value("LastCertToUpdate", &stored));
}

// Runs the real slot of the window. It blocks in the modal dialog, so everything to be done there
// is handed to the driver before the slot is called.
void UpdDelDialogsTest::mainWindowDeleteKey() {
    readers_->add(guitest::makeCard(cardtool_test::chainCard().model));
    auto w = guitest::openMainWindow();
    guitest::pressConnect(*w);
    const int before = part<QTreeWidget>(w, "certListView")->topLevelItemCount();
    guitest::ModalDriver driver(QStringLiteral("DeleteDialog"));
    driver.then([&](QWidget* widget) {
        auto* d = qobject_cast<DeleteDialog*>(widget);
        QVERIFY(d);
        QCOMPARE(d->parentWidget(), nullptr);
        part<QComboBox>(d, "keyComboBox")
            ->setCurrentIndex(comboIndex(part<QComboBox>(d, "keyComboBox"), "Deep key"));
        QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"), QStringLiteral("1234"));
        QTest::mouseClick(part<QPushButton>(d, "deleteButton"), Qt::LeftButton);
        // Ends the modal dialog; without it deleteKey() would not return.
        d->close();
    });
    // A marker: if it is gone at the end, the window has replaced its output and listed the card
    // again.
    part<QTextEdit>(w, "outputTextEdit")->setPlainText(QStringLiteral("before"));
    w->deleteKey();
    QCOMPARE(driver.seen(), 1);
    // Three rows go with this one key, because certificates that only served it are deleted too.
    QCOMPARE(part<QTreeWidget>(w, "certListView")->topLevelItemCount(), before - 3);
    QVERIFY(!guitest::listedCerts(*w).join(QLatin1Char(',')).contains(QStringLiteral("Deep key")));
    QVERIFY(
        !part<QTextEdit>(w, "outputTextEdit")->toPlainText().contains(QStringLiteral("before")));
}

// The same arrangement for the update: the steps are registered first, then updateCert() blocks
// until the dialog is closed.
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
        // The path is set directly, so no file chooser is needed here.
        d->fileLineEdit->setText(file);
        QTest::mouseClick(d->loadButton, Qt::LeftButton);
        QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"), QStringLiteral("1234"));
        QTest::mouseClick(d->updateButton, Qt::LeftButton);
        // Copied out while the dialog is still open, because the result is compared only after the
        // slot has returned.
        message = part<QTextEdit>(d, "outputTextEdit")->toPlainText();
        d->close();
    });
    w->updateCert();
    QCOMPARE(driver.seen(), 1);
    QCOMPARE(message, QStringLiteral("The certificate has been updated successfully."));
    // The new certificate's subject is "Shared key B renewed", yet the row keeps the old label:
    // the update replaces the certificate and leaves its name on the card as it was.
    QVERIFY(guitest::listedCerts(*w).contains(QStringLiteral("Shared key B|User cert")));
}

GUI_TEST_MAIN(UpdDelDialogsTest)
#include "test_upddel_dialogs.moc"
