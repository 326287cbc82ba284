/*
 * Prepares the input files for three card writes once and then runs the writes against a card
 * handed in by the caller. The import puts the key on the card under kLabel; the update needs that
 * key to match the renewed certificate, and the deletion finds it by the same label, so the import
 * comes first.
 */
#include "cardtool_test/demo_writes.h"

#include <string>

#include "cardtool/cert_update.h"
#include "cardtool/import.h"
#include "cardtool/key_deletion.h"
#include "testing/pkcs12_files.h"

namespace cardtool_test {
namespace {

const char kPassword[] = "bench";

vxtest::CertSpec caSpec() {
    vxtest::CertSpec spec;
    spec.commonName = "Bench CA";
    spec.ca = true;
    spec.keyUsage = 0x04 | 0x02;  // keyCertSign, cRLSign
    return spec;
}

vxtest::Cert userCert(EVP_PKEY* key, long serial, X509* ca, EVP_PKEY* caKey) {
    vxtest::CertSpec spec;
    spec.commonName = DemoWrites::kLabel;
    spec.keyUsage = 0x80 | 0x20;  // digitalSignature, keyEncipherment
    spec.serial = serial;
    return vxtest::makeCert(key, spec, ca, caKey);
}

}  // namespace

// The CA certificate is made from caKey_, so caKey_ must stay declared before ca_. Both user
// certificates share key, name and issuer; serial 1 goes into the PKCS#12 file and serial 2 is the
// renewal.
DemoWrites::DemoWrites(const std::filesystem::path& dir)
    : caKey_(vxtest::rsaKey(2048)),
      userKey_(vxtest::rsaKey(2048)),
      ca_(vxtest::makeCert(caKey_.get(), caSpec(), nullptr, nullptr)),
      pkcs12_(dir / "demo.p12"),
      renewed_(dir / "renewed.cer") {
    const vxtest::Cert user = userCert(userKey_.get(), 1, ca_.get(), caKey_.get());
    vxtest::writePkcs12(pkcs12_, kPassword, userKey_.get(), user.get(), {ca_.get()},
                        vxtest::Pkcs12Cipher::Aes);
    vxtest::writeDer(renewed_, userCert(userKey_.get(), 2, ca_.get(), caKey_.get()).get());
}

int DemoWrites::importPkcs12(sc_pkcs15_card_t* p15card) const {
    cardtool::ImportFile loaded;
    const cardtool::ImportLoad load = cardtool::loadImportFile(pkcs12_.string(), kPassword, loaded);
    // A positive load code also means no import, and becomes -1 to keep failures negative.
    if (load.code != 0) return load.code < 0 ? load.code : -1;
    return cardtool::importFile(p15card, loaded, kLabel, kPin).code;
}

int DemoWrites::updateCertificate(sc_pkcs15_card_t* p15card,
                                  const std::function<void()>& pinStage) const {
    cardtool::CertUpdate update(p15card);
    const cardtool::UpdateOutcome load = update.load(renewed_.string());
    // A certificate that loads but matches no key ends here too, before pinStage is called.
    if (load.code != 0 || !update.matched()) return load.code < 0 ? load.code : -1;
    pinStage();
    return update.update(kPin).code;
}

int DemoWrites::deleteKey(sc_pkcs15_card_t* p15card) const {
    const cardtool::KeyList keys = cardtool::listKeys(p15card);
    for (size_t i = 0; i < keys.keys.size(); ++i)
        if (keys.keys[i].label == kLabel)  // index 0 is the list's "Please select a key"
            return cardtool::deleteKey(p15card, keys, static_cast<int>(i) + 1, kPin).code;
    return -1;
}

}  // namespace cardtool_test
