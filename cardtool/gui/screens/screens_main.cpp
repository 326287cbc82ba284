// Renders VaultixTool's windows on the demo card into PNG files: the main window with the
// card listed (also in the administrator mode), the certificate details, the PIN dialog in change
// and unblock mode (empty, and with a message), the import dialog (empty, a certificate loaded,
// its answer), the check and fix (before, at a problem, finished: the card has an unused key
// file 5103 for it), the key deletion and the certificate update. Runs on any Qt platform;
// scripts/screenshots.sh uses offscreen. The card is in process (screens_card.h), on Linux and
// on Windows alike.
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <cstdio>
#include <functional>
#include <memory>

#include "widget_part.h"
#include "change_unblock_dialog.h"
#include "check_fix_dialog.h"
#include "import_dialog.h"
#include "delete_dialog.h"
#include "main_window.h"
#include "update_cert_dialog.h"
#include "on_modal.h"
#include "screens_card.h"

namespace {

QString outDir;
int failures = 0;

void save(QWidget* w, const char* name) {
    const QString path = outDir + QLatin1Char('/') + QLatin1String(name);
    if (w->grab().save(path, "PNG")) {
        std::printf("%s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "vaultixtool_screens: cannot write %s\n", qPrintable(path));
        ++failures;
    }
}

// The PIN dialog empty, then with the message for the first field typed.
void pinDialog(QPushButton* button, const QString& first, const char* empty, const char* message) {
    drive::onModal(
        [&] { button->click(); },
        [&](QWidget* modal) {
            save(modal, empty);
            auto* d = qobject_cast<ChangeUnblockDialog*>(modal);
            if (d) {
                QTest::keyClicks(part<QLineEdit>(d, "firstPinLineEdit"), first);
                QTest::keyClicks(part<QLineEdit>(d, "newPinLineEdit"), QStringLiteral("5678"));
                QTest::keyClicks(part<QLineEdit>(d, "confPinLineEdit"), QStringLiteral("5678"));
                part<QPushButton>(d, "changeUnblockButton")->click();
                QTest::qWait(20);
                save(d, message);
            }
        });
}

// The check with the PIN: before, at the unused file, and after it was removed.
void checkDialog(MainWindow& window) {
    drive::onModal([&] { window.checkCard(); },
                   [](QWidget* modal) {
                       save(modal, "check_fix.png");
                       auto* d = qobject_cast<CheckFixDialog*>(modal);
                       if (d) {
                           QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"),
                                            QStringLiteral("1234"));
                           part<QPushButton>(d, "checkButton")->click();
                           QTest::qWait(50);
                           save(d, "check_fix_problem.png");
                           d->fixButton->click();
                           QTest::qWait(100);  // the check goes on 1 ms after the removal
                           save(d, "check_fix_finished.png");
                       }
                   });
}

// The deletion dialog as it opens, then with a key chosen and the message of a PIN too long
// (nothing is written).
void deleteDialog(MainWindow& window) {
    drive::onModal([&] { window.deleteKey(); },
                   [](QWidget* modal) {
                       save(modal, "delete_key.png");
                       if (auto* d = qobject_cast<DeleteDialog*>(modal)) {
                           part<QComboBox>(d, "keyComboBox")->setCurrentIndex(1);
                           QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"),
                                            QStringLiteral("123456789"));
                           part<QPushButton>(d, "deleteButton")->click();
                           QTest::qWait(20);
                           save(d, "delete_key_message.png");
                       }
                   });
}

// The import dialog empty, then with the card's first certificate file loaded (the PIN stage),
// then the answer to its import: that certificate's key has its certificate already.
void importDialog(MainWindow& window, const QString& certFile) {
    drive::onModal([&] { window.importKey(); },
                   [&](QWidget* modal) {
                       save(modal, "import.png");
                       auto* d = qobject_cast<ImportDialog*>(modal);
                       if (d) {
                           d->setCertFile(certFile.toUtf8().constData());
                           d->loadButton->click();
                           QTest::qWait(20);
                           save(d, "import_loaded.png");
                           QTest::keyClicks(part<QLineEdit>(d, "pinLineEdit"),
                                            QStringLiteral("1234"));
                           part<QPushButton>(d, "importButton")->click();
                           QTest::qWait(20);
                           save(d, "import_message.png");
                       }
                   });
}

// The update dialog as it opens, then with the card's first user certificate loaded from a
// file (it matches itself), in the PIN stage.
void updateDialog(MainWindow& window, const QString& certFile) {
    drive::onModal([&] { window.updateCert(); },
                   [&](QWidget* modal) {
                       save(modal, "update_cert.png");
                       if (auto* d = qobject_cast<UpdateCertDialog*>(modal)) {
                           d->fileLineEdit->setText(certFile);
                           d->loadButton->click();
                           QTest::qWait(20);
                           save(d, "update_cert_loaded.png");
                       }
                   });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: vaultixtool_screens OUT_DIR %s\n", screens::kCardUsage);
        return 2;
    }
    outDir = args[1];
    QDir().mkpath(outDir);
    const QTemporaryDir work;
    const QString certFile = work.filePath(QStringLiteral("signature.cer"));
    switch (screens::prepareCard(args.mid(2), certFile)) {
        case screens::Prepared::kUsage:
            std::fprintf(stderr, "usage: vaultixtool_screens OUT_DIR %s\n", screens::kCardUsage);
            return 2;
        case screens::Prepared::kFailed:
            return 1;
        case screens::Prepared::kReady:
            break;
    }

    MainWindow window;
    window.show();
    QTest::qWait(50);
    part<QPushButton>(window, "connButton")->click();
    QTest::qWait(50);
    save(&window, "main_window.png");
    // The administrator mode shows the management buttons.
    window.setAdminMode(true);
    part<QPushButton>(window, "connButton")->click();
    QTest::qWait(50);
    save(&window, "main_window_admin.png");

    part<QTreeWidget>(window, "certListView")
        ->setCurrentItem(part<QTreeWidget>(window, "certListView")->topLevelItem(1));
    drive::onModal(
        [&] { window.showCert(part<QTreeWidget>(window, "certListView")->currentItem()); },
        [](QWidget* modal) { save(modal, "cert_details.png"); });
    // A wrong PIN, then an unblocking code for a PIN that is not blocked.
    pinDialog(part<QPushButton>(window, "pinChangeButton"), QStringLiteral("9999"),
              "pin_change.png", "pin_change_message.png");
    pinDialog(part<QPushButton>(window, "pinUnblockButton"), QStringLiteral("12345678"),
              "pin_unblock.png", "pin_unblock_message.png");
    checkDialog(window);
    importDialog(window, certFile);
    deleteDialog(window);
    updateDialog(window, certFile);
    screens::releaseCard();
    return failures == 0 ? 0 : 1;
}
