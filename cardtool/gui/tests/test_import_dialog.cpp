// ImportDialog: its widgets, the file and PIN stages with the chooser answered for the user,
// the import from the main window onto the card (ROMINI then lists the new container and signs
// with it), and the administrator mode that shows the main window's management buttons.
#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtTest/QTest>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <openssl/sha.h>

#include <memory>

#include "widget_part.h"
#include "gui_test_support.h"
#include "cardtool_test/import_cards.h"
#include "cardtool_test/romini_view.h"
#include "import_dialog.h"
#include "window_layout.h"
#include "testing/certificates.h"
#include "testing/pkcs12_files.h"
#include "testing/kit_profile.h"

namespace mk = vxtest;

namespace {

// A PKCS#12 file (password "secret") of a new key with a certificate of the outside CA.
QString writePkcs12(const QString& name, import_test::Bytes* userDer = nullptr) {
    // The key is new on each call, so the certificate differs each time. A caller that has to
    // recognise it later, as importFromTheMainWindow() does, passes userDer and gets its DER
    // bytes.
    mk::Pkey key = mk::rsaKey(1024);
    mk::CertSpec spec;
    // This is the name the dialog proposes after loading the file;
    // pinRefusedReturnsToTheFileStage() looks for it in the name field.
    spec.commonName = "Dialog user";
    spec.keyUsage = 0x80;
    spec.serial = 7;
    mk::Cert cert =
        mk::makeCert(key.get(), spec, import_test::outsideCa(), import_test::outsideCaKey());
    const QString path = guitest::tempDir() + QLatin1Char('/') + name;
    // The qualified name calls the helper in vxtest, not this function again. The CA certificate
    // goes into the file as well, which is how "Outside CA" reaches the card in the import test.
    mk::writePkcs12(path.toStdString(), "secret", key.get(), cert.get(), {import_test::outsideCa()},
                    mk::Pkcs12Cipher::Aes);
    if (userDer) *userDer = mk::derOf(cert.get());
    return path;
}

// The files are the demo card's and only the ATR differs, so a different result in
// adminModeByTheRule() can come only from the ATR.
simcard::CardModel setcosCard() {
    simcard::CardModel m = vxtest::demoCard();
    m.atr = simcard::atrs::kSetCos;
    return m;
}

// The order is register, check, import, delete, update. isHidden() asks for the button's own
// state, whereas isVisible() would also be false because a parent isn't shown.
QList<bool> shownFurther(const MainWindow& w) {
    return {!part<QPushButton>(w, "registerCertsButton")->isHidden(),
            !part<QPushButton>(w, "checkButton")->isHidden(),
            !part<QPushButton>(w, "importButton")->isHidden(),
            !part<QPushButton>(w, "deleteButton")->isHidden(),
            !part<QPushButton>(w, "updateCertButton")->isHidden()};
}

}  // namespace

// The tests share only readers_, which init() creates empty and cleanup() destroys around each
// test and data row. A test that needs a card adds one before it presses connect; the tests of the
// dialog alone run with no card at all.
class ImportDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void layout();
    void browse();
    void loadFailures();
    void pinRefusedReturnsToTheFileStage();
    void presetFiles();
    void importFromTheMainWindow();
    void adminModeHiddenWithout();
    void adminModeByTheRule_data();
    void adminModeByTheRule();
    void adminModeFromTheSetting();

  private:
    // Held by pointer so that it can be replaced for each test, and taken away in the middle of
    // one: adminModeByTheRule() does so to make a connect fail.
    std::unique_ptr<guitest::Readers> readers_;
};

void ImportDialogTest::initTestCase() {
    // Runs once, before the first init(). If it fails, Qt Test skips the tests of this class.
    QVERIFY(vxtest::install_kit_profile((guitest::tempDir() + QStringLiteral("/kit")).toStdString(),
                                        VAULTIX_SOURCE_DIR));
}

void ImportDialogTest::init() {
    readers_ = std::make_unique<guitest::Readers>();
    // AdminMode and the last imported paths live in these settings. A mode left over from
    // adminModeFromTheSetting() would show the buttons in tests that expect them hidden.
    QSettings("TavroVaultix", "VaultixTool").clear();
}

// Runs after a failed test too. The windows and dialogs are local to the test functions, so they
// are already gone when the readers go.
void ImportDialogTest::cleanup() {
    readers_.reset();
}

void ImportDialogTest::layout() {
    ImportDialog d;
    QCOMPARE(d.objectName(), QStringLiteral("ImportDialog"));
    guitest::checkLayout(&d, &d, layout::kImportDialog);
    QCOMPARE(d.font().pointSize(), 10);
    QVERIFY(d.isModal());
    QCOMPARE(d.windowTitle(), QStringLiteral("Certificate and key import"));
    // A null text means that only the object name is checked; an empty one is a real expectation,
    // that the field starts out empty.
    struct W {
        QWidget* w;
        const char* name;
        const char* text;
    };
    const W widgets[] = {
        {part<QTextEdit>(d, "outputTextEdit"), "outputTextEdit", nullptr},
        {d.line2, "line2", nullptr},
        {d.fileTextLabel, "fileTextLabel", "File"},
        {d.fileLineEdit, "fileLineEdit", ""},
        {d.browseButton, "browseButton", "&Browse"},
        {d.passwordTextLabel, "passwordTextLabel", "Password"},
        {d.passwordLineEdit, "passwordLineEdit", ""},
        {d.loadButton, "loadButton", "&Load"},
        {d.line1, "line1", nullptr},
        {d.labelTtextLabel, "labelTtextLabel", "Name"},
        {d.labelLineEdit, "labelLineEdit", ""},
        {part<QLabel>(d, "pinTextLabel"), "pinTextLabel", "PIN"},
        {part<QLineEdit>(d, "pinLineEdit"), "pinLineEdit", ""},
        {part<QPushButton>(d, "importButton"), "importButton", "&Import"},
        {d.line3, "line3", nullptr},
        {part<QPushButton>(d, "closeButton"), "closeButton", "&Cancel"},
    };
    for (const W& w : widgets) {
        QCOMPARE(w.w->objectName(), QLatin1String(w.name));
        if (!w.text) continue;
        // Each class keeps its text under its own accessor, so the three casts sort the widgets
        // out; for a given widget at most one of them succeeds.
        if (auto* l = qobject_cast<QLabel*>(w.w)) QCOMPARE(l->text(), QLatin1String(w.text));
        if (auto* b = qobject_cast<QPushButton*>(w.w)) QCOMPARE(b->text(), QLatin1String(w.text));
        if (auto* e = qobject_cast<QLineEdit*>(w.w)) QCOMPARE(e->text(), QLatin1String(w.text));
    }
    for (QFrame* line : {d.line1, d.line2, d.line3}) {
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->frameShadow(), QFrame::Sunken);
    }
    QCOMPARE(d.passwordLineEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(part<QLineEdit>(d, "pinLineEdit")->echoMode(), QLineEdit::Password);
    QVERIFY(part<QTextEdit>(d, "outputTextEdit")->isReadOnly());
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->focusPolicy(), Qt::NoFocus);
    QVERIFY(d.browseButton->autoDefault());
    QVERIFY(part<QPushButton>(d, "closeButton")->autoDefault());
    // The shortcuts come from the letter after the ampersand in the button's text, so "&Browse"
    // gives Alt+B. Changing a text can change its shortcut.
    QCOMPARE(d.browseButton->shortcut(), QKeySequence(QStringLiteral("Alt+B")));
    QCOMPARE(d.loadButton->shortcut(), QKeySequence(QStringLiteral("Alt+L")));
    QCOMPARE(part<QPushButton>(d, "importButton")->shortcut(),
             QKeySequence(QStringLiteral("Alt+I")));
    QCOMPARE(part<QPushButton>(d, "closeButton")->shortcut(),
             QKeySequence(QStringLiteral("Alt+C")));
    QCOMPARE(d.labelLineEdit->toolTip(),
             QStringLiteral("The name that will be given to your key and certificate, you can "
                            "change it if you want"));
    QVERIFY(part<QTextEdit>(d, "outputTextEdit")
                ->toPlainText()
                .startsWith(QStringLiteral(
                    "Select the certificate file (.pem or .cer) or the PKCS12 key file")));
    QVERIFY(part<QTextEdit>(d, "outputTextEdit")
                ->toPlainText()
                .endsWith(QStringLiteral("click the \"Load\" button.")));
    // The file stage.
    for (QWidget* w :
         {static_cast<QWidget*>(d.fileLineEdit), static_cast<QWidget*>(d.browseButton),
          static_cast<QWidget*>(d.passwordLineEdit), static_cast<QWidget*>(d.loadButton)})
        QVERIFY(w->isEnabled());
    // The name, PIN and import widgets stay disabled until a file has been loaded. The casts give
    // the list a single element type, which the loop needs to deduce it.
    for (QWidget* w : {static_cast<QWidget*>(d.labelTtextLabel),
                       static_cast<QWidget*>(part<QLabel>(d, "pinTextLabel")),
                       static_cast<QWidget*>(d.labelLineEdit),
                       static_cast<QWidget*>(part<QLineEdit>(d, "pinLineEdit")),
                       static_cast<QWidget*>(part<QPushButton>(d, "importButton"))})
        QVERIFY(!w->isEnabled());
    // Tab order: the chain from the file field, restricted to the named widgets.
    const QStringList order = {"fileLineEdit",  "browseButton", "passwordLineEdit",
                               "loadButton",    "pinLineEdit",  "importButton",
                               "labelLineEdit", "closeButton",  "outputTextEdit"};
    QStringList chain;
    QWidget* w = d.fileLineEdit;
    // The walk stops when it is back at the file field or has collected as many names as expected.
    // It filters by name alone, so the output is part of the order here although it doesn't take
    // the focus.
    do {
        if (order.contains(w->objectName())) chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != d.fileLineEdit && chain.size() < order.size());
    QCOMPARE(chain, order);
}

void ImportDialogTest::browse() {
    guitest::AnsweringChooser chooser;
    ScopedFileChooser scoped(chooser);
    ImportDialog d;
    // Nothing has been queued in the chooser for the first click, and that counts as a cancel,
    // while the question is still recorded.
    d.show();
    // Cancelled: nothing changes.
    d.browseButton->click();
    QCOMPARE(chooser.requests.size(), size_t(1));
    // A reference into the recorded requests, so it is used only before the next click adds
    // another one.
    const SaveFileRequest& first = chooser.requests[0];
    QCOMPARE(first.parent, &d);
    QCOMPARE(first.objectName, QStringLiteral("open file dialog"));
    QCOMPARE(first.caption, QStringLiteral("Choose a Certificate file or a PKCS12 key file"));
    QCOMPARE(first.filter, QStringLiteral("Cert or key files (*.pem *.der *.cer *.p12 *.pkcs12);;"
                                          "All files (*.*)"));
    QCOMPARE(d.fileLineEdit->text(), QString());
    // A certificate: no password; it is remembered and the next chooser starts there.
    chooser.answers = {QStringLiteral("/certs/ca.cer"), QStringLiteral("/keys/user.p12")};
    // The test creates neither of these files: the name alone decides whether the dialog takes the
    // choice for a certificate or a key file.
    d.browseButton->click();
    QCOMPARE(d.fileLineEdit->text(), QStringLiteral("/certs/ca.cer"));
    QVERIFY(d.passwordLineEdit->isHidden());
    QVERIFY(d.passwordTextLabel->isHidden());
    // With no password to ask for, loading is the next step, and Enter is set to do it.
    QVERIFY(d.loadButton->isDefault());
    QCOMPARE(QSettings("TavroVaultix", "VaultixTool").value("LastImportCert").toString(),
             QStringLiteral("/certs/ca.cer"));
    d.browseButton->click();
    // Index 2 is the third click, after the cancelled one and the certificate. It starts at the
    // certificate's path because no key file has been chosen yet.
    QCOMPARE(chooser.requests[2].startPath, QStringLiteral("/certs/ca.cer"));
    QCOMPARE(d.fileLineEdit->text(), QStringLiteral("/keys/user.p12"));
    // Choosing a key file brings back the password field that the certificate had hidden, and puts
    // the focus in it.
    QVERIFY(!d.passwordLineEdit->isHidden());
    QCOMPARE(d.focusWidget(), d.passwordLineEdit);
    // Kept under a key of its own, apart from LastImportCert.
    QCOMPARE(QSettings("TavroVaultix", "VaultixTool").value("LastImportKey").toString(),
             QStringLiteral("/keys/user.p12"));
}

void ImportDialogTest::loadFailures() {
    const QString p12 = writePkcs12(QStringLiteral("load.p12"));
    ImportDialog d;
    d.show();
    // A wrong password keeps the file name and clears the password.
    d.fileLineEdit->setText(p12);
    // keyClicks() adds to what is in the field, so it relies on the field being empty. The dialog
    // clears it after a failed load, which the "secret" typed further down needs.
    QTest::keyClicks(d.passwordLineEdit, QStringLiteral("wrong"));
    d.loadButton->click();
    // Comparing the whole text shows that each message replaces the one before it.
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("Error reading PKCS12 key file: can't decode the file (wrong format "
                            "or wrong password?)\n"));
    // The file name is kept so that only the password has to be typed again.
    QCOMPARE(d.fileLineEdit->text(), p12);
    QCOMPARE(d.passwordLineEdit->text(), QString());
    QVERIFY(d.loadButton->isEnabled() && !part<QPushButton>(d, "importButton")->isEnabled());
    // A missing file clears both.
    d.fileLineEdit->setText(QStringLiteral("/nonexistent/x.p12"));
    // The password is the right one for the other file, so only the missing file can make this
    // load fail.
    QTest::keyClicks(d.passwordLineEdit, QStringLiteral("secret"));
    d.loadButton->click();
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("Error reading PKCS12 key file: can't open the file\n"));
    QCOMPARE(d.fileLineEdit->text(), QString());
    // A PKCS#12 name without a password.
    d.fileLineEdit->setText(p12);
    // The password field is empty because the failed load before this one cleared it; the name
    // ending in .p12 is what makes a password necessary.
    d.loadButton->click();
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("Please enter the PKCS12 password first\n"));
}

void ImportDialogTest::pinRefusedReturnsToTheFileStage() {
    const QString p12 = writePkcs12(QStringLiteral("pin.p12"));
    ImportDialog d;
    d.show();
    d.fileLineEdit->setText(p12);
    QTest::keyClicks(d.passwordLineEdit, QStringLiteral("secret"));
    d.loadButton->click();
    // A successful load switches the dialog over: the import button comes on and the load button
    // goes off, so a second file can't be loaded over the first.
    QVERIFY(part<QPushButton>(d, "importButton")->isEnabled());
    QVERIFY(!d.loadButton->isEnabled());
    QCOMPARE(d.labelLineEdit->text(), QStringLiteral("Dialog user"));
    QVERIFY(part<QPushButton>(d, "importButton")->isDefault());
    // Three digits are refused for their length. No card is in a reader during this test, so the
    // refusal has to come before one is looked for.
    QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"), QStringLiteral("123"));
    part<QPushButton>(d, "importButton")->click();
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("PIN code too short\n"));
    // A refused PIN takes the dialog back to its first stage with the file, password and PIN
    // fields empty, and the user starts again from the choice of file.
    QVERIFY(d.loadButton->isEnabled() && !part<QPushButton>(d, "importButton")->isEnabled());
    QCOMPARE(d.fileLineEdit->text(), QString());
    QCOMPARE(part<QLineEdit>(d, "pinLineEdit")->text(), QString());
    // The button reads "Cancel" in a new dialog, as layout() checks, and "Close" once an import
    // has been tried.
    QCOMPARE(part<QPushButton>(d, "closeButton")->text(), QStringLiteral("&Close"));
    QCOMPARE(d.passwordLineEdit->text(), QString());
    QVERIFY(!part<QLineEdit>(d, "pinLineEdit")->isEnabled() && !d.labelLineEdit->isEnabled());
    // Nothing stays loaded: an import with a valid PIN, asked for past the disabled button,
    // finds no file (a kept one would have gone on to the card).
    part<QLineEdit>(d, "pinLineEdit")->setText(QStringLiteral("1234"));
    // Called directly because the button is disabled now, and click() on a disabled button does
    // nothing.
    d.ImportPkcs12();
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("Please select a certificate or PKCS12 file first\n"));
    // Load needs the file again.
    d.loadButton->click();
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("Please select a certificate or PKCS12 file first\n"));
}

void ImportDialogTest::presetFiles() {
    ImportDialog d;
    // Only the name is filled in and the instructions are changed; the file isn't opened, and none
    // exists at this path.
    d.setKeyFile("/keys/a.p12");
    QCOMPARE(d.fileLineEdit->text(), QStringLiteral("/keys/a.p12"));
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("Type in the password of the PKCS12 file.\nThen click the Load "
                            "button.\n"));
    // The second call on the same dialog has to undo the first: the key file's name is replaced
    // and the password field hidden, since a certificate needs none.
    d.setCertFile("/certs/b.pem");
    QCOMPARE(d.fileLineEdit->text(), QStringLiteral("/certs/b.pem"));
    QVERIFY(d.passwordLineEdit->isHidden());
    QCOMPARE(part<QTextEdit>(d, "outputTextEdit")->toPlainText(),
             QStringLiteral("Click the Load button to load the certificate.\n"));
}

void ImportDialogTest::importFromTheMainWindow() {
    import_test::Bytes userDer;
    const QString p12 = writePkcs12(QStringLiteral("window.p12"), &userDer);
    const auto card = guitest::makeCard(import_test::waitingKeysCard());
    const std::string reader = readers_->add(card);
    // Counted before the import, because the card may already serve containers; the check at the
    // end expects exactly one more.
    const size_t before = cardtool_test::rominiContainers(reader).size();

    guitest::AnsweringChooser chooser;
    chooser.answers = {p12};
    ScopedFileChooser scoped(chooser);
    auto window = guitest::openMainWindow();
    // Set before connecting, because the connect is what shows or hides the management buttons.
    window->setAdminMode(true);
    guitest::pressConnect(*window);
    QVERIFY(!part<QPushButton>(window, "importButton")->isHidden());

    QString result;
    guitest::ModalDriver driver(QStringLiteral("ImportDialog"));
    driver.then([&](QWidget* w) {
        auto* d = qobject_cast<ImportDialog*>(w);
        QVERIFY(d);
        d->browseButton->click();
        QTest::keyClicks(d->passwordLineEdit, QStringLiteral("secret"));
        d->loadButton->click();
        // Replaces the proposed "Dialog user" with a name found nowhere else, so the message and
        // the window's list can only have it from this field.
        d->labelLineEdit->setText(QStringLiteral("From the window"));
        QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"), QStringLiteral("1234"));
        part<QPushButton>(d, "importButton")->click();
        // Read while the dialog is still open; it is gone by the time the click below returns.
        result = part<QTextEdit>(d, "outputTextEdit")->toPlainText();
        d->close();
    });
    // Both counters are read after the connect, so the commands that listed the card then don't
    // count as the import's.
    const size_t apdus = card->counts().commands;
    const int bare = card->withoutWaitCursor();
    part<QPushButton>(window, "importButton")->click();
    QCOMPARE(driver.seen(), 1);
    // The import talked to the card, always under the wait cursor.
    QVERIFY(card->counts().commands > apdus + 10);
    QCOMPARE(card->withoutWaitCursor(), bare);
    QCOMPARE(result,
             QStringLiteral("Successfully imported the key and certificate \"From the window\"\n"));
    // The window lists the card again: the new certificate and its CA.
    const QStringList listed = guitest::listedCerts(*window);
    // An entry is the name and the kind joined by a bar, and the name is the one typed in the
    // dialog.
    QVERIFY2(listed.contains(QStringLiteral("From the window|User cert")),
             qPrintable(listed.join(',')));
    QVERIFY(listed.contains(QStringLiteral("Outside CA|CA cert")));

    const auto served = cardtool_test::rominiContainers(reader);
    // One more, not two: the CA certificate imported along with the key doesn't get a container.
    QCOMPARE(served.size(), before + 1);
    const cardtool_test::ServedContainer* c = nullptr;
    // The new container is found by its certificate's bytes, so the test doesn't depend on the
    // order in which the containers are served. The pointer refers into served, which has to stay
    // alive until the signature below.
    for (const auto& s : served)
        if (s.certificate == userDer) c = &s;
    QVERIFY(c);
    import_test::Bytes digest(SHA_DIGEST_LENGTH);
    // The 6 is the number of letters in "window" without the closing zero, and the digest has room
    // for the 20 bytes that SHA-1 writes.
    SHA1(reinterpret_cast<const unsigned char*>("window"), 6, digest.data());
    // The card signs and the certificate from the file verifies, which works only if the key on
    // the card belongs to that certificate.
    QVERIFY(cardtool_test::verifiesWithCertificate(userDer, digest,
                                                   cardtool_test::rominiSign(reader, *c, digest)));
}

void ImportDialogTest::adminModeHiddenWithout() {
    readers_->add(guitest::makeCard(vxtest::demoCard()));
    auto window = guitest::openMainWindow();
    QVERIFY(!window->adminMode());
    guitest::pressConnect(*window);
    // Shows that the connect succeeded, so the hidden buttons below are due to the missing mode
    // and not to a failed connect.
    QVERIFY(part<QPushButton>(window, "pinUnblockButton")->isEnabled());
    QCOMPARE(shownFurther(*window), QList<bool>(5, false));
}

void ImportDialogTest::adminModeByTheRule_data() {
    // An index into the models array of adminModeByTheRule(); the order there and the numbers here
    // have to be changed together.
    QTest::addColumn<int>("card");
    QTest::addColumn<QList<bool>>("shown");
    QTest::newRow("CardOS: all five") << 0 << QList<bool>(5, true);
    QTest::newRow("SetCOS: all five") << 1 << QList<bool>(5, true);
    // The mode alone isn't enough: with this card the five buttons stay hidden although it is
    // switched on.
    QTest::newRow("SO PIN only: none") << 2 << QList<bool>(5, false);
}

void ImportDialogTest::adminModeByTheRule() {
    QFETCH(int, card);
    QFETCH(QList<bool>, shown);
    const simcard::CardModel models[] = {vxtest::demoCard(), setcosCard(), vxtest::soPinOnlyCard()};
    readers_->add(guitest::makeCard(models[card]));
    auto window = guitest::openMainWindow();
    window->setAdminMode(true);
    guitest::pressConnect(*window);
    QCOMPARE(shownFurther(*window), shown);
    // A failed connect hides them again.
    readers_.reset();
    // The readers were just taken away, so this connect finds no card. The check after it matters
    // for the first two rows, where the buttons had been shown; cleanup() then resets a pointer
    // that is already empty, which does nothing.
    guitest::pressConnect(*window);
    QCOMPARE(shownFurther(*window), QList<bool>(5, false));
}

void ImportDialogTest::adminModeFromTheSetting() {
    // Has to come before the window is opened, since adminMode() is expected to be on right after
    // opening, without a call to setAdminMode().
    QSettings("TavroVaultix", "VaultixTool").setValue("AdminMode", true);
    readers_->add(guitest::makeCard(vxtest::demoCard()));
    auto window = guitest::openMainWindow();
    QVERIFY(window->adminMode());
    guitest::pressConnect(*window);
    QCOMPARE(shownFurther(*window), QList<bool>(5, true));
}

GUI_TEST_MAIN(ImportDialogTest)
#include "test_import_dialog.moc"
