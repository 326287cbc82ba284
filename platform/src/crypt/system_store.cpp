/*
 * Loads and saves the certificates of a current-user system store through the registry. Both
 * directions start from certificatesPath and createKey, so using a store brings its key into
 * being. Loading walks the subkeys and passes each readable blob to parseElement; saving derives
 * the subkey from the certificate's own hash and writes what serializeElement returns.
 */
#include "crypt/system_store.h"

#include <memory>

#include "platform/win32_registry.h"

namespace vaultix::crypt {

namespace {

struct KeyClose {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyPtr = std::unique_ptr<HKEY__, KeyClose>;

// Room for a thumbprint's 40 characters and the terminating null, with plenty to spare.
constexpr DWORD kNameCapacity = 256;

std::string certificatesPath(const std::string& name) {
    return "Software\\Microsoft\\SystemCertificates\\" + name + "\\Certificates";
}

LONG createKey(const std::string& path, KeyPtr& out) {
    HKEY key = nullptr;
    const LONG rc =
        RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // From here the key closes itself when out goes away; a null key is never passed to
    // RegCloseKey.
    out.reset(key);
    return rc;
}

// The "Blob" value of one certificate key; false when it is missing or not binary.
bool readBlob(HKEY certificates, const char* subkey, Bytes& out) {
    HKEY raw = nullptr;
    if (RegOpenKeyExA(certificates, subkey, 0, KEY_READ, &raw) != ERROR_SUCCESS) return false;
    KeyPtr key(raw);
    DWORD type = 0;
    DWORD size = 0;
    // This first query passes no buffer and only learns the type and size, which the second one
    // needs.
    if (RegQueryValueExA(key.get(), "Blob", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY) {
        return false;
    }
    out.assign(size, 0);
    // The value may change between the two queries: a larger one fails the call and a smaller one
    // fails the size comparison, so out never passes for a blob with stale zeros at its end.
    return RegQueryValueExA(key.get(), "Blob", nullptr, &type, out.data(), &size) ==
               ERROR_SUCCESS &&
           size == out.size();
}

}  // namespace

bool isSystemStoreName(const std::string& name) {
    // A backslash separates key levels in the registry, so a name with one would lead to a
    // different depth of the path.
    return !name.empty() && name.find('\\') == std::string::npos;
}

LONG loadSystemStore(const std::string& name, std::vector<StoreElement>& out) {
    KeyPtr certificates;
    LONG rc = createKey(certificatesPath(name), certificates);
    if (rc != ERROR_SUCCESS) return rc;
    for (DWORD index = 0;; ++index) {
        char subkey[kNameCapacity];
        // Reset for each key, since RegEnumKeyExA overwrites it with the length of the name it
        // returned.
        DWORD length = kNameCapacity;
        rc = RegEnumKeyExA(certificates.get(), index, subkey, &length, nullptr, nullptr, nullptr,
                           nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (rc == ERROR_MORE_DATA) continue;  // not a thumbprint
        // Elements found before the failure stay in out.
        if (rc != ERROR_SUCCESS) return rc;
        Bytes blob;
        if (!readBlob(certificates.get(), subkey, blob)) continue;
        if (auto element = parseElement(blob)) out.push_back(std::move(*element));
    }
}

LONG saveSystemStoreElement(const std::string& name, const Bytes& der,
                            const Properties& properties) {
    KeyPtr key;
    // The key name depends only on the DER, so saving the same certificate again overwrites its
    // blob instead of adding a second key.
    const LONG rc = createKey(certificatesPath(name) + "\\" + thumbprintHex(der), key);
    if (rc != ERROR_SUCCESS) return rc;
    // Windows keeps the thumbprint in the blob too, as the SHA-1 hash property.
    Properties persisted = properties;
    // try_emplace leaves a hash property the caller already supplied unchanged.
    persisted.try_emplace(CERT_SHA1_HASH_PROP_ID, sha1Of(der));
    const Bytes blob = serializeElement(der, persisted);
    return RegSetValueExA(key.get(), "Blob", 0, REG_BINARY, blob.data(),
                          static_cast<DWORD>(blob.size()));
}

}  // namespace vaultix::crypt
