// The main window on virtual cards: reader choice, the certificate list and its counts, the
// PIN buttons, Connect again, a card swapped or removed between operations, and the details.

#include <memory>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QProxyStyle>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

#include "widget_part.h"
#include "cert_dialog.h"
#include "change_unblock_dialog.h"
#include "gui_test_support.h"
#include "main_window.h"

using guitest::makeCard;

namespace {

QString output(const MainWindow& w) {
    return part<QTextEdit>(w, "outputTextEdit")->toPlainText();
}

// The window's listing functions, which return the code the buttons do not show.
class ProbeWindow : public MainWindow {
  public:
    using MainWindow::openCard;
    using MainWindow::readCard;
};

// Opens the PIN dialog from the window and closes it again: the window lists the card after.
void runChangePinDialog(MainWindow& w) {
    guitest::ModalDriver driver(QStringLiteral("ChangeUnblockDialog"));
    QTest::mouseClick(part<QPushButton>(w, "pinChangeButton"), Qt::LeftButton);
    QCOMPARE(driver.seen(), 1);
}

// A style in which a single click activates an item, as some platforms' styles do.
class SingleClickActivates : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ItemView_ActivateItemOnSingleClick) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void readerChoice_data();
    void readerChoice();
    void noReaders();
    void certificateList_data();
    void certificateList();
    void soPinOnlyCard();
    void connectTwiceListsOnce();
    void swapBetweenOperations();
    void swapReconnectsToTheSelectedReader();
    void removalBetweenOperations();
    void returnOpensDetailsAndListsAgain();
    void doubleClickOpensDetailsOnce();
    void singleClickOpensNothing();
    void undecodableCertificate();
    void unreadableCertificateKeepsTheError();
    void pinDialogFromTheWindow();
    void stalePinButtonsAfterASwap();
    void closeButtonClosesTheWindow();
    void acceleratorsFromTheKeyboard();
};

void MainWindowTest::readerChoice_data() {
    QTest::addColumn<QList<bool>>("cards");  // a card in reader i?
    QTest::addColumn<int>("current");
    QTest::newRow("one reader with a card") << QList<bool>{true} << 0;
    QTest::newRow("card in the second reader") << QList<bool>{false, true} << 1;
    QTest::newRow("card only in the first") << QList<bool>{true, false} << 0;
    QTest::newRow("cards in both") << QList<bool>{true, true} << 1;
    QTest::newRow("second and third hold cards") << QList<bool>{false, true, true} << 1;
    QTest::newRow("only the third holds one") << QList<bool>{false, false, true} << 2;
    QTest::newRow("no card anywhere") << QList<bool>{false, false} << 0;
}

void MainWindowTest::readerChoice() {
    QFETCH(QList<bool>, cards);
    QFETCH(int, current);
    guitest::Readers readers;
    QStringList names;
    for (bool card : cards)
        names << QString::fromStdString(
            readers.add(card ? makeCard(vxtest::oneCertCard()) : nullptr));
    auto w = guitest::openMainWindow();
    QStringList entries;
    for (int i = 0; i < part<QComboBox>(w, "readerComboBox")->count(); ++i)
        entries << part<QComboBox>(w, "readerComboBox")->itemText(i);
    QCOMPARE(entries, names);
    QCOMPARE(part<QComboBox>(w, "readerComboBox")->currentIndex(), current);
    QVERIFY(part<QPushButton>(w, "connButton")->isEnabled());
    QCOMPARE(w->focusWidget(), part<QPushButton>(w, "connButton"));
}

void MainWindowTest::noReaders() {
    auto w = guitest::openMainWindow();
    QCOMPARE(part<QComboBox>(w, "readerComboBox")->count(), 1);
    QCOMPARE(part<QComboBox>(w, "readerComboBox")->itemText(0), QStringLiteral("No readers found"));
    QVERIFY(!part<QPushButton>(w, "connButton")->isEnabled());
}

void MainWindowTest::certificateList_data() {
    QTest::addColumn<int>("card");  // 3, 1 or 0 certificates
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("text");
    QTest::newRow("CA first, plural") << 3 << QStringList{"CA cert", "User cert", "User cert"}
                                      << QStringLiteral("3 certificates were found on the card\n");
    QTest::newRow("one: singular noun, verb unchanged")
        << 1 << QStringList{"CA cert"} << QStringLiteral("1 certificate were found on the card\n");
    QTest::newRow("none") << 0 << QStringList{}
                          << QStringLiteral("No certificates found on the card\n");
}

void MainWindowTest::certificateList() {
    QFETCH(int, card);
    QFETCH(QStringList, types);
    QFETCH(QString, text);
    const simcard::CardModel& model = card == 3   ? vxtest::demoCard()
                                      : card == 1 ? vxtest::oneCertCard()
                                                  : vxtest::noCertCard();
    guitest::Readers readers;
    readers.add(makeCard(model));
    auto w = guitest::openMainWindow();
    guitest::pressConnect(*w);
    QStringList shownTypes;
    for (int i = 0; i < part<QTreeWidget>(w, "certListView")->topLevelItemCount(); ++i)
        shownTypes << part<QTreeWidget>(w, "certListView")->topLevelItem(i)->text(1);
    QCOMPARE(shownTypes, types);
    if (card == 3) {
        // The user certificates keep the directory's order behind the CA.
        QCOMPARE(part<QTreeWidget>(w, "certListView")->topLevelItem(1)->text(0),
                 QStringLiteral("Signature key"));
        QCOMPARE(part<QTreeWidget>(w, "certListView")->topLevelItem(2)->text(0),
                 QStringLiteral("Encryption key"));
    }
    QCOMPARE(output(*w), text);
    QVERIFY(part<QPushButton>(w, "pinChangeButton")->isEnabled());
    QVERIFY(part<QPushButton>(w, "pinUnblockButton")->isEnabled());  // a CardOS card
    for (QPushButton* b :
         {part<QPushButton>(w, "registerCertsButton"), part<QPushButton>(w, "checkButton"),
          part<QPushButton>(w, "importButton"), part<QPushButton>(w, "deleteButton"),
          part<QPushButton>(w, "updateCertButton")})
        QVERIFY2(b->isHidden(), qPrintable(b->objectName()));
    QCOMPARE(w->focusWidget(), part<QTreeWidget>(w, "certListView"));
}

void MainWindowTest::soPinOnlyCard() {
    guitest::Readers readers;
    const std::string reader = readers.add(makeCard(vxtest::demoCard()));
    auto w = guitest::openMainWindow<ProbeWindow>();
    guitest::pressConnect(*w);
    QVERIFY(part<QPushButton>(w, "pinChangeButton")->isEnabled());
    // Another card in the reader, then Connect: the failed listing (-1407) disables both.
    platform::insert_virtual_card(reader, makeCard(vxtest::soPinOnlyCard()));
    guitest::pressConnect(*w);
    QCOMPARE(output(*w), QStringLiteral("1 certificate were found on the card\n\n"
                                        "No User PIN found on the card\n"));
    QCOMPARE(guitest::listedCerts(*w).size(), 1);
    QVERIFY(!part<QPushButton>(w, "pinChangeButton")->isEnabled());
    QVERIFY(!part<QPushButton>(w, "pinUnblockButton")->isEnabled());
    QVERIFY(part<QPushButton>(w, "checkButton")->isHidden());
    QCOMPARE(w->openCard(), -1407);
    QCOMPARE(w->readCard(), -1407);
}

void MainWindowTest::connectTwiceListsOnce() {
    guitest::Readers readers;
    auto card = makeCard(vxtest::demoCard());
    readers.add(card);
    auto w = guitest::openMainWindow();
    const size_t before = card->counts().commands;
    guitest::pressConnect(*w);
    const size_t first = card->counts().commands - before;
    const QStringList listed = guitest::listedCerts(*w);
    guitest::pressConnect(*w);
    const size_t second = card->counts().commands - before - first;
    QCOMPARE(guitest::listedCerts(*w), listed);
    QCOMPARE(listed.size(), 3);
    QCOMPARE(output(*w), QStringLiteral("3 certificates were found on the card\n"));
    // The second press connects and binds once, like the first: our own connect is not
    // taken for a card change.
    QVERIFY(first > 0);
    QCOMPARE(second, first);
    // Under the wait cursor, and the arrow back afterwards.
    QCOMPARE(card->withoutWaitCursor(), 0);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void MainWindowTest::swapBetweenOperations() {
    guitest::Readers readers;
    const std::string reader = readers.add(makeCard(vxtest::demoCard()));
    auto w = guitest::openMainWindow();
    guitest::pressConnect(*w);
    QCOMPARE(guitest::listedCerts(*w).size(), 3);

    auto other = makeCard(vxtest::oneCertCard());
    platform::insert_virtual_card(reader, other);
    runChangePinDialog(*w);
    const size_t reconnect = other->counts().commands;
    QCOMPARE(guitest::listedCerts(*w).size(), 1);
    QCOMPARE(output(*w), QStringLiteral("1 certificate were found on the card\n"));

    // Exactly one reconnect: as many APDUs as one Connect on the same card.
    const size_t before = other->counts().commands;
    guitest::pressConnect(*w);
    QCOMPARE(reconnect, other->counts().commands - before);

    // No change since: the next listing does not connect again.
    const size_t quiet = other->counts().commands;
    runChangePinDialog(*w);
    QVERIFY(other->counts().commands - quiet < reconnect);
    QCOMPARE(guitest::listedCerts(*w).size(), 1);
}

// The card in the connected reader changes while another reader is selected: the reconnect
// goes, as Connect does, to the selected reader.
void MainWindowTest::swapReconnectsToTheSelectedReader() {
    guitest::Readers readers;
    const std::string first = readers.add(makeCard(vxtest::demoCard()));
    auto second = makeCard(vxtest::oneCertCard());
    readers.add(second);
    auto w = guitest::openMainWindow();
    part<QComboBox>(w, "readerComboBox")->setCurrentIndex(0);
    guitest::pressConnect(*w);
    QCOMPARE(guitest::listedCerts(*w).size(), 3);

    part<QComboBox>(w, "readerComboBox")->setCurrentIndex(1);
    platform::insert_virtual_card(first, makeCard(vxtest::demoCard()));
    const size_t before = second->counts().commands;
    runChangePinDialog(*w);
    QCOMPARE(guitest::listedCerts(*w).size(), 1);
    QCOMPARE(output(*w), QStringLiteral("1 certificate were found on the card\n"));
    QVERIFY(second->counts().commands > before);
}

void MainWindowTest::removalBetweenOperations() {
    guitest::Readers readers;
    const std::string reader = readers.add(makeCard(vxtest::demoCard()));
    auto w = guitest::openMainWindow<ProbeWindow>();
    guitest::pressConnect(*w);
    platform::remove_virtual_card(reader);
    runChangePinDialog(*w);
    QCOMPARE(output(*w), QStringLiteral("Card has been removed"));
    QCOMPARE(part<QTreeWidget>(w, "certListView")->topLevelItemCount(), 0);
    QCOMPARE(w->readCard(), -1105);
    // Once more: the same, no stale binding used.
    runChangePinDialog(*w);
    QCOMPARE(output(*w), QStringLiteral("Card has been removed"));
    // The card back in, Connect: listed again.
    platform::insert_virtual_card(reader, makeCard(vxtest::demoCard()));
    guitest::pressConnect(*w);
    QCOMPARE(guitest::listedCerts(*w).size(), 3);
}

void MainWindowTest::returnOpensDetailsAndListsAgain() {
    guitest::Readers readers;
    auto card = makeCard(vxtest::demoCard());
    readers.add(card);
    auto w = guitest::openMainWindow();
    guitest::pressConnect(*w);
    part<QTreeWidget>(w, "certListView")
        ->setCurrentItem(part<QTreeWidget>(w, "certListView")->topLevelItem(1));
    part<QTextEdit>(w, "outputTextEdit")->setPlainText(QStringLiteral("before"));

    QString shown;
    guitest::ModalDriver driver(QStringLiteral("CertDialog"));
    driver.then([&](QWidget* d) {
        auto* dialog = qobject_cast<CertDialog*>(d);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Certificate info"));
        shown = part<QTextEdit>(dialog, "infoTextEdit")->toPlainText();
        dialog->close();
    });
    QTest::keyClick(part<QTreeWidget>(w, "certListView"), Qt::Key_Return);
    QCOMPARE(driver.seen(), 1);
    QVERIFY2(shown.startsWith(QStringLiteral("Signature key\n")), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("Subject: /O=Vaultix/CN=Signature key\n")));
    QVERIFY(shown.contains(QStringLiteral("Valid until: ")));
    // Closing the details cleared the output and listed the card again.
    QCOMPARE(output(*w), QStringLiteral("3 certificates were found on the card\n"));
    QCOMPARE(guitest::listedCerts(*w).size(), 3);
    QCOMPARE(card->withoutWaitCursor(), 0);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void MainWindowTest::doubleClickOpensDetailsOnce() {
    guitest::Readers readers;
    readers.add(makeCard(vxtest::demoCard()));
    auto w = guitest::openMainWindow();
    guitest::pressConnect(*w);
    QTreeWidgetItem* item = part<QTreeWidget>(w, "certListView")->topLevelItem(0);
    const QPoint at = part<QTreeWidget>(w, "certListView")->visualItemRect(item).center();
    guitest::ModalDriver driver(QStringLiteral("CertDialog"));
    QSignalSpy doubleClicks(part<QTreeWidget>(w, "certListView"), &QTreeWidget::itemDoubleClicked);
    // QTest's double click is the second click only: the first comes before it.
    QTest::mouseClick(part<QTreeWidget>(w, "certListView")->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(part<QTreeWidget>(w, "certListView")->viewport(), Qt::LeftButton, {}, at);
    QTest::qWait(100);
    QCOMPARE(doubleClicks.count(), 1);
    // The activation that follows a double click opens nothing more.
    QCOMPARE(driver.seen(), 1);
    QCOMPARE(guitest::listedCerts(*w).size(), 3);
}

// Details open on Return, Enter or a double click only: a style that activates an item on a
// single click opens nothing with that click.
void MainWindowTest::singleClickOpensNothing() {
    SingleClickActivates style;
    guitest::Readers readers;
    readers.add(makeCard(vxtest::demoCard()));
    auto w = guitest::openMainWindow();
    part<QTreeWidget>(w, "certListView")->setStyle(&style);
    guitest::pressConnect(*w);
    QTreeWidgetItem* item = part<QTreeWidget>(w, "certListView")->topLevelItem(1);
    const QPoint at = part<QTreeWidget>(w, "certListView")->visualItemRect(item).center();
    guitest::ModalDriver driver(QStringLiteral("CertDialog"));
    QSignalSpy activations(part<QTreeWidget>(w, "certListView"), &QTreeWidget::itemActivated);
    QTest::mouseClick(part<QTreeWidget>(w, "certListView")->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(activations.count(), 1);  // the style did activate the item
    QCOMPARE(driver.seen(), 0);
    QCOMPARE(part<QTreeWidget>(w, "certListView")->currentItem(), item);
    QTest::keyClick(part<QTreeWidget>(w, "certListView"), Qt::Key_Enter);
    QCOMPARE(driver.seen(), 1);
    part<QTreeWidget>(w, "certListView")->setStyle(nullptr);
}

void MainWindowTest::undecodableCertificate() {
    simcard::CardModel model = vxtest::demoCard();
    // The first user certificate's file holds a DER element that is no certificate.
    QVERIFY(model.put_file({0x5015, 0x5501}, {0x30, 0x03, 0x02, 0x01, 0x00}));
    guitest::Readers readers;
    readers.add(makeCard(model));
    auto w = guitest::openMainWindow();
    guitest::pressConnect(*w);
    QString shown;
    guitest::ModalDriver driver(QStringLiteral("CertDialog"));
    driver.then([&](QWidget* d) {
        shown = part<QTextEdit>(qobject_cast<CertDialog*>(d), "infoTextEdit")->toPlainText();
        d->close();
    });
    w->showCert(part<QTreeWidget>(w, "certListView")->topLevelItem(1));
    QCOMPARE(shown, QStringLiteral("Error parsing cert: \n-19002"));
}

void MainWindowTest::unreadableCertificateKeepsTheError() {
    simcard::CardModel model = vxtest::demoCard();
    QVERIFY(model.put_file({0x5015, 0x5501}, simcard::Bytes(64, 0xFF)));
    guitest::Readers readers;
    readers.add(makeCard(model));
    auto w = guitest::openMainWindow();
    guitest::pressConnect(*w);
    guitest::ModalDriver driver(QStringLiteral("CertDialog"));
    w->showCert(part<QTreeWidget>(w, "certListView")->topLevelItem(1));
    QCOMPARE(driver.seen(), 0);
    // The failure stays on screen, the listing after it.
    const QString text = output(*w);
    QVERIFY2(text.startsWith(QStringLiteral("Error reading the certificate: ")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("\n3 certificates were found on the card\n")),
             qPrintable(text));
    QCOMPARE(guitest::listedCerts(*w).size(), 3);
}

void MainWindowTest::pinDialogFromTheWindow() {
    guitest::Readers readers;
    readers.add(makeCard(vxtest::demoCard()));
    auto w = guitest::openMainWindow();
    guitest::pressConnect(*w);
    QString message;
    auto driver = std::make_unique<guitest::ModalDriver>(QStringLiteral("ChangeUnblockDialog"));
    driver->then([&](QWidget* d) {
        auto* dialog = qobject_cast<ChangeUnblockDialog*>(d);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Change User PIN"));
        QCOMPARE(dialog->parentWidget(), w.get());
        QTest::keyClicks(part<QLineEdit>(dialog, "firstPinLineEdit"), QStringLiteral("9999"));
        QTest::keyClicks(part<QLineEdit>(dialog, "newPinLineEdit"), QStringLiteral("5678"));
        QTest::keyClicks(part<QLineEdit>(dialog, "confPinLineEdit"), QStringLiteral("5678"));
        QTest::mouseClick(part<QPushButton>(dialog, "changeUnblockButton"), Qt::LeftButton);
        message = part<QLineEdit>(dialog, "outputLineEdit")->text();
        dialog->close();
    });
    part<QTextEdit>(w, "outputTextEdit")->setPlainText(QStringLiteral("before"));
    QTest::mouseClick(part<QPushButton>(w, "pinChangeButton"), Qt::LeftButton);
    QCOMPARE(message, QStringLiteral("Wrong PIN (2 tries remaining)\n"));
    // Also after a failed change the card is listed again on a cleared output.
    QCOMPARE(output(*w), QStringLiteral("3 certificates were found on the card\n"));
    driver.reset();

    guitest::ModalDriver unblock(QStringLiteral("ChangeUnblockDialog"));
    unblock.then([&](QWidget* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Unblock User PIN"));
        QCOMPARE(d->parentWidget(), nullptr);
        d->close();
    });
    QTest::mouseClick(part<QPushButton>(w, "pinUnblockButton"), Qt::LeftButton);
    QCOMPARE(unblock.seen(), 1);
}

// A reconnect to a card without a user PIN leaves the PIN buttons as they were; using them
// then must neither crash nor touch a released PIN object. Change mode looks the user PIN up
// on the card's binding and, finding none, ends with -1407 and no message; unblock mode has
// no PIN object from the window and reports -1407. Neither sends the card a command.
void MainWindowTest::stalePinButtonsAfterASwap() {
    guitest::Readers readers;
    const std::string reader = readers.add(makeCard(vxtest::demoCard()));
    auto w = guitest::openMainWindow();
    guitest::pressConnect(*w);
    auto soOnly = makeCard(vxtest::soPinOnlyCard());
    platform::insert_virtual_card(reader, soOnly);
    runChangePinDialog(*w);
    QVERIFY(output(*w).endsWith(QStringLiteral("No User PIN found on the card\n")));
    QVERIFY(part<QPushButton>(w, "pinUnblockButton")->isEnabled());

    const std::pair<QPushButton*, QString> cases[] = {
        {part<QPushButton>(w, "pinChangeButton"), QString()},
        {part<QPushButton>(w, "pinUnblockButton"), QStringLiteral("Error changing PIN: -1407\n")},
    };
    for (const auto& [button, expected] : cases) {
        QString message;
        QString first;
        int commands = -1;
        guitest::ModalDriver driver(QStringLiteral("ChangeUnblockDialog"));
        driver.then([&](QWidget* d) {
            auto* dialog = qobject_cast<ChangeUnblockDialog*>(d);
            QTest::keyClicks(part<QLineEdit>(dialog, "firstPinLineEdit"),
                             QStringLiteral("12345678"));
            QTest::keyClicks(part<QLineEdit>(dialog, "newPinLineEdit"), QStringLiteral("5678"));
            QTest::keyClicks(part<QLineEdit>(dialog, "confPinLineEdit"), QStringLiteral("5678"));
            const size_t before = soOnly->counts().commands;
            QTest::mouseClick(part<QPushButton>(dialog, "changeUnblockButton"), Qt::LeftButton);
            commands = soOnly->counts().commands - before;
            message = part<QLineEdit>(dialog, "outputLineEdit")->text();
            first = part<QLineEdit>(dialog, "firstPinLineEdit")->text();
            dialog->close();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(driver.seen(), 1);
        QCOMPARE(message, expected);
        QCOMPARE(commands, 0);
        // The lookup that found no PIN clears nothing; the failed unblock clears the code.
        QCOMPARE(first, button == part<QPushButton>(w, "pinChangeButton")
                            ? QStringLiteral("12345678")
                            : QString());
    }
}

void MainWindowTest::closeButtonClosesTheWindow() {
    auto w = guitest::openMainWindow();
    QVERIFY(w->isVisible());
    QTest::mouseClick(part<QPushButton>(w, "closeButton"), Qt::LeftButton);
    QVERIFY(!w->isVisible());
}

// The accelerators through the keyboard: Alt+C connects, Alt+A and Alt+U open the PIN dialog
// in its two modes, Alt+O closes the window.
void MainWindowTest::acceleratorsFromTheKeyboard() {
    guitest::Readers readers;
    readers.add(makeCard(vxtest::demoCard()));
    auto w = guitest::openMainWindow();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_C, Qt::AltModifier);
    // A shortcut presses its button with a short animation, then clicks.
    QTRY_COMPARE(guitest::listedCerts(*w).size(), 3);
    for (auto [key, caption] :
         {std::pair{Qt::Key_A, "Change User PIN"}, std::pair{Qt::Key_U, "Unblock User PIN"}}) {
        QString seen;
        guitest::ModalDriver driver(QStringLiteral("ChangeUnblockDialog"));
        driver.then([&](QWidget* d) {
            seen = d->windowTitle();
            d->close();
        });
        QApplication::setActiveWindow(w.get());
        QTest::keyClick(w.get(), key, Qt::AltModifier);
        QTRY_COMPARE(seen, QLatin1String(caption));
    }
    QApplication::setActiveWindow(w.get());
    QTest::keyClick(w.get(), Qt::Key_O, Qt::AltModifier);
    QTRY_VERIFY(!w->isVisible());
}

GUI_TEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
