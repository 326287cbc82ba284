// Builds the card: keys and certificates first, then the card-side objects (files, PINs, key
// files), then the PKCS#15 directories that describe them, encoded by the shared codec.
#include "simcard/personalize.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "personalize_parts.h"

namespace simcard {
using namespace personalize;

namespace {

// Gathers the card in steps that build on each other: make_cas leaves the issuer, prepare_keys
// uses it for user certificates, and add_card_objects stores both results. The profile is held by
// reference and must outlive the builder.
struct Builder {
    explicit Builder(const CardProfile& p) : profile(p) {}

    const CardProfile& profile;
    CardModel model;
    std::vector<Certificate> cas;
    RsaKey issuer_key;  // the key of the last generated CA, which issues user certificates
    std::vector<PreparedKey> keys;

    // The DF that holds the PINs: the application DF for local PINs, otherwise the MF, whose path
    // is empty.
    FilePath pin_df() const { return profile.pin_local ? layout::kApp : FilePath{}; }

    // Builds a chain in which each generated CA after the first is issued by the one before it:
    // with ca_count 3, the root issues CA 2 and CA 2 issues CA 3. Supplied certificates are
    // appended afterwards, so index ca_count - 1 stays the last generated CA, which prepare_keys
    // relies on.
    void make_cas() {
        RsaKey previous_key;
        for (int i = 0; i < profile.ca_count; ++i) {
            RsaKey key = RsaKey::generate(profile.ca_bits);
            const std::string name =
                i == 0 ? "Vaultix Test Root CA" : "Vaultix Test CA " + std::to_string(i + 1);
            // The pointer into cas is used only while the certificate is made; push_back may move
            // the elements after that.
            cas.push_back(make_ca_certificate(key, name, i == 0 ? nullptr : &cas.back(),
                                              i == 0 ? nullptr : &previous_key));
            previous_key = key;
        }
        if (!cas.empty()) issuer_key = previous_key;
        for (const auto& c : profile.ca_certificates)
            cas.push_back(c);
    }

    // Numbers follow the position in the profile. The third key (i = 2) gets reference 3 and files
    // 5103, 5203 and 5503, and, unless the profile names them, id 47 and the label "Key 3".
    void prepare_keys() {
        for (size_t i = 0; i < profile.keys.size(); ++i) {
            PreparedKey k{profile.keys[i],
                          {},
                          {},
                          static_cast<uint8_t>(i + 1),
                          static_cast<uint16_t>(kFirstKeyFile + i),
                          static_cast<uint16_t>(kFirstPublicKeyFile + i),
                          static_cast<uint16_t>(kFirstCertificateFile + i)};
            if (k.spec.id.empty()) k.spec.id = {static_cast<uint8_t>(kFirstKeyId + i)};
            if (k.spec.label.empty()) k.spec.label = "Key " + std::to_string(i + 1);
            k.key = k.spec.key ? *k.spec.key : RsaKey::generate(k.spec.bits);
            // A supplied certificate wins; otherwise one is issued if the profile asks for it. If
            // neither applies it stays empty, and both add_card_objects and the certificate
            // directory skip it.
            if (k.spec.certificate) {
                k.certificate = *k.spec.certificate;
            } else if (k.spec.certificate_on_card) {
                if (profile.ca_count < 1)
                    throw std::runtime_error("a generated user certificate needs a generated CA");
                k.certificate = make_user_certificate(
                    k.key, k.spec.label, k.spec.use, cas[static_cast<size_t>(profile.ca_count) - 1],
                    issuer_key);
            }
            keys.push_back(std::move(k));
        }
    }

    // With a pad character the value is filled up to pin_max_length: a PIN of 4 characters and a
    // maximum of 8 give 4 pad bytes at the end. Without one it is stored as it is.
    Bytes stored_pin(const std::string& value) const {
        Bytes b(value.begin(), value.end());
        if (profile.pin_pad_char)
            b.resize(static_cast<size_t>(profile.pin_max_length), *profile.pin_pad_char);
        return b;
    }

    PinObject pin_object(uint8_t reference, const std::string& value, int tries) const {
        PinObject p;
        p.reference = reference;
        Bytes stored = stored_pin(value);
        p.value = Secret(stored);
        // The plain buffer is wiped as soon as the Secret exists, so the PIN does not linger in
        // freed memory.
        wipeSecret(stored);
        p.max_tries = p.tries_left = tries;
        // A padded PIN always reaches the card at its full padded length.
        p.min_length = profile.pin_pad_char ? static_cast<size_t>(profile.pin_max_length)
                                            : static_cast<size_t>(profile.pin_min_length);
        p.max_length = static_cast<size_t>(profile.pin_max_length);
        return p;
    }

    // The application DF must already be in the model, since the results of find() are used
    // directly.
    void add_card_objects() {
        FileNode* df = model.find(pin_df());
        PinObject user = pin_object(kUserPinRef, profile.pin, profile.pin_tries);
        user.unblock_reference = kPukRef;
        PinObject puk = pin_object(kPukRef, profile.puk, profile.puk_tries);
        puk.unblocking = true;
        // An unblocking code may be longer than the longest PIN: with a PIN maximum of 8 and a
        // code of 10 characters, the limit becomes 10.
        puk.max_length = std::max(puk.max_length, profile.puk.size());
        df->pins.push_back(std::move(user));
        df->pins.push_back(std::move(puk));
        if (profile.admin_pin)
            df->pins.push_back(pin_object(kAdminPinRef, *profile.admin_pin, profile.pin_tries));

        // Same form as P2 in find_pin: 81 for a PIN of the application DF, 01 for one of the MF.
        const uint8_t auth = profile.pin_local ? (0x80 | kUserPinRef) : kUserPinRef;
        for (const auto& k : keys) {
            FileNode file;
            file.fid = k.key_file;
            file.type = FileType::Key;
            file.key =
                KeyObject{k.reference, usage_of(k.spec.use).card, auth, k.key, k.key.bytes()};
            model.find(layout::kApp)->children.push_back(std::move(file));
            model.put_file({layout::kApp[0], k.public_key_file}, k.key.public_der());
        }
        for (const auto& k : keys)
            if (!k.certificate.empty())
                model.put_file({layout::kApp[0], k.certificate_file}, k.certificate.der());
        // CA files come after the slots of all keys, whether or not a key has a certificate: with
        // two keys the first CA is 5503. The certificate directory computes the same numbers and
        // must stay in step.
        auto next = static_cast<uint16_t>(kFirstCertificateFile + keys.size());
        for (const auto& c : cas)
            model.put_file({layout::kApp[0], next++}, c.der());
    }
};

// Runs before anything is built, because the builder narrows and casts these numbers without
// further tests.
void check_profile(const CardProfile& p) {
    auto fail = [](const std::string& why) { throw std::runtime_error("card profile: " + why); };
    if (p.atr.size() < 2 || p.atr.size() > 33) fail("the ATR must have 2 to 33 bytes");
    if (!p.serial.empty() && p.serial.size() != 6) fail("the serial must have 6 bytes");
    if (p.pin_min_length < 1 || p.pin_max_length < p.pin_min_length || p.pin_max_length > 64)
        fail("PIN lengths out of range");
    for (const auto* v : {&p.pin, &p.puk})
        if (v->size() < static_cast<size_t>(p.pin_min_length) || v->size() > 64)
            fail("a PIN or unblocking code is too short or too long");
    if (p.pin_pad_char && p.pin.size() > static_cast<size_t>(p.pin_max_length))
        fail("the PIN is longer than the padded length");
    if (p.pin_tries < 1 || p.pin_tries > 15 || p.puk_tries < 1 || p.puk_tries > 15)
        fail("tries must be 1 to 15");
    // With at most 32 keys and 32 CAs, key files end at 5120 and certificate files at 5540, so no
    // range runs into another and references and default ids fit in a byte.
    if (p.keys.size() > 32) fail("at most 32 keys");
    if (p.ca_count < 0 || p.ca_count + p.ca_certificates.size() > 32)
        fail("at most 32 CA certificates");
    for (const auto& k : p.keys) {
        // A supplied key is measured itself; the requested size counts only for a key still to be
        // generated.
        const unsigned bits = k.key ? k.key->bits() : k.bits;
        if (bits < 1024 || bits > 4096 || bits % 8 != 0) fail("key sizes are 1024 to 4096 bits");
    }
}

}  // namespace

// Sets only the card label and two keys, one to sign and one to decrypt; the rest keeps the
// defaults of CardProfile and KeySpec.
CardProfile demo_profile() {
    CardProfile p;
    p.label = "Vaultix demo card";
    KeySpec sign;
    sign.use = KeyUse::Sign;
    sign.label = "Signature key";
    KeySpec decrypt;
    decrypt.use = KeyUse::Decrypt;
    decrypt.label = "Encryption key";
    p.keys = {sign, decrypt};
    return p;
}

CardModel build_card(const CardProfile& profile) {
    check_profile(profile);
    Builder b(profile);
    b.model.atr = profile.atr;
    b.model.serial = profile.serial;
    if (b.model.serial.empty()) {
        b.model.serial.resize(6);
        if (RAND_bytes(b.model.serial.data(), 6) != 1) throw std::runtime_error("no randomness");
    }
    // The DF has to exist before add_card_objects puts files, and perhaps the PINs, into it.
    b.model.add_df(layout::kApp, pkcs15::kPkcs15Aid);
    b.make_cas();
    b.prepare_keys();
    b.add_card_objects();
    write_pkcs15_files(b.model, profile, b.keys, b.cas);
    // A member is not moved implicitly on return, so without std::move the whole model would be
    // copied.
    return std::move(b.model);
}

}  // namespace simcard
