/*
 * Registers one certificate: decodes its DER, derives key hint, key type and container name, then
 * adds it to a system store. A CA certificate ends there; a user certificate carries the
 * key-provider property, and once the store step succeeds its key is recorded through the registry
 * cache. Property and record get the same container name and key type, which is what links them.
 */
#include <cstring>
#include <memory>

#include "registration/container_name.h"
#include "registration/key_hint.h"
#include "registration/register_certs.h"

namespace vaultix::registration {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING;
constexpr DWORD kContainerUnits = 100;
// Together 0x38: a usage byte of 0xA0 shares 0x20 with it and gives an exchange key, 0xC0 shares
// nothing and gives a signature key.
constexpr BYTE kExchangeUsages = 0x20 | 0x10 | 0x08;  // key or data encipherment, key agreement
constexpr DWORD kSetPropertyFlags = 1;

struct ContextFree {
    void operator()(PCCERT_CONTEXT context) const { CertFreeCertificateContext(context); }
};
using ContextPtr = std::unique_ptr<const CERT_CONTEXT, ContextFree>;

struct StoreClose {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG); }
};
using StorePtr = std::unique_ptr<void, StoreClose>;

// A zero last error would read as ERROR_SUCCESS to the callers, so a failure without a code
// becomes NTE_FAIL.
LONG lastError() {
    const LONG code = static_cast<LONG>(GetLastError());
    return code != 0 ? code : NTE_FAIL;
}

uint32_t keySpecOf(PCCERT_CONTEXT cert) {
    BYTE usage = 0;
    // A certificate that states no key usage is treated as holding an exchange key.
    if (!CertGetIntendedKeyUsage(kEncoding, cert->pCertInfo, &usage, 1)) return kExchangeKey;
    return (usage & kExchangeUsages) != 0 ? kExchangeKey : kSignatureKey;
}

bool isSelfIssued(const CERT_INFO& info) {
    return info.Issuer.cbData == info.Subject.cbData &&
           std::memcmp(info.Issuer.pbData, info.Subject.pbData, info.Subject.cbData) == 0;
}

// Adds to the user's system store; a certificate already there counts as added.
LONG addToStore(const char* storeName, PCCERT_CONTEXT cert, const CRYPT_KEY_PROV_INFO* provInfo) {
    StorePtr store(CertOpenSystemStoreA(0, storeName));
    if (!store) return lastError();
    // Set before the add, since the store takes its own copy of the context together with its
    // properties.
    if (provInfo != nullptr && !CertSetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID,
                                                                  kSetPropertyFlags, provInfo)) {
        return lastError();
    }
    if (CertAddCertificateContextToStore(store.get(), cert, CERT_STORE_ADD_NEWER, nullptr)) {
        return ERROR_SUCCESS;
    }
    // Read before StorePtr closes the store on return, as that call could change the last error.
    const LONG code = lastError();
    return code == CRYPT_E_EXISTS ? ERROR_SUCCESS : code;
}

// The container name as the provider sees it: converted with the ANSI code page, so that it
// names the same registry key the ANSI registry calls wrote.
LONG addUserCertificate(PCCERT_CONTEXT cert, const std::string& container, uint32_t keySpec) {
    // Names have at most 99 bytes, which leaves room for the terminator that the -1 length
    // includes.
    WCHAR wideContainer[kContainerUnits] = {};
    if (MultiByteToWideChar(CP_ACP, 0, container.c_str(), -1, wideContainer,
                            static_cast<int>(kContainerUnits)) == 0) {
        return lastError();
    }
    WCHAR provider[sizeof kProviderName] = {};
    for (size_t i = 0; i < sizeof kProviderName; ++i)
        provider[i] = static_cast<WCHAR>(kProviderName[i]);
    // Holds pointers to the two local arrays, so it is valid only until this function returns.
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = wideContainer;
    info.pwszProvName = provider;
    info.dwProvType = kProviderType;
    info.dwKeySpec = keySpec;
    return addToStore("MY", cert, &info);
}

KeyRecord keyRecordOf(const KeyHint& hint, uint32_t keySpec, const BYTE* id, size_t idLength,
                      const char* serial, const char* tokenName) {
    KeyRecord record;
    record.keyLength = hint.keyLength;
    record.keySpec = keySpec;
    record.flags = kKeyFlags;
    record.keyId.assign(id, id + (idLength < kKeyIdMax ? idLength : kKeyIdMax));
    record.keyHint = hint.hint;
    record.tokenId = cutUtf8(serial, kTokenTextMax);
    record.tokenName = cutUtf8(tokenName, kTokenTextMax);
    return record;
}

LONG recordKey(RegistryCache& cache, const std::string& container, const KeyRecord& record) {
    // Called for each user key, but the cache reads the registry once and retries only after a
    // failure.
    const LONG loaded = cache.load(kTokenArea);
    if (loaded != ERROR_SUCCESS) return loaded;
    const LONG added = cache.add(container, record);
    return added == NTE_EXISTS ? ERROR_SUCCESS : added;
}

}  // namespace

LONG registerCert(const BYTE* der, DWORD length, const char* serial, bool isCA,
                  const char* tokenName, const BYTE* id, size_t idLength, RegistryCache& cache) {
    ContextPtr cert(CertCreateCertificateContext(kEncoding, der, length));
    if (!cert) return lastError();
    const CRYPT_BIT_BLOB& key = cert->pCertInfo->SubjectPublicKeyInfo.PublicKey;
    const auto hint = keyHintOf(key.pbData, key.cbData);
    // Comes before the CA branch, so a CA certificate also needs a key that keyHintOf can read; an
    // elliptic curve point, not starting with 0x30, ends here.
    if (!hint) return NTE_FAIL;
    const uint32_t keySpec = keySpecOf(cert.get());
    const Bytes idBytes(id, id + idLength);
    const std::string container = containerName(tokenName, serial, idBytes, hint->hint);

    if (isCA)
        return addToStore(isSelfIssued(*cert->pCertInfo) ? "ROOT" : "CA", cert.get(), nullptr);
    // If recording the key fails afterwards, the certificate stays in the store; a later run finds
    // it there, counts that as success and tries the record again.
    const LONG added = addUserCertificate(cert.get(), container, keySpec);
    if (added != ERROR_SUCCESS) return added;
    return recordKey(cache, container,
                     keyRecordOf(*hint, keySpec, id, idLength, serial, tokenName));
}

}  // namespace vaultix::registration
