// The token's objects read from the PKCS#15 binding, with their attributes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cardlib/errors.h"
#include "der.h"
#include "mechanisms.h"
#include "object.h"

namespace vxp11 {
namespace {

// The most objects objectsOf takes of one type in a call, not a limit on the whole token.
constexpr int kMaxObjects = 256;
// One of these bits is enough for CKA_SIGN. A key marked only for non-repudiation is therefore a
// signing key here too.
constexpr unsigned int kSignUsage = SC_PKCS15_PRKEY_USAGE_SIGN | SC_PKCS15_PRKEY_USAGE_SIGNRECOVER |
                                    SC_PKCS15_PRKEY_USAGE_NONREPUDIATION;
// Unwrap counts as decryption, so a key with only that bit gets CKA_DECRYPT as well as CKA_UNWRAP.
constexpr unsigned int kDecryptUsage = SC_PKCS15_PRKEY_USAGE_DECRYPT | SC_PKCS15_PRKEY_USAGE_UNWRAP;

// The number as it lies in the host's memory, in its own byte order and width, which is how a
// caller reads a CK_ULONG attribute back: 4 bytes on Windows, 8 on 64-bit Linux.
Bytes ulongValue(CK_ULONG v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

Bytes boolValue(bool v) {
    return Bytes{static_cast<uint8_t>(v ? CK_TRUE : CK_FALSE)};
}

// Appends attributes in the order of the calls and does not look for a type already there, so each
// type must be added once. It holds a reference: the object must outlive the builder.
class Builder {
  public:
    explicit Builder(Object& o) : o_(o) {}
    Builder& ul(CK_ATTRIBUTE_TYPE t, CK_ULONG v) { return add(t, ulongValue(v)); }
    Builder& flag(CK_ATTRIBUTE_TYPE t, bool v) { return add(t, boolValue(v)); }
    Builder& bytes(CK_ATTRIBUTE_TYPE t, Bytes v) { return add(t, std::move(v)); }
    Builder& text(CK_ATTRIBUTE_TYPE t, const std::string& s) {
        return add(t, Bytes(s.begin(), s.end()));
    }
    // The value stays empty: the mark alone says that the key has this part, and no secret is ever
    // held for it.
    Builder& sensitive(CK_ATTRIBUTE_TYPE t) {
        o_.attributes.push_back({t, {}, true});
        return *this;
    }

  private:
    Builder& add(CK_ATTRIBUTE_TYPE t, Bytes v) {
        o_.attributes.push_back({t, std::move(v), false});
        return *this;
    }
    Object& o_;
};

// The card library's label is a fixed array; strnlen keeps the read inside it when no terminating
// zero is found.
std::string labelOf(const sc_pkcs15_object_t* obj) {
    return std::string(obj->label, strnlen(obj->label, sizeof obj->label));
}

// The stated length is capped at the array's size, so a wrong length cannot read past it.
Bytes idOf(const sc_pkcs15_id_t& id) {
    const size_t len = id.len < sizeof id.value ? id.len : sizeof id.value;
    return Bytes(id.value, id.value + len);
}

// What every object of the token says the same way.
void common(Builder& b, CK_OBJECT_CLASS cls, bool isPrivate, const std::string& label) {
    b.ul(CKA_CLASS, cls)
        .flag(CKA_TOKEN, true)
        .flag(CKA_PRIVATE, isPrivate)
        .flag(CKA_MODIFIABLE, false)
        .flag(CKA_COPYABLE, false)
        .flag(CKA_DESTROYABLE, false)
        .text(CKA_LABEL, label);
}

// An empty date means that none is stated. With CKA_LOCAL false, PKCS#11 wants the generation
// mechanism given as unavailable.
void keyCommon(Builder& b, const Bytes& id, const Bytes& subject) {
    b.ul(CKA_KEY_TYPE, CKK_RSA)
        .bytes(CKA_ID, id)
        .bytes(CKA_START_DATE, {})
        .bytes(CKA_END_DATE, {})
        .flag(CKA_DERIVE, false)
        .flag(CKA_LOCAL, false)
        .ul(CKA_KEY_GEN_MECHANISM, CK_UNAVAILABLE_INFORMATION)
        .bytes(CKA_SUBJECT, subject);
}

// What is kept of a certificate once the card library's copy is freed; keys are matched to it by
// id.
struct CertRecord {
    Bytes id;
    bool authority = false;
    CertFields fields;
};

// An empty modulus means that no public half was found. The subject is known only when a
// certificate supplied the key.
struct KeyMaterial {
    Bytes modulus, exponent, subject;
};

// Gives the number of objects, or a negative card library code. A card with none of the type is no
// failure: it gives 0 and an empty list. After another failure the list still holds null pointers,
// so look at the result first.
int objectsOf(sc_pkcs15_card_t* p15, unsigned int type, std::vector<sc_pkcs15_object_t*>& out) {
    out.assign(kMaxObjects, nullptr);
    const int n = sc_pkcs15_get_objects(p15, type, out.data(), kMaxObjects);
    if (n == SC_ERROR_OBJECT_NOT_FOUND) {
        out.clear();
        return 0;
    }
    if (n < 0) return n;
    out.resize(static_cast<size_t>(n));
    return n;
}

Object certificateObject(const sc_pkcs15_object_t* obj, const Bytes& der, const CertRecord& rec,
                         bool hasKey) {
    Object o;
    o.kind = ObjectKind::Certificate;
    Builder b(o);
    common(b, CKO_CERTIFICATE, false, labelOf(obj));
    // Authority wins over the key: a CA certificate is 2 even when hasKey is true, another
    // certificate with a key is 1, and the rest are 0, unspecified.
    const CK_ULONG category = rec.authority ? 2 : (hasKey ? 1 : 0);  // authority, token user
    b.ul(CKA_CERTIFICATE_TYPE, CKC_X_509)
        .flag(CKA_TRUSTED, false)
        .ul(CKA_CERTIFICATE_CATEGORY, category)
        .bytes(CKA_START_DATE, {})
        .bytes(CKA_END_DATE, {})
        .bytes(CKA_ID, rec.id)
        .bytes(CKA_SUBJECT, rec.fields.subject)
        .bytes(CKA_ISSUER, rec.fields.issuer)
        .bytes(CKA_SERIAL_NUMBER, rec.fields.serial)
        .bytes(CKA_VALUE, der)
        .bytes(CKA_URL, {})
        .bytes(CKA_HASH_OF_SUBJECT_PUBLIC_KEY, {})
        .bytes(CKA_HASH_OF_ISSUER_PUBLIC_KEY, {})
        .ul(CKA_JAVA_MIDP_SECURITY_DOMAIN, 0);
    return o;
}

// Built from the private key's entry, so both halves carry the same label and ID. The uses are
// mirrored: a key that signs gives one that verifies, a key that decrypts gives one that encrypts.
Object publicKeyObject(const sc_pkcs15_object_t* prkey, const Bytes& id, const KeyMaterial& m,
                       bool sign, bool decrypt) {
    Object o;
    o.kind = ObjectKind::PublicKey;
    Builder b(o);
    common(b, CKO_PUBLIC_KEY, false, labelOf(prkey));
    keyCommon(b, id, m.subject);
    b.flag(CKA_ENCRYPT, decrypt)
        .flag(CKA_VERIFY, sign)
        .flag(CKA_VERIFY_RECOVER, false)
        .flag(CKA_WRAP, false)
        .flag(CKA_TRUSTED, false)
        .bytes(CKA_MODULUS, m.modulus)
        .ul(CKA_MODULUS_BITS, bitLength(m.modulus))
        .bytes(CKA_PUBLIC_EXPONENT, m.exponent);
    return o;
}

// The mechanism numbers are laid end to end with no count before them; a reader divides the length
// by the size of a CK_ULONG. Two fitting mechanisms make 16 bytes where it is 8 wide.
Bytes mechanismList(bool sign, bool decrypt) {
    Bytes out;
    for (const auto& spec : mechanisms()) {
        const bool fits =
            (sign && (spec.flags & CKF_SIGN)) || (decrypt && (spec.flags & CKF_DECRYPT));
        if (!fits) continue;
        Bytes v = ulongValue(spec.type);
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

Object privateKeyObject(sc_pkcs15_object_t* prkey, const sc_pkcs15_prkey_info_t& info,
                        const KeyMaterial& m) {
    Object o;
    o.kind = ObjectKind::PrivateKey;
    o.isPrivate = true;
    o.key = prkey;
    o.sign = (info.usage & kSignUsage) != 0;
    o.decrypt = (info.usage & kDecryptUsage) != 0;
    o.modulus = m.modulus;
    o.exponent = m.exponent;
    // Without a public half the size comes from the card's key entry, so that startOperation can
    // still check it against its limits.
    o.modulusBits = m.modulus.empty() ? info.modulus_length : bitLength(m.modulus);
    Builder b(o);
    common(b, CKO_PRIVATE_KEY, true, labelOf(prkey));
    keyCommon(b, idOf(info.id), m.subject);
    // The card asks for the PIN once per card session, never for each use.
    b.flag(CKA_SENSITIVE, true)
        .flag(CKA_DECRYPT, o.decrypt)
        .flag(CKA_SIGN, o.sign)
        .flag(CKA_SIGN_RECOVER, false)
        .flag(CKA_UNWRAP, (info.usage & SC_PKCS15_PRKEY_USAGE_UNWRAP) != 0)
        .flag(CKA_EXTRACTABLE, false)
        .flag(CKA_ALWAYS_SENSITIVE, false)
        .flag(CKA_NEVER_EXTRACTABLE, false)
        .flag(CKA_WRAP_WITH_TRUSTED, false)
        .flag(CKA_ALWAYS_AUTHENTICATE, false)
        .bytes(CKA_ALLOWED_MECHANISMS, mechanismList(o.sign, o.decrypt))
        .sensitive(CKA_PRIVATE_EXPONENT)
        .sensitive(CKA_PRIME_1)
        .sensitive(CKA_PRIME_2)
        .sensitive(CKA_EXPONENT_1)
        .sensitive(CKA_EXPONENT_2)
        .sensitive(CKA_COEFFICIENT);
    // With no public half both attributes are left out, rather than shown with empty values.
    if (!m.modulus.empty()) {
        b.bytes(CKA_MODULUS, m.modulus).bytes(CKA_PUBLIC_EXPONENT, m.exponent);
    }
    return o;
}

// The key's public half: from its certificate when the card has one, else its public key file.
KeyMaterial materialFor(sc_pkcs15_card_t* p15, const Bytes& id, const sc_pkcs15_id_t& scId,
                        const std::vector<CertRecord>& certs) {
    // The first certificate with the key's ID and an RSA modulus wins. One whose modulus is empty
    // is passed over, so the public key file still gets its turn.
    KeyMaterial m;
    for (const auto& c : certs) {
        if (c.id != id || c.fields.modulus.empty()) continue;
        m.modulus = c.fields.modulus;
        m.exponent = c.fields.exponent;
        m.subject = c.fields.subject;
        return m;
    }
    // No failure from here on is reported: the material stays without a modulus, and loadObjects
    // then lists the private key alone.
    sc_pkcs15_object_t* pub = nullptr;
    if (sc_pkcs15_find_pubkey_by_id(p15, &scId, &pub) != SC_SUCCESS || !pub || !pub->data) return m;
    const auto* info = static_cast<const sc_pkcs15_pubkey_info_t*>(pub->data);
    u8* buf = nullptr;
    size_t len = 0;
    if (sc_pkcs15_read_file(p15, &info->path, &buf, &len) == SC_SUCCESS && buf)
        parseRsaPublicKey(ByteView(buf, len), m.modulus, m.exponent);
    // The buffer is the caller's to free; free() takes null, so a failed read needs no branch of
    // its own.
    std::free(buf);
    return m;
}

}  // namespace

// Certificates are read first because materialFor searches them, and keys come next because a
// certificate's category depends on the key IDs. Nothing goes into out before the last failing
// return, so an error leaves it empty.
int loadObjects(sc_pkcs15_card_t* p15, std::atomic<CK_OBJECT_HANDLE>& nextHandle,
                std::vector<Object>& out) {
    out.clear();
    std::vector<sc_pkcs15_object_t*> certObjs, keyObjs;
    int r = objectsOf(p15, SC_PKCS15_TYPE_CERT_X509, certObjs);
    if (r < 0) return r;
    r = objectsOf(p15, SC_PKCS15_TYPE_PRKEY_RSA, keyObjs);
    if (r < 0) return r;

    // These three lists run in step: index i is the same certificate in each. They are extended
    // together, and only after the certificate has parsed.
    std::vector<CertRecord> certs;
    std::vector<Bytes> ders;
    std::vector<const sc_pkcs15_object_t*> certSources;
    for (const auto* obj : certObjs) {
        const auto* info = static_cast<const sc_pkcs15_cert_info_t*>(obj->data);
        if (!info) continue;
        sc_pkcs15_cert_t* cert = nullptr;
        r = sc_pkcs15_read_certificate(p15, info, &cert);
        if (r < 0) {
            // A certificate file that is gone or damaged is left out; a card that went is not.
            if (r == SC_ERROR_FILE_NOT_FOUND || r == SC_ERROR_INVALID_ASN1_OBJECT) continue;
            return r;
        }
        CertRecord rec;
        rec.id = idOf(info->id);
        rec.authority = info->authority != 0;
        // Copied before the free below, which takes the library's data with it.
        Bytes der(cert->data, cert->data + cert->data_len);
        sc_pkcs15_free_certificate(cert);
        if (!parseCertificate(der, rec.fields)) continue;
        certs.push_back(std::move(rec));
        ders.push_back(std::move(der));
        certSources.push_back(obj);
    }

    std::vector<Bytes> keyIds;
    for (auto* obj : keyObjs) {
        const auto* info = static_cast<const sc_pkcs15_prkey_info_t*>(obj->data);
        if (!info) continue;
        const Bytes id = idOf(info->id);
        keyIds.push_back(id);
        const KeyMaterial m = materialFor(p15, id, info->id, certs);
        Object priv = privateKeyObject(obj, *info, m);
        // The public key goes in just before its private key. With one key, its certificate and
        // nextHandle at 1, the public key gets handle 1, the private key 2 and the certificate 3.
        if (!m.modulus.empty()) out.push_back(publicKeyObject(obj, id, m, priv.sign, priv.decrypt));
        out.push_back(std::move(priv));
    }
    for (size_t i = 0; i < certs.size(); ++i) {
        bool hasKey = false;
        for (const auto& id : keyIds)
            hasKey = hasKey || id == certs[i].id;
        out.push_back(certificateObject(certSources[i], ders[i], certs[i], hasKey));
    }
    // Numbered last, when the list is complete, so a failed load uses up no handles.
    for (auto& o : out)
        o.handle = nextHandle++;
    return SC_SUCCESS;
}

}  // namespace vxp11
