// Certificate registration from the main window: the slot run directly on a card in an
// in-process reader fills the user's stores "MY", "CA" and "ROOT" and the provider's registry
// area, and ends with its closing line; a second run changes nothing; a card that cannot be
// listed registers nothing.

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "widget_part.h"
#include "gui_test_support.h"
#include "main_window.h"
#include "pkcs15/codec.h"
#include "testing/cert_stores.h"
#include "testing/temp_environment.h"

namespace {

using guitest::makeCard;
using vxtest::Bytes;

QString output(const MainWindow& w) {
    return part<QTextEdit>(w, "outputTextEdit")->toPlainText();
}

struct CardCerts {
    std::vector<Bytes> users, authorities;
    std::vector<Bytes> userIds;  // the PKCS#15 ID of each user certificate
};

// The card's certificates as personalisation wrote them, by the authority flag of the CDF.
CardCerts certificatesOf(const simcard::CardModel& model) {
    const simcard::FileNode* cdf = model.find(simcard::layout::kCdf);
    if (!cdf) throw std::runtime_error("card without CDF");
    auto objects = pkcs15::decode_directory(pkcs15::ObjectClass::Certificate, cdf->data);
    if (!objects) throw std::runtime_error("CDF: " + objects.error);
    CardCerts out;
    for (const pkcs15::Object& o : *objects.value) {
        const auto path = simcard::path_from_bytes(o.path);
        const simcard::FileNode* file = path ? model.find(*path) : nullptr;
        if (!file) throw std::runtime_error("certificate file missing");
        (o.authority ? out.authorities : out.users).push_back(file->data);
        if (!o.authority) out.userIds.push_back(o.id);
    }
    return out;
}

// A REG_DWORD value of the key, or nothing.
std::optional<DWORD> dwordValue(const std::string& key, const char* name) {
    const auto v = vxtest::query_value(HKEY_CURRENT_USER, key.c_str(), name);
    if (!v || v->type != REG_DWORD || v->data.size() != 4) return std::nullopt;
    DWORD d = 0;
    for (int i = 3; i >= 0; --i)
        d = (d << 8) | static_cast<unsigned char>(v->data[static_cast<size_t>(i)]);
    return d;
}

std::vector<Bytes> sorted(std::vector<Bytes> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A window connected to the card in the only reader.
std::unique_ptr<MainWindow> connectedWindow() {
    auto w = guitest::openMainWindow();
    guitest::pressConnect(*w);
    return w;
}

const QString kDone = QStringLiteral("Certificate registration done, 0 error(s)");

}  // namespace

class RegisterCertsTest : public QObject {
    Q_OBJECT

  private slots:
    void fillsTheStores();
    void secondRunChangesNothing();
    void removedCardRegistersNothing();
    void cardWithoutUserPinRegistersNothing();
};

void RegisterCertsTest::fillsTheStores() {
    vxtest::TempEnvironment env;
    guitest::Readers readers;
    const simcard::CardModel& model = vxtest::demoCard();
    auto card = makeCard(model);
    readers.add(card);
    auto w = connectedWindow();
    const int quietBefore = card->withoutWaitCursor();

    w->registerCerts();

    const CardCerts certs = certificatesOf(model);
    QCOMPARE(certs.users.size(), size_t{2});
    QCOMPARE(certs.authorities.size(), size_t{1});
    QVERIFY(sorted(vxtest::store_certificates("MY")) == sorted(certs.users));
    // The card's CA is its own issuer: a root.
    QVERIFY(vxtest::store_certificates("ROOT") == certs.authorities);
    QVERIFY(vxtest::store_certificates("CA").empty());
    // The signature key's certificate, then the decryption key's (1024-bit keys): each names
    // its container, under which the provider's area holds the key with its values.
    const DWORD keySpecs[] = {2, 1};
    for (size_t i = 0; i < certs.users.size(); ++i) {
        const auto info = vxtest::prov_info_in_my(certs.users[i]);
        QVERIFY(info.has_value());
        QVERIFY(info->provider == u"TavroCSP");
        QCOMPARE(info->type, DWORD{1});
        QCOMPARE(info->key_spec, keySpecs[i]);
        QVERIFY(!info->container.empty());
        const std::string key = "Software\\TavroVaultix\\CSP\\pkcs11\\" +
                                QString::fromStdU16String(info->container).toStdString() +
                                (info->key_spec == 1 ? "\\KEYEX" : "\\SIG");
        QVERIFY2(vxtest::key_exists(HKEY_CURRENT_USER, key.c_str()), key.c_str());
        QCOMPARE(dwordValue(key, "KeyLen"), std::optional<DWORD>(128));
        QCOMPARE(dwordValue(key, "KeyUsage"), std::optional<DWORD>(info->key_spec));
        QCOMPARE(dwordValue(key, "Flags"), std::optional<DWORD>(3));
        const auto id = vxtest::query_value(HKEY_CURRENT_USER, key.c_str(), "KeyID");
        QVERIFY(id && id->type == REG_BINARY);
        QVERIFY(Bytes(id->data.begin(), id->data.end()) == certs.userIds[i]);
    }
    QVERIFY(vxtest::key_exists(HKEY_CURRENT_USER, "Software\\TavroVaultix\\CSP\\pkcs11"));
    // The listing first, the closing line last.
    const QString text = output(*w);
    QVERIFY2(text.startsWith(QStringLiteral("3 certificates were found on the card")),
             qPrintable(text));
    QVERIFY2(text.endsWith(kDone), qPrintable(text));
    QCOMPARE(card->withoutWaitCursor(), quietBefore);
    QVERIFY(part<QPushButton>(w, "registerCertsButton")->isHidden());
}

void RegisterCertsTest::secondRunChangesNothing() {
    vxtest::TempEnvironment env;
    guitest::Readers readers;
    readers.add(makeCard(vxtest::demoCard()));
    auto w = connectedWindow();
    w->registerCerts();
    const std::string first = vxtest::read_file(env.registry_file());
    QVERIFY(!first.empty());
    const QString firstOutput = output(*w);

    w->registerCerts();

    QCOMPARE(vxtest::read_file(env.registry_file()), first);
    QCOMPARE(output(*w), firstOutput);
    QVERIFY(firstOutput.endsWith(kDone));
}

void RegisterCertsTest::removedCardRegistersNothing() {
    vxtest::TempEnvironment env;
    guitest::Readers readers;
    const std::string reader = readers.add(makeCard(vxtest::demoCard()));
    auto w = connectedWindow();
    platform::remove_virtual_card(reader);

    w->registerCerts();

    QVERIFY2(output(*w).contains(QStringLiteral("Card has been removed")), qPrintable(output(*w)));
    QVERIFY(!output(*w).contains(QStringLiteral("Certificate registration done")));
    QVERIFY(vxtest::store_certificates("MY").empty());
    QVERIFY(vxtest::store_certificates("ROOT").empty());
}

void RegisterCertsTest::cardWithoutUserPinRegistersNothing() {
    vxtest::TempEnvironment env;
    guitest::Readers readers;
    readers.add(makeCard(vxtest::soPinOnlyCard()));
    auto w = connectedWindow();

    w->registerCerts();

    QVERIFY2(output(*w).contains(QStringLiteral("No User PIN found on the card")),
             qPrintable(output(*w)));
    QVERIFY(!output(*w).contains(QStringLiteral("Certificate registration done")));
    QVERIFY(vxtest::store_certificates("ROOT").empty());
}

GUI_TEST_MAIN(RegisterCertsTest)
#include "test_register_certs.moc"
