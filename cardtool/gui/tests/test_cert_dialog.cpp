// The certificate details: the text shown, and saving the certificate with the extension
// rules, the stored start path and the failures.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include "widget_part.h"
#include "cardtool/cert_summary.h"
#include "cardtool/settings.h"
#include "cert_dialog.h"
#include "gui_test_support.h"
#include "qt_settings.h"
#include "window_layout.h"

namespace {

// The DER bytes of the card's first user certificate (its file holds exactly them).
QByteArray userCertificate() {
    // The path starts below the root directory, so {0x5015, 0x5501} is file 5501 in directory
    // 5015.
    const simcard::FileNode* f = vxtest::demoCard().find({0x5015, 0x5501});
    // A path that isn't on the card gives an empty array, which showsTheSummary() rejects with its
    // first check.
    return f ? QByteArray(reinterpret_cast<const char*>(f->data.data()),
                          static_cast<qsizetype>(f->data.size()))
             : QByteArray();
}

// A file that can't be opened gives "<missing>" rather than an empty array, so a comparison tells
// a file that was never written from one written with no bytes.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// mkpath() also succeeds when the folder is already there, so a test may call this more than once,
// as startPathIsTheLastSavedPath() does.
QString saveDir() {
    const QString dir = guitest::tempDir() + QStringLiteral("/saved");
    QDir().mkpath(dir);
    return dir;
}

}  // namespace

// Each test builds its own dialog, hands it the certificate bytes and, where it saves, installs
// chooser_ through a ScopedFileChooser, so that the paths queued in answers stand in for the
// user's choice. Qt Test calls init() before each test and each data row, which keeps the answers,
// the recorded requests and the stored LastCert of one from reaching the next.
class CertDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void showsTheSummary();
    void labelIsNotMarkup();
    void everyLineFitsTheBox_data();
    void everyLineFitsTheBox();
    void savesByteIdenticalWithTheExtensionRules_data();
    void savesByteIdenticalWithTheExtensionRules();
    void startPathIsTheLastSavedPath();
    void storedInTheProgramsSettings();
    void cancelWritesNothing();
    void unwritableFile();
    void undecodableCertificateStillSaves();

  private:
    // Read once, when the test object is constructed, and shared by the tests. It isn't const
    // because setCert() takes a pointer to non-const bytes.
    QByteArray der_ = userCertificate();
    // Answers are used up in order, one for each time the dialog asks for a path, and each
    // question is kept in requests with its start path, caption and filter.
    guitest::AnsweringChooser chooser_;
};

// The cleared settings matter as much as the cleared chooser: cancelWritesNothing() expects no
// LastCert at all, and startPathIsTheLastSavedPath() expects the first question to start at the
// default path.
void CertDialogTest::init() {
    chooser_.answers.clear();
    chooser_.requests.clear();
    // The temporary object writes its changes out when it is destroyed at the end of this
    // statement, before the dialog under test opens the store.
    QSettings(QStringLiteral("TavroVaultix"), QStringLiteral("VaultixTool")).clear();
}

void CertDialogTest::showsTheSummary() {
    QVERIFY(!der_.isEmpty());
    CertDialog d;
    d.setCert("Signature key", reinterpret_cast<unsigned char*>(der_.data()),
              static_cast<int>(der_.size()));
    // The HTML is needed beside the plain text because toPlainText() drops the formatting, and
    // with it the bold label.
    const QString html = part<QTextEdit>(d, "infoTextEdit")->toHtml();
    const QString text = part<QTextEdit>(d, "infoTextEdit")->toPlainText();
    QVERIFY2(text.startsWith(QStringLiteral("Signature key\n")), qPrintable(text));
    // Only the captions of the two dates are looked for here; everyLineFitsTheBox() compares the
    // dates themselves. On a failure the message is the line that was missing.
    for (const char* line :
         {"Subject: /O=Vaultix/CN=Signature key", "Issuer: /O=Vaultix/CN=Vaultix Test Root CA",
          "Valid from: ", "Valid until: "})
        QVERIFY2(text.contains(QLatin1String(line)), line);
    QVERIFY(html.contains(QStringLiteral("font-weight")));  // the label in bold
}

void CertDialogTest::everyLineFitsTheBox_data() {
    QTest::addColumn<bool>("saved");
    QTest::newRow("summary") << false;
    QTest::newRow("after a save") << true;
}

// The label and the four lines, "Valid until" included, one under the other in the 170-pixel
// box without scrolling; after a save its message as well.
void CertDialogTest::everyLineFitsTheBox() {
    QFETCH(bool, saved);
    cardtool::CertSummary summary;
    // The expected dates come from the same bytes through certSummary(), which returns 0 on
    // success, so the test holds whatever validity the certificate has.
    QCOMPARE(cardtool::certSummary(reinterpret_cast<const unsigned char*>(der_.constData()),
                                   static_cast<size_t>(der_.size()), &summary),
             0);
    CertDialog d;
    d.setCert("Signature key", reinterpret_cast<unsigned char*>(der_.data()),
              static_cast<int>(der_.size()));
    QStringList lines{QStringLiteral("Signature key"),
                      QStringLiteral("Subject: /O=Vaultix/CN=Signature key"),
                      QStringLiteral("Issuer: /O=Vaultix/CN=Vaultix Test Root CA"),
                      QStringLiteral("Valid from: ") + QLatin1String(summary.validFrom),
                      QStringLiteral("Valid until: ") + QLatin1String(summary.validUntil)};
    if (saved) {
        // The name already ends in .cer, so the dialog writes it unchanged.
        chooser_.answers << saveDir() + QStringLiteral("/fits.cer");
        ScopedFileChooser useChooser(chooser_);
        d.saveCert();
        // The empty string is the blank line in front of the message: "...\n\nCertificate saved"
        // splits into the five lines, an empty one and the message, seven in all.
        lines << QString() << QStringLiteral("Certificate saved");
    }
    d.show();
    // The scroll range and the viewport height are read only after the window is exposed, because
    // the layout settles them when the dialog is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    guitest::checkPlaces(&d, layout::kCertDialog);
    QCOMPARE(part<QTextEdit>(d, "infoTextEdit")->toPlainText().split(QLatin1Char('\n')), lines);
    // A maximum of 0 means that there is nothing to scroll to. The check after it compares the
    // heights directly, and prints the document's height if it is too tall.
    QCOMPARE(part<QTextEdit>(d, "infoTextEdit")->verticalScrollBar()->maximum(), 0);
    QVERIFY2(part<QTextEdit>(d, "infoTextEdit")->document()->size().height() <=
                 part<QTextEdit>(d, "infoTextEdit")->viewport()->height(),
             qPrintable(
                 QString::number(part<QTextEdit>(d, "infoTextEdit")->document()->size().height())));
}

// If the label went into the rich text unescaped, <i> would be taken as italics and the plain text
// would start with "key & co" instead.
void CertDialogTest::labelIsNotMarkup() {
    CertDialog d;
    d.setCert("<i>key</i> & co", reinterpret_cast<unsigned char*>(der_.data()),
              static_cast<int>(der_.size()));
    QVERIFY(part<QTextEdit>(d, "infoTextEdit")
                ->toPlainText()
                .startsWith(QStringLiteral("<i>key</i> & co\n")));
}

// A name ending in .cer, .der or .ber, in upper or lower case, is kept as typed; other names get
// .cer appended. Nothing is replaced, so e.pem becomes e.pem.cer.
void CertDialogTest::savesByteIdenticalWithTheExtensionRules_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "plain"
                                  << "plain.cer";
    QTest::newRow(".cer") << "a.cer"
                          << "a.cer";
    QTest::newRow(".DER in capitals") << "b.DER"
                                      << "b.DER";
    QTest::newRow(".ber") << "c.ber"
                          << "c.ber";
    QTest::newRow(".Cer mixed case") << "d.Cer"
                                     << "d.Cer";
    QTest::newRow(".pem gets .cer behind it") << "e.pem"
                                              << "e.pem.cer";
    // The dot counts: a name that merely ends in the letters "cer" has no extension yet.
    QTest::newRow("cer without dot") << "fcer"
                                     << "fcer.cer";
}

void CertDialogTest::savesByteIdenticalWithTheExtensionRules() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    const QString dir = saveDir();
    chooser_.answers << dir + QLatin1Char('/') + chosen;
    ScopedFileChooser useChooser(chooser_);
    CertDialog d;
    d.setCert("Signature key", reinterpret_cast<unsigned char*>(der_.data()),
              static_cast<int>(der_.size()));
    // The save goes through the button rather than a direct saveCert(), so the connection between
    // them is tested too.
    QTest::mouseClick(part<QPushButton>(d, "saveButton"), Qt::LeftButton);

    const QString path = dir + QLatin1Char('/') + written;
    QCOMPARE(fileBytes(path), der_);
    QVERIFY(part<QTextEdit>(d, "infoTextEdit")
                ->toPlainText()
                .endsWith(QStringLiteral("\n\nCertificate saved")));
    // Checked before front() is used, which needs at least one element; it also shows that one
    // click asks only once.
    QCOMPARE(chooser_.requests.size(), size_t(1));
    const SaveFileRequest& r = chooser_.requests.front();
    QCOMPARE(r.parent, &d);
    QCOMPARE(r.caption, QStringLiteral("Save certificate"));
    QCOMPARE(r.filter, QStringLiteral("Certificate files (*.cer)"));
    QCOMPARE(r.objectName, QStringLiteral("save file dialog"));
    std::string stored;
    // value() returns false when the key isn't stored. What is remembered is the path written, not
    // the one chosen: for "plain" it ends in /plain.cer.
    QVERIFY(settingsStore().value("LastCert", &stored));
    QCOMPARE(QString::fromStdString(stored), path);
    // Reached only when the checks above passed, since a failed QCOMPARE or QVERIFY returns from
    // the test at once.
    QFile::remove(path);
}

void CertDialogTest::startPathIsTheLastSavedPath() {
    const QString first = saveDir() + QStringLiteral("/first.der");
    const QString second = saveDir() + QStringLiteral("/second");
    // One answer for each of the three clicks below. The empty last one is a cancel, because the
    // third dialog only has to show where its chooser starts.
    chooser_.answers << first << second << QString();
    ScopedFileChooser useChooser(chooser_);
    CertDialog d;
    d.setCert("k", reinterpret_cast<unsigned char*>(der_.data()), static_cast<int>(der_.size()));
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(part<QPushButton>(d, "saveButton"), Qt::LeftButton);
    // The second save replaced the first one's message.
    QCOMPARE(part<QTextEdit>(d, "infoTextEdit")
                 ->toPlainText()
                 .count(QStringLiteral("Certificate saved")),
             1);
    {
        // A dialog of a later run (the store is opened afresh on every call).
        CertDialog later;
        later.setCert("k", reinterpret_cast<unsigned char*>(der_.data()),
                      static_cast<int>(der_.size()));
        // Nothing is saved by this click, but the question is still recorded as the third request.
        QTest::mouseClick(part<QPushButton>(later, "saveButton"), Qt::LeftButton);
    }
    QCOMPARE(chooser_.requests.size(), size_t(3));
    // Nothing is stored yet, so the first question starts at the program's default path.
    QCOMPARE(chooser_.requests[0].startPath,
             QString::fromStdString(cardtool::defaultSettingPath()));
    // The name with .der is remembered unchanged, while "second" comes back in the third request
    // as second.cer, the file really written.
    QCOMPARE(chooser_.requests[1].startPath, first);
    QCOMPARE(chooser_.requests[2].startPath, second + QStringLiteral(".cer"));
}

void CertDialogTest::storedInTheProgramsSettings() {
    const QString path = saveDir() + QStringLiteral("/stored.cer");
    chooser_.answers << path;
    ScopedFileChooser useChooser(chooser_);
    CertDialog d;
    d.setCert("k", reinterpret_cast<unsigned char*>(der_.data()), static_cast<int>(der_.size()));
    QTest::mouseClick(part<QPushButton>(d, "saveButton"), Qt::LeftButton);
    // Organisation "TavroVaultix", application "VaultixTool", user scope.
    QSettings direct(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TavroVaultix"),
                     QStringLiteral("VaultixTool"));
    // Read past settingsStore(), so a change of organisation, application or key name fails here
    // even if the dialog itself still finds its own value.
    QCOMPARE(direct.value(QStringLiteral("LastCert")).toString(), path);
    // The settings file lies in the test's own directory, so the clear() in init() doesn't touch
    // the settings of whoever runs the tests.
    QVERIFY(direct.fileName().startsWith(guitest::tempDir()));
}

void CertDialogTest::cancelWritesNothing() {
    chooser_.answers << QString();
    ScopedFileChooser useChooser(chooser_);
    CertDialog d;
    d.setCert("k", reinterpret_cast<unsigned char*>(der_.data()), static_cast<int>(der_.size()));
    const QString before = part<QTextEdit>(d, "infoTextEdit")->toPlainText();
    QTest::mouseClick(part<QPushButton>(d, "saveButton"), Qt::LeftButton);
    QCOMPARE(part<QTextEdit>(d, "infoTextEdit")->toPlainText(), before);
    std::string stored;
    // init() emptied the store, so a LastCert found now could only come from the cancelled save.
    QVERIFY(!settingsStore().value("LastCert", &stored));
}

void CertDialogTest::unwritableFile() {
    // The folders are left uncreated on purpose: opening the file then fails, and the last check
    // shows that the dialog doesn't create them.
    const QString path = guitest::tempDir() + QStringLiteral("/no/such/folder/x.cer");
    chooser_.answers << path;
    ScopedFileChooser useChooser(chooser_);
    CertDialog d;
    d.setCert("k", reinterpret_cast<unsigned char*>(der_.data()), static_cast<int>(der_.size()));
    const QString before = part<QTextEdit>(d, "infoTextEdit")->toPlainText();
    QTest::mouseClick(part<QPushButton>(d, "saveButton"), Qt::LeftButton);
    // The failure is added below a blank line just as a success is, and the certificate's text
    // stays above it.
    QCOMPARE(part<QTextEdit>(d, "infoTextEdit")->toPlainText(),
             before + QStringLiteral("\n\nUnable to save the certificate"));
    QVERIFY(!QFile::exists(path));
}

void CertDialogTest::undecodableCertificateStillSaves() {
    // The length is given because the last byte is zero: taken as a C string, the array would end
    // there and hold four bytes instead of five.
    QByteArray junk("\x30\x03\x02\x01\x00", 5);
    const QString path = saveDir() + QStringLiteral("/junk.ber");
    chooser_.answers << path;
    ScopedFileChooser useChooser(chooser_);
    CertDialog d;
    d.setCert("k", reinterpret_cast<unsigned char*>(junk.data()), static_cast<int>(junk.size()));
    // The error takes the place of the whole text, the label "k" included.
    QCOMPARE(part<QTextEdit>(d, "infoTextEdit")->toPlainText(),
             QStringLiteral("Error parsing cert: \n-19002"));
    QTest::mouseClick(part<QPushButton>(d, "saveButton"), Qt::LeftButton);
    // Saving writes the bytes given to setCert(), so it doesn't depend on their being decoded.
    QCOMPARE(fileBytes(path), junk);
    // The error stays, whole, above the save message.
    QCOMPARE(part<QTextEdit>(d, "infoTextEdit")->toPlainText(),
             QStringLiteral("Error parsing cert: \n-19002\n\nCertificate saved"));
}

// The class with Q_OBJECT is declared in this .cpp, so the moc output has to be included after it;
// without that include the class's meta-object code would be missing when linking.
GUI_TEST_MAIN(CertDialogTest)
#include "test_cert_dialog.moc"
