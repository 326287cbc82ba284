// VaultixTool's windows on the demo card (three CA certificates, the signature and the
// encryption key issued by the third, PIN 1234): the start and the certificate list, the
// certificate details, and the PIN change with the card's answers shown. The tests run in order on
// the one card: the one a reader of the system's serves, or with VAULTIX_TEST_IMAGE set to a card
// image, that image in process (vaultix_scard.dll's virtual reader).
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

#include <cstdlib>
#include <memory>

#include "widget_part.h"
#include "cert_dialog.h"
#include "change_unblock_dialog.h"
#include "main_window.h"
#include "on_modal.h"
#include "simcard/image_reader.h"

namespace {

const char kImageReader[] = "Vaultix Image Reader";

// The card image to attach in process, or null for the served card.
const char* imageFile() {
    const char* image = std::getenv("VAULTIX_TEST_IMAGE");
    return image != nullptr && image[0] != '\0' ? image : nullptr;
}

// The PIN dialog's answer to the PINs typed.
QString changePin(ChangeUnblockDialog* d, const QString& oldPin, const QString& newPin) {
    for (QLineEdit* e :
         {part<QLineEdit>(d, "firstPinLineEdit"), part<QLineEdit>(d, "newPinLineEdit"),
          part<QLineEdit>(d, "confPinLineEdit")})
        e->clear();
    QTest::keyClicks(part<QLineEdit>(d, "firstPinLineEdit"), oldPin);
    QTest::keyClicks(part<QLineEdit>(d, "newPinLineEdit"), newPin);
    QTest::keyClicks(part<QLineEdit>(d, "confPinLineEdit"), newPin);
    QTest::mouseClick(part<QPushButton>(d, "changeUnblockButton"), Qt::LeftButton);
    return part<QLineEdit>(d, "outputLineEdit")->text();
}

}  // namespace

class WindowsCardTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void startAndList();
    void certificateDetails();
    void pinChangeShowsTheCardsAnswer();

  private:
    std::unique_ptr<MainWindow> window_;
};

void WindowsCardTest::initTestCase() {
    if (imageFile() != nullptr) simcard::attach_image_reader(kImageReader, imageFile());
}

void WindowsCardTest::startAndList() {
    window_ = std::make_unique<MainWindow>();
    window_->show();
    QVERIFY(QTest::qWaitFor([&] { return part<QPushButton>(window_, "connButton")->isEnabled(); },
                            10000));
    QCOMPARE(part<QComboBox>(window_, "readerComboBox")->currentText(),
             QString::fromLatin1(imageFile() != nullptr ? kImageReader : "Vaultix TCP Reader 0"));
    QTest::mouseClick(part<QPushButton>(window_, "connButton"), Qt::LeftButton);
    QStringList listed;
    for (int i = 0; i < part<QTreeWidget>(window_, "certListView")->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = part<QTreeWidget>(window_, "certListView")->topLevelItem(i);
        listed << item->text(0) + QLatin1Char('|') + item->text(1);
    }
    QCOMPARE(listed, (QStringList{"CA 1|CA cert", "CA 2|CA cert", "CA 3|CA cert",
                                  "Signature key|User cert", "Encryption key|User cert"}));
    QCOMPARE(part<QTextEdit>(window_, "outputTextEdit")->toPlainText(),
             QStringLiteral("5 certificates were found on the card\n"));
    QVERIFY(part<QPushButton>(window_, "pinChangeButton")->isEnabled());
}

void WindowsCardTest::certificateDetails() {
    QVERIFY(window_);
    QString text;
    drive::onModal(
        [&] { window_->showCert(part<QTreeWidget>(window_, "certListView")->topLevelItem(3)); },
        [&](QWidget* modal) {
            if (auto* d = qobject_cast<CertDialog*>(modal))
                text = part<QTextEdit>(d, "infoTextEdit")->toPlainText();
        });
    QVERIFY2(text.startsWith(QStringLiteral("Signature key\n")), qPrintable(text));
    for (const char* line : {"Subject: /O=Vaultix/CN=Signature key",
                             "/O=Vaultix/CN=Vaultix Test CA 3", "Valid from: ", "Valid until: "})
        QVERIFY2(text.contains(QLatin1String(line)), line);
}

void WindowsCardTest::pinChangeShowsTheCardsAnswer() {
    QVERIFY(window_);
    QStringList answers;
    drive::onModal([&] { window_->changePIN(); },
                   [&](QWidget* modal) {
                       auto* d = qobject_cast<ChangeUnblockDialog*>(modal);
                       if (!d) return;
                       answers << changePin(d, QStringLiteral("9999"), QStringLiteral("4711"))
                               << changePin(d, QStringLiteral("1234"), QStringLiteral("4711"));
                   });
    QCOMPARE(answers, (QStringList{"Wrong PIN (2 tries remaining)\n", "PIN change successful"}));
}

QTEST_MAIN(WindowsCardTest)
#include "test_windows_card.moc"
