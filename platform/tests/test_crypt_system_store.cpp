// The current user's system stores in the registry file: what an add writes, what a reopened
// store reads back, properties set through a store context, enumeration.
#include <gtest/gtest.h>

#include <string>

#include "crypt/store_element.h"
#include "test_crypt_support.h"
#include "test_files_support.h"
#include "testing/case_names.h"

namespace {

using crypt_test::Bytes;
using crypt_test::ContextPtr;
using crypt_test::createContext;
using crypt_test::makeCertificate;
using crypt_test::StorePtr;
using files_test::KeyPtr;

// The trailing backslash lets a store name be appended directly.
const std::string kStoresKey = "Software\\Microsoft\\SystemCertificates\\";

StorePtr openSystem(const char* name) {
    StorePtr store(CertOpenSystemStoreA(0, name));
    EXPECT_NE(store, nullptr) << name << " last error " << std::hex << GetLastError();
    return store;
}

// The certificates of a store, in enumeration order.
std::vector<Bytes> certificatesOf(HCERTSTORE store) {
    std::vector<Bytes> out;
    PCCERT_CONTEXT context = nullptr;
    // Each call frees the context passed in and returns the next one, so the loop releases nothing
    // itself. The bytes must be copied before the next call.
    while ((context = CertEnumCertificatesInStore(store, context)) != nullptr)
        out.emplace_back(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
    // Null marks both the end and a failure; only the last error tells them apart, so it is read
    // before any other call.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
    return out;
}

// The "Blob" of one certificate key, or nothing.
std::optional<Bytes> blobOf(const std::string& store, const std::string& thumbprint) {
    HKEY raw = nullptr;
    const std::string path = kStoresKey + store + "\\Certificates\\" + thumbprint;
    // A missing key is a normal answer here, while a key without a binary "Blob" value fails the
    // checks below.
    if (RegOpenKeyA(HKEY_CURRENT_USER, path.c_str(), &raw) != ERROR_SUCCESS) return std::nullopt;
    KeyPtr key(raw);
    DWORD type = 0;
    DWORD size = 0;
    // The call without a buffer only reports type and size; the second one fills a buffer of that
    // size.
    EXPECT_EQ(RegQueryValueExA(key.get(), "Blob", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    Bytes blob(size);
    EXPECT_EQ(RegQueryValueExA(key.get(), "Blob", nullptr, &type, blob.data(), &size),
              ERROR_SUCCESS);
    return blob;
}

// openssl's SHA-1 fingerprint of a DER certificate, without the colons.
std::string opensslThumbprint(const Bytes& der) {
    // The folder must live until the command has finished, as openssl reads the certificate from
    // it by path.
    vxtest::TempDir dir;
    const auto path = dir.write("cert.der", der);
    int status = 0;
    std::string out = crypt_test::runCommand(
        "openssl x509 -inform DER -noout -fingerprint -sha1 -in " + path.string(), &status);
    EXPECT_EQ(status, 0);
    std::string hex;
    // The label before the equals sign has letters such as "a" and "F" that also pass as hex
    // digits, so filtering starts after it.
    for (char c : out.substr(out.find('=') + 1))
        if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
    return hex;
}

// An owned copy of the property. The strings in CRYPT_KEY_PROV_INFO point into the buffer it was
// read to, and this one outlives that buffer.
struct ProvInfo {
    std::u16string container;
    std::u16string provider;
    DWORD type;
    DWORD keySpec;
};

void setProvInfo(PCCERT_CONTEXT context, const ProvInfo& info) {
    // The raw struct takes pointers to writable text, so the const strings are copied first. The
    // copies live until the call has returned.
    std::u16string container = info.container;
    std::u16string provider = info.provider;
    CRYPT_KEY_PROV_INFO raw{};
    raw.pwszContainerName = container.data();
    raw.pwszProvName = provider.data();
    raw.dwProvType = info.type;
    raw.dwKeySpec = info.keySpec;
    // A fatal check in a helper leaves only the helper, so the calling test still goes on after a
    // failure.
    ASSERT_TRUE(CertSetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, 1, &raw))
        << std::hex << GetLastError();
}

// The key-provider property read back with a size query first.
std::optional<ProvInfo> provInfoOf(PCCERT_CONTEXT context) {
    DWORD size = 0;
    // Nothing here touches the last error after a failed query, so a caller can still read why the
    // property was not returned.
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
        return std::nullopt;
    // The size is rounded up to whole 8-byte words with room to spare: 20 bytes give 3 words, and
    // 16 bytes also give 3.
    std::vector<uint64_t> buffer(size / 8 + 1);  // aligned as the struct needs
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(),
                                           &size)) {
        return std::nullopt;
    }
    const auto* raw = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
    // Both names are read as zero-terminated text, so this helper is for properties that have a
    // container and a provider name.
    return ProvInfo{raw->pwszContainerName, raw->pwszProvName, raw->dwProvType, raw->dwKeySpec};
}

// Gives each test its own empty registry file, so certificates stored by one test are not seen by
// another.
class SystemStore : public files_test::SandboxTest {};

TEST_F(SystemStore, AddIsWrittenUnderTheThumbprintAndReadBackAfterReopening) {
    const Bytes der = makeCertificate({.commonName = "Vaultix User"});
    {
        // The store and the context both end with this block, so what is read later has to come
        // from the registry and not from an open handle.
        StorePtr my = openSystem("MY");
        ContextPtr cert = createContext(der);
        // The property is set before the add, so it has to travel into the store with the
        // certificate.
        setProvInfo(cert.get(), {u"Card-0102-45-abcd", u"TavroCSP", PROV_RSA_FULL, AT_SIGNATURE});
        ASSERT_TRUE(
            CertAddCertificateContextToStore(my.get(), cert.get(), CERT_STORE_ADD_NEWER, nullptr));
    }
    // openssl computes the expected key name, which keeps the check independent of the hashing
    // under test. SHA-1 has 20 bytes, hence 40 hex digits.
    const std::string thumbprint = opensslThumbprint(der);
    ASSERT_EQ(thumbprint.size(), 40u);
    const auto blob = blobOf("MY", thumbprint);
    ASSERT_TRUE(blob);
    const auto element = vaultix::crypt::parseElement(*blob);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->der, der);
    EXPECT_EQ(element->properties.count(CERT_KEY_PROV_INFO_PROP_ID), 1u);
    // The thumbprint is kept as the SHA-1 hash property, as Windows keeps it.
    ASSERT_EQ(element->properties.count(CERT_SHA1_HASH_PROP_ID), 1u);
    EXPECT_EQ(crypt_test::hexUpper(element->properties.at(CERT_SHA1_HASH_PROP_ID)), thumbprint);

    StorePtr reopened = openSystem("MY");
    ASSERT_EQ(certificatesOf(reopened.get()), std::vector<Bytes>{der});
    PCCERT_CONTEXT first = CertEnumCertificatesInStore(reopened.get(), nullptr);
    ASSERT_NE(first, nullptr);
    // This context is not passed back to the enumeration, so it needs an owner. Being declared
    // after the store, it is freed before the store closes.
    ContextPtr held(first);
    const auto info = provInfoOf(first);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->container, u"Card-0102-45-abcd");
    EXPECT_EQ(info->provider, u"TavroCSP");
    EXPECT_EQ(info->type, static_cast<DWORD>(PROV_RSA_FULL));
    EXPECT_EQ(info->keySpec, static_cast<DWORD>(AT_SIGNATURE));
}

TEST_F(SystemStore, StoresAreSeparateAndSecondAddOfTheSameCertificateChangesNothing) {
    const Bytes root = makeCertificate({.commonName = "Vaultix Root", .caConstraint = true});
    ContextPtr cert = createContext(root);
    {
        StorePtr store = openSystem("ROOT");
        ASSERT_TRUE(CertAddCertificateContextToStore(store.get(), cert.get(), CERT_STORE_ADD_NEWER,
                                                     nullptr));
    }
    // Taken after the first handle is closed. Comparing the whole file later shows that the
    // refused add wrote nothing at all, not even a changed property.
    const std::string before = files_test::readFile(registryFile());
    StorePtr store = openSystem("ROOT");
    // CERT_STORE_ADD_NEWER replaces an entry only by a newer certificate. The same one is not
    // newer, so the add fails with CRYPT_E_EXISTS.
    EXPECT_FALSE(
        CertAddCertificateContextToStore(store.get(), cert.get(), CERT_STORE_ADD_NEWER, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_EXISTS));
    EXPECT_EQ(files_test::readFile(registryFile()), before);
    EXPECT_EQ(certificatesOf(store.get()).size(), 1u);
    // The temporary store owner lives to the end of the full expression, so the store stays open
    // while it is enumerated.
    EXPECT_TRUE(certificatesOf(openSystem("CA").get()).empty());
    EXPECT_TRUE(certificatesOf(openSystem("MY").get()).empty());
}

TEST_F(SystemStore, PropertySetOnAStoreContextIsWrittenThroughAndRemovable) {
    const Bytes der = makeCertificate({.commonName = "Vaultix Later"});
    {
        StorePtr my = openSystem("MY");
        ContextPtr cert = createContext(der);
        PCCERT_CONTEXT stored = nullptr;
        // The last argument receives the store's own context for the new entry. The caller has to
        // free it, which held does.
        ASSERT_TRUE(
            CertAddCertificateContextToStore(my.get(), cert.get(), CERT_STORE_ADD_NEW, &stored));
        ContextPtr held(stored);
        EXPECT_FALSE(provInfoOf(cert.get()));
        // Set after the add and with no further store call, so the reopened store below can only
        // show it if setting the property wrote it out.
        setProvInfo(stored, {u"later", u"TavroCSP", PROV_RSA_FULL, AT_KEYEXCHANGE});
        // The caller's own context is a different certificate entry.
        EXPECT_FALSE(provInfoOf(cert.get()));
    }
    {
        StorePtr my = openSystem("MY");
        ContextPtr first(CertEnumCertificatesInStore(my.get(), nullptr));
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(provInfoOf(first.get()));
        EXPECT_EQ(provInfoOf(first.get())->container, u"later");
        // Null data removes the property instead of setting an empty one.
        ASSERT_TRUE(
            CertSetCertificateContextProperty(first.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, nullptr));
    }
    // A third handle shows that the removal was written too, and not just made in the second
    // handle's memory.
    StorePtr my = openSystem("MY");
    ContextPtr first(CertEnumCertificatesInStore(my.get(), nullptr));
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(provInfoOf(first.get()));
    // This error comes from the size query inside provInfoOf. The query must be the last call
    // before this line that can set it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
}

TEST_F(SystemStore, EnumerationKeepsAddOrderWithinOneHandle) {
    StorePtr ca = openSystem("CA");
    std::vector<Bytes> added;
    for (const char* cn : {"Vaultix CA 1", "Vaultix CA 2", "Vaultix CA 3"}) {
        // The certificates share one cached key and one serial number, so the common name is what
        // makes them different.
        added.push_back(makeCertificate({.commonName = cn, .caConstraint = true}));
        ContextPtr cert = createContext(added.back());
        ASSERT_TRUE(
            CertAddCertificateContextToStore(ca.get(), cert.get(), CERT_STORE_ADD_NEW, nullptr));
    }
    EXPECT_EQ(certificatesOf(ca.get()), added);
    // Add order is promised for the handle that did the adding. After reopening only the set of
    // certificates counts, so both lists are sorted before they are compared.
    auto reread = certificatesOf(openSystem("CA").get());
    std::sort(reread.begin(), reread.end());
    std::sort(added.begin(), added.end());
    EXPECT_EQ(reread, added);
}

TEST_F(SystemStore, DamagedBlobIsLeftOutAndBadNamesAreRefused) {
    HKEY raw = nullptr;
    // The entry is made with registry calls, going round the certificate functions, so the store
    // meets the damaged data only when it is opened and read.
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, (kStoresKey + "MY\\Certificates\\00").c_str(), &raw),
              ERROR_SUCCESS);
    KeyPtr key(raw);
    const BYTE broken[] = {0x20, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0, 0, 0, 0x30};
    ASSERT_EQ(RegSetValueExA(key.get(), "Blob", 0, REG_BINARY, broken, sizeof broken),
              ERROR_SUCCESS);
    // One unreadable entry must not stop the store from opening. It is skipped, and the
    // enumeration still ends with CRYPT_E_NOT_FOUND, which certificatesOf checks.
    EXPECT_TRUE(certificatesOf(openSystem("MY").get()).empty());
    // A store name is one key name. Joined to the stores' path, the second name would lead to the
    // subkey holding MY's certificates.
    for (const char* name : {"", "MY\\Certificates"}) {
        EXPECT_EQ(CertOpenSystemStoreA(0, name), nullptr) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
    }
}

TEST(KeyProvInfo, SizeQueryShortBufferAndParametersRoundTrip) {
    // This certificate is never added to a store, so the test needs no sandbox and covers
    // properties kept on a context alone.
    ContextPtr cert = createContext(makeCertificate({}));
    std::u16string container = u"container";
    BYTE data[] = {1, 2, 3};
    CRYPT_KEY_PROV_PARAM param{7, data, sizeof data, 9};
    // The fields follow the struct's order: container, no provider, type 24, flags 5, one
    // parameter, then the key spec.
    CRYPT_KEY_PROV_INFO info{container.data(), nullptr, 24, 5, 1, &param, AT_KEYEXCHANGE};
    ASSERT_TRUE(
        CertSetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info));

    DWORD size = 0;
    ASSERT_TRUE(
        CertGetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
    std::vector<uint64_t> buffer(size / 8 + 1);
    // One byte too few is the closest failing size. The call must refuse it and put the needed
    // size back in shortSize. Using a separate variable keeps size intact for the full read.
    DWORD shortSize = size - 1;
    EXPECT_FALSE(CertGetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID,
                                                   buffer.data(), &shortSize));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(shortSize, size);
    ASSERT_TRUE(CertGetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID,
                                                  buffer.data(), &size));
    const auto* out = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
    const auto* begin = reinterpret_cast<const BYTE*>(buffer.data());
    EXPECT_EQ(std::u16string(out->pwszContainerName), container);
    // A missing provider name has to come back as null and not as an empty string.
    EXPECT_EQ(out->pwszProvName, nullptr);
    EXPECT_EQ(out->dwProvType, 24u);
    EXPECT_EQ(out->dwFlags, 5u);
    EXPECT_EQ(out->dwKeySpec, static_cast<DWORD>(AT_KEYEXCHANGE));
    ASSERT_EQ(out->cProvParam, 1u);
    EXPECT_EQ(out->rgProvParam[0].dwParam, 7u);
    EXPECT_EQ(out->rgProvParam[0].dwFlags, 9u);
    ASSERT_EQ(out->rgProvParam[0].cbData, 3u);
    EXPECT_EQ(Bytes(out->rgProvParam[0].pbData, out->rgProvParam[0].pbData + 3),
              Bytes(data, data + 3));
    // Everything it points at lies inside the caller's buffer.
    for (const void* p : {static_cast<const void*>(out->pwszContainerName),
                          static_cast<const void*>(out->rgProvParam),
                          static_cast<const void*>(out->rgProvParam[0].pbData)}) {
        // The range is half open: begin is allowed, begin + size is one past the last byte. A
        // pointer left aimed at the container, param or data above would fall outside it.
        EXPECT_GE(static_cast<const BYTE*>(p), begin);
        EXPECT_LT(static_cast<const BYTE*>(p), begin + size);
    }
}

TEST(CertificateProperty, Sha1HashIsComputedAndUnsetPropertyIsNotFound) {
    const Bytes der = makeCertificate({});
    ContextPtr cert = createContext(der);
    // A SHA-1 hash has 20 bytes. Nothing set this property on the context, so the call has to work
    // it out from the certificate.
    Bytes hash(20);
    DWORD size = 20;
    ASSERT_TRUE(
        CertGetCertificateContextProperty(cert.get(), CERT_SHA1_HASH_PROP_ID, hash.data(), &size));
    EXPECT_EQ(crypt_test::hexUpper(hash), opensslThumbprint(der));
    size = 0;
    // The size query alone already reports that a property is missing.
    EXPECT_FALSE(
        CertGetCertificateContextProperty(cert.get(), CERT_FRIENDLY_NAME_PROP_ID, nullptr, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
}

// One row of the table below. When present is FALSE the two bytes are not compared, as the test
// returns first.
struct UsageCase {
    const char* usage;  // openssl's words, "" for no extension
    BOOL present;
    BYTE first;
    BYTE second;
};

class IntendedKeyUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(IntendedKeyUsage, GivesTheExtensionsBytes) {
    const UsageCase& c = GetParam();
    ContextPtr cert = createContext(makeCertificate({.keyUsage = c.usage}));
    // The filler shows that both bytes are written. An extension with one byte of bits must still
    // clear the second, or 0xEE would remain.
    BYTE usage[2] = {0xEE, 0xEE};
    // A stale error is planted so that the zero expected below must come from the call. FALSE with
    // last error 0 means there is no such extension, and a real failure would leave a code.
    SetLastError(0xDEAD);
    EXPECT_EQ(CertGetIntendedKeyUsage(X509_ASN_ENCODING, cert->pCertInfo, usage, 2), c.present);
    if (!c.present) {
        EXPECT_EQ(GetLastError(), 0u);
        return;
    }
    EXPECT_EQ(usage[0], c.first);
    EXPECT_EQ(usage[1], c.second);
}

// Usage bits count from the top of the first byte: digitalSignature 0x80, nonRepudiation 0x40,
// keyEncipherment 0x20, dataEncipherment 0x10, keyAgreement 0x08, keyCertSign 0x04, cRLSign 0x02.
// So 0x80 + 0x20 + 0x10 gives 0xB0. decipherOnly is the ninth bit and opens the second byte as
// 0x80.
INSTANTIATE_TEST_SUITE_P(
    Usages, IntendedKeyUsage,
    ::testing::Values(UsageCase{"", FALSE, 0, 0},
                      UsageCase{"critical,digitalSignature,nonRepudiation", TRUE, 0xC0, 0},
                      UsageCase{"keyEncipherment", TRUE, 0x20, 0},
                      UsageCase{"digitalSignature,keyEncipherment,dataEncipherment", TRUE, 0xB0, 0},
                      UsageCase{"keyAgreement", TRUE, 0x08, 0},
                      UsageCase{"keyCertSign,cRLSign", TRUE, 0x06, 0},
                      UsageCase{"digitalSignature,decipherOnly", TRUE, 0x80, 0x80}),
    [](const auto& info) {
        // A test name cannot be empty, so the row without an extension is called "none".
        return vxtest::caseName(*info.param.usage ? info.param.usage : "none");
    });

}  // namespace
