/*
 * Turns the P15Card description into the DER of the card's directory files and loads them into a
 * FileCard. Build runs the whole path, with one method encoding each directory file from the pins,
 * certs and keys. CertPath and KeyPath supply the path both for a directory entry and for the file
 * it names, so the two agree. Nothing is cached, so a test can ask for a path or a file's size
 * before or after Build and gets the value for the current fields.
 */
#include "p15_card.h"

#include "der_build.h"

namespace romini_test {

const Bytes kPathEfDir = {0x3F, 0x00, 0x2F, 0x00};
const Bytes kPathTokenInfo = {0x3F, 0x00, 0x50, 0x15, 0x50, 0x32};
const Bytes kPathOdf = {0x3F, 0x00, 0x50, 0x15, 0x50, 0x31};
const Bytes kPathAodf = {0x3F, 0x00, 0x50, 0x15, 0x44, 0x01};
const Bytes kPathPrkdf = {0x3F, 0x00, 0x50, 0x15, 0x44, 0x02};
const Bytes kPathCdf = {0x3F, 0x00, 0x50, 0x15, 0x44, 0x04};

namespace {

const Bytes kAppPath = {0x3F, 0x00, 0x50, 0x15};

Bytes PathObject(const Bytes& path) {
    return Seq({Octets(path)});
}

Bytes OdfEntry(uint8_t choice, const Bytes& path) {
    return Ctx(choice, {PathObject(path)});
}

Bytes PinEntry(const P15Pin& pin) {
    // The order of the fields is fixed by PKCS#15, since optional ones are told apart by tag and
    // position. The reference therefore carries tag 80 and not 02, or it could be taken for a
    // left-out maximum length.
    Bytes attributes = Cat({BitString(pin.flags), Tlv(0x0A, {0x01}), Integer(pin.minLength),
                            Integer(pin.storedLength)});
    if (pin.maxLength) attributes = Cat({attributes, Integer(*pin.maxLength)});
    attributes = Cat({attributes, Integer(pin.reference, 0x80), Octets({pin.padChar})});
    if (!pin.path.empty()) attributes = Cat({attributes, PathObject(pin.path)});
    return Seq({Seq({Utf8(pin.label), BitString(0x03)}), Seq({Octets({0x01})}),
                Ctx(0xA1, {Tlv(0x30, attributes)})});
}

}  // namespace

Bytes P15Card::CertPath(size_t i) const {
    if (!certs[i].path.empty()) return certs[i].path;
    // The low byte is the index plus one over all entries, so certs[2] gets 47 03 even if certs[0]
    // names its own path. Up to 255 entries stay distinct.
    return Cat({kAppPath, {0x47, (uint8_t)(i + 1)}});
}

Bytes P15Card::KeyPath(size_t i) const {
    if (!keys[i].path.empty()) return keys[i].path;
    return Cat({kAppPath, {0x4B, (uint8_t)(i + 1)}});
}

Bytes P15Card::EfDir() const {
    return Ctx(0x61,
               {Tlv(0x4F, {0xA0, 0x00, 0x00, 0x00, 0x63, 0x50, 0x4B, 0x43, 0x53, 0x2D, 0x31, 0x35}),
                Tlv(0x50, {'V', 'a', 'u', 'l', 't', 'i', 'x'}), Tlv(0x51, kAppPath)});
}

Bytes P15Card::TokenInfo() const {
    return Seq({Integer(0), Octets({0x12, 0x34, 0x56, 0x78}), Utf8("Tavro"),
                Tlv(0x80, {'V', 'a', 'u', 'l', 't', 'i', 'x'}), BitString(0x01)});
}

Bytes P15Card::Odf() const {
    // The tag of an entry says what its file lists: A0 private keys, A4 certificates, A8
    // authentication objects.
    Bytes odf = Cat({OdfEntry(0xA0, kPathPrkdf), OdfEntry(0xA4, kPathCdf)});
    // Only the reference is left out. Build adds the AODF file either way, so the card then lacks
    // the pointer and not the file.
    if (odfHasAuthObjects) odf = Cat({odf, OdfEntry(0xA8, kPathAodf)});
    return odf;
}

Bytes P15Card::Aodf() const {
    Bytes aodf;
    for (const P15Pin& pin : pins)
        aodf = Cat({aodf, PinEntry(pin)});
    return aodf;
}

Bytes P15Card::Cdf() const {
    Bytes cdf;
    for (size_t i = 0; i < certs.size(); ++i) {
        Bytes common = Octets(certs[i].id);
        // DER leaves out a field that has its default value, so the flag is written only when
        // true.
        if (certs[i].authority) common = Cat({common, Boolean(true)});
        cdf = Cat({cdf, Seq({Seq({Utf8("Certificate")}), Tlv(0x30, common),
                             Ctx(0xA1, {Seq({PathObject(CertPath(i))})})})});
    }
    // The zeros follow the last entry, where a reader looking for the next tag finds 00.
    cdf.resize(cdf.size() + cdfZeroPadding, 0x00);
    return cdf;
}

Bytes P15Card::Prkdf() const {
    Bytes prkdf;
    for (size_t i = 0; i < keys.size(); ++i) {
        const P15Key& key = keys[i];
        // The closing octet string 01 is the iD that PinEntry gives its PINs, which ties the key
        // to them.
        Bytes entry = Cat({Seq({Utf8("Private key"), BitString(0x01), Octets({0x01})}),
                           Seq({Octets(key.id), BitString(key.usage), Boolean(true),
                                BitString(0x1D), Integer(key.reference)}),
                           Ctx(0xA1, {Seq({PathObject(KeyPath(i)), Integer(key.modulusBits)})})});
        // Another key type: a context-tagged choice instead of the RSA SEQUENCE.
        prkdf = Cat({prkdf, Tlv(key.rsa ? 0x30 : 0xA0, entry)});
    }
    prkdf.resize(prkdf.size() + prkdfZeroPadding, 0x00);
    return prkdf;
}

std::shared_ptr<FileCard> P15Card::Build() const {
    auto card = std::make_shared<FileCard>(atr, uid);
    card->AddFile(kPathEfDir, EfDir());
    // The application directory and the key files are added without content, so their paths exist
    // but hold no data.
    card->AddFile(kAppPath, {});
    card->AddFile(kPathTokenInfo, TokenInfo());
    card->AddFile(kPathOdf, Odf());
    card->AddFile(kPathAodf, Aodf());
    card->AddFile(kPathPrkdf, Prkdf());
    card->AddFile(kPathCdf, Cdf());
    for (size_t i = 0; i < certs.size(); ++i)
        card->AddFile(CertPath(i), certs[i].der);
    for (size_t i = 0; i < keys.size(); ++i)
        card->AddFile(KeyPath(i), {});
    return card;
}

}  // namespace romini_test
