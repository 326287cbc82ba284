/*
 * Opens a card in a reader through the minidriver library at ROMINI_LIBRARY and checks with
 * openssl that what it serves hangs together. The container map is read first, and each usable
 * record leads to one certificate file. The resulting containers are what rominiSign and
 * rominiPairs take to pick a key on the card. These functions share the loaded library but open a
 * session per call, so the PIN has to be verified again wherever a private key is used.
 */
#include "cardtool_test/romini_view.h"

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "mdhost/card_session.h"
#include "testing/certificates.h"

namespace cardtool_test {
namespace {

// The library is loaded on the first call and stays loaded until the program exits, so the
// sessions share one copy.
const mdhost::MinidriverLibrary& romini() {
    static const mdhost::MinidriverLibrary library(ROMINI_LIBRARY);
    return library;
}

}  // namespace

// Constructing the session is the whole test. Only CardError becomes a status; any other exception
// passes on to the caller.
DWORD rominiAcquire(const std::string& reader) {
    try {
        mdhost::CardSession session(romini(), reader);
        return 0;
    } catch (const mdhost::CardError& e) {
        return e.code;
    }
}

std::vector<ServedContainer> rominiContainers(const std::string& reader) {
    mdhost::CardSession session(romini(), reader);
    const mdhost::Bytes map = session.ReadFile("mscp", "cmapfile");
    std::vector<ServedContainer> out;
    CONTAINER_MAP_RECORD record;
    // A record is read only if it fits entirely, so an empty map gives no containers and a
    // trailing fragment is ignored.
    for (size_t i = 0; (i + 1) * sizeof record <= map.size(); ++i) {
        // The file is plain bytes with no promised alignment, hence the copy into a real record
        // instead of a cast.
        std::memcpy(&record, map.data() + i * sizeof record, sizeof record);
        if (!(record.bFlags & CONTAINER_MAP_VALID_CONTAINER)) continue;
        if (!record.wSigKeySizeBits && !record.wKeyExchangeKeySizeBits) continue;
        ServedContainer c;
        c.index = static_cast<int>(i);
        // The signature key wins when a record has both sizes set; the key exchange certificate is
        // then not read.
        c.signature = record.wSigKeySizeBits != 0;
        // Three letters, two hex digits and the terminator need 6 bytes: index 10 with a signature
        // key gives "ksc0a".
        char name[8];
        std::snprintf(name, sizeof name, "%s%02x", c.signature ? "ksc" : "kxc",
                      static_cast<unsigned>(i));
        const mdhost::Bytes cert = session.ReadFile("mscp", name);
        c.certificate.assign(cert.begin(), cert.end());
        out.push_back(c);
    }
    return out;
}

// The result points into served, so it dangles once that vector is changed or destroyed. With
// duplicate certificates the first container is returned.
const ServedContainer* servedFor(const std::vector<ServedContainer>& served,
                                 const std::vector<uint8_t>& certificate) {
    for (const auto& c : served)
        if (c.certificate == certificate) return &c;
    return nullptr;
}

// Turns any failure into an empty list, so callers need ok to tell a card without containers from
// one that could not be read.
RominiView rominiView(const std::string& reader) {
    RominiView view;
    try {
        for (ServedContainer& c : rominiContainers(reader))
            view.containers.push_back(std::move(c.certificate));
        view.ok = true;
    } catch (const std::exception&) {
        view.containers.clear();
    }
    return view;
}

std::vector<uint8_t> rominiSign(const std::string& reader, const ServedContainer& container,
                                const std::vector<uint8_t>& digest) {
    // The PIN is presented in the same session that signs.
    mdhost::CardSession session(romini(), reader);
    DWORD attempts = 0;
    if (session.VerifyPin({'1', '2', '3', '4'}, &attempts) != 0)
        throw std::runtime_error("ROMINI refused the PIN");
    const mdhost::Bytes sig = session.Sign(
        static_cast<BYTE>(container.index), container.signature ? AT_SIGNATURE : AT_KEYEXCHANGE,
        CALG_SHA1, nullptr, false, mdhost::Bytes(digest.begin(), digest.end()));
    return std::vector<uint8_t>(sig.begin(), sig.end());
}

namespace {

// PKCS#1 v1.5 encryption of the message to the certificate's key.
std::vector<uint8_t> encryptTo(const std::vector<uint8_t>& certificateDer,
                               const std::vector<uint8_t>& message) {
    // d2i_X509 advances the pointer it is given, so it gets a copy.
    const unsigned char* p = certificateDer.data();
    vxtest::Cert cert(d2i_X509(nullptr, &p, static_cast<long>(certificateDer.size())));
    if (!cert) return {};
    vxtest::Pkey key(X509_get_pubkey(cert.get()));
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    // The first encrypt call has no output buffer and only reports the size needed. The second may
    // write less, so the result is cut to the length it reports.
    size_t size = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &size, message.data(), message.size()) != 1)
        return {};
    std::vector<uint8_t> out(size);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &size, message.data(), message.size()) != 1)
        return {};
    out.resize(size);
    return out;
}

}  // namespace

// A signature key must sign a digest that its certificate verifies; a key exchange key must
// recover a message encrypted to its certificate. Exceptions, a refused PIN included, count as not
// pairing.
bool rominiPairs(const std::string& reader, const ServedContainer& container) {
    const std::vector<uint8_t> digest(20, 0x5A);
    try {
        if (container.signature)
            return verifiesWithCertificate(container.certificate, digest,
                                           rominiSign(reader, container, digest));
        const std::vector<uint8_t> message = {'p', 'a', 'i', 'r', 's'};
        const std::vector<uint8_t> cipher = encryptTo(container.certificate, message);
        if (cipher.empty()) return false;
        mdhost::CardSession session(romini(), reader);
        DWORD attempts = 0;
        if (session.VerifyPin({'1', '2', '3', '4'}, &attempts) != 0) return false;
        // The comparison runs from the end: in a 128-byte result the 5 message bytes are at 123 to
        // 127 and the zero at 122. Requiring more bytes than the message keeps that index in
        // range.
        const mdhost::Bytes plain = session.Decrypt(static_cast<BYTE>(container.index),
                                                    mdhost::Bytes(cipher.begin(), cipher.end()));
        // The raw result ends with the padding's zero separator and the message.
        return plain.size() > message.size() &&
               std::equal(message.rbegin(), message.rend(), plain.rbegin()) &&
               plain[plain.size() - message.size() - 1] == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool verifiesWithCertificate(const std::vector<uint8_t>& certificateDer,
                             const std::vector<uint8_t>& digest,
                             const std::vector<uint8_t>& signature) {
    const unsigned char* p = certificateDer.data();
    vxtest::Cert cert(d2i_X509(nullptr, &p, static_cast<long>(certificateDer.size())));
    if (!cert) return false;
    vxtest::Pkey key(X509_get_pubkey(cert.get()));
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    // The operation must be initialised before padding and digest type can be set. EVP_PKEY_verify
    // gives 0 for a mismatch and may give a negative value for an error, so only 1 is accepted.
    return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) == 1 &&
           EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(),
                           digest.size()) == 1;
}

}  // namespace cardtool_test
