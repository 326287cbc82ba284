/*
 * Mirrors one token area of the provider's registry tree, containers with up to two keys, in
 * memory and writes new keys through to it. load() comes first: it fixes the token area that
 * write() builds its paths from and fills containers_, which find() and add() then work on without
 * reading the registry again. add() changes the memory copy first, calls write(), and takes the
 * change back when writing fails. On reading, a key that is incomplete, repeats a key spec or
 * comes third in its container is left out, so a half-written key does not count as present.
 */
#include "registration/registry_cache.h"

#include <cstring>
#include <memory>
#include <optional>

namespace vaultix::registration {

namespace {

// Longest token area accepted; load() puts "default" in place of a longer one.
constexpr size_t kTokenAreaMax = 210;
constexpr DWORD kNameCapacity = 100;  // container and key names, terminator included
constexpr DWORD kValueCapacity = 64;
constexpr size_t kPathMax = 260;
constexpr size_t kPathMargin = 50;

struct KeyClose {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyPtr = std::unique_ptr<HKEY__, KeyClose>;

// Opens an existing subkey without creating it. Failure gives an empty pointer, which
// readContainer takes as a reason to skip the entry, not as an error.
KeyPtr openKey(HKEY parent, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyA(parent, name.c_str(), &key) != ERROR_SUCCESS) return nullptr;
    return KeyPtr(key);
}

// The dwIndex-th subkey name; the code of RegEnumKeyExA.
LONG subkeyName(HKEY key, DWORD index, std::string& out) {
    char name[kNameCapacity] = {};
    DWORD length = kNameCapacity;
    const LONG rc = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    // On success length excludes the terminator, so a name of 99 characters is the longest that
    // fits the buffer of 100.
    if (rc == ERROR_SUCCESS) out.assign(name, length < kNameCapacity ? length : 0);
    return rc;
}

// Up to 64 bytes of a value; nullopt when missing or larger.
std::optional<Bytes> readValue(HKEY key, const char* name) {
    BYTE data[kValueCapacity] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    // A value of 64 bytes still fits; with 65 the call fails with ERROR_MORE_DATA, so the caller
    // sees the value as missing.
    if (RegQueryValueExA(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return Bytes(data, data + (size < sizeof data ? size : sizeof data));
}

// Only the size is tested, not the registry type: any value of exactly four bytes is taken as a
// number in the machine's byte order.
std::optional<uint32_t> readDword(HKEY key, const char* name) {
    auto data = readValue(key, name);
    if (!data || data->size() != sizeof(uint32_t)) return std::nullopt;
    uint32_t value = 0;
    std::memcpy(&value, data->data(), sizeof value);
    return value;
}

// Cuts at the first zero byte, undoing the terminator textBytes adds. Text stored without a
// terminator is kept whole.
std::optional<std::string> readText(HKEY key, const char* name) {
    auto data = readValue(key, name);
    if (!data) return std::nullopt;
    std::string text(data->begin(), data->end());
    const auto end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
}

// A key whose seven values are all present.
std::optional<KeyRecord> readRecord(HKEY key) {
    const auto keyLength = readDword(key, "KeyLen");
    const auto keySpec = readDword(key, "KeyUsage");
    const auto flags = readDword(key, "Flags");
    auto keyId = readValue(key, "KeyID");
    auto keyHint = readValue(key, "KeyHint");
    auto tokenId = readText(key, "TokenID");
    auto tokenName = readText(key, "TokenName");
    // Presence counts here, not content: an empty KeyID passes, while a KeyHint over 64 bytes or a
    // KeyLen that is not four bytes long rejects the key.
    if (!keyLength || !keySpec || !flags || !keyId || !keyHint || !tokenId || !tokenName) {
        return std::nullopt;
    }
    return KeyRecord{*keyLength,
                     *keySpec,
                     *flags,
                     std::move(*keyId),
                     std::move(*keyHint),
                     std::move(*tokenId),
                     std::move(*tokenName)};
}

// Within a container the key spec identifies a key; both readContainer and add rely on this test
// to keep it unique.
bool hasKeySpec(const Container& container, uint32_t keySpec) {
    for (const KeyRecord& key : container.keys)
        if (key.keySpec == keySpec) return true;
    return false;
}

Bytes dwordBytes(uint32_t value) {
    Bytes out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

// The terminator is part of the stored size of a registry string, so "01" becomes three bytes.
Bytes textBytes(const std::string& text) {
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

LONG setWithRegistry(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
    return RegSetValueExA(key, name, 0, type, data, size);
}

}  // namespace

// Values go to the real registry by default. The other constructor swaps only the setting of
// values, so that a failure halfway through write() can be produced; keys are still created in the
// registry.
RegistryCache::RegistryCache() : RegistryCache(setWithRegistry) {}

RegistryCache::RegistryCache(ValueSetter setValue) : setValue_(std::move(setValue)) {}

// Reads the area once. After a success later calls return at once, whatever area they name; after
// a failure the next call starts again from an empty list.
LONG RegistryCache::load(const char* tokenArea) {
    if (state_ == State::Loaded) return ERROR_SUCCESS;
    containers_.clear();
    // A null area or one over 210 characters becomes "default"; exactly 210 is still used as
    // given.
    tokenArea_ =
        tokenArea == nullptr || std::strlen(tokenArea) > kTokenAreaMax ? "default" : tokenArea;
    HKEY raw = nullptr;
    const std::string path = std::string(kCspBaseKey) + "\\" + tokenArea_;
    // RegCreateKeyA opens the key or creates it, so an area that does not exist yet loads as an
    // empty one.
    LONG rc = RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &raw);
    if (rc != ERROR_SUCCESS) {
        state_ = State::Failed;
        return rc;
    }
    KeyPtr tokenKey(raw);
    // Every container and every key subkey is read: one past a count would be written again.
    for (DWORD index = 0;; ++index) {
        std::string name;
        rc = subkeyName(tokenKey.get(), index, name);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) {
            // A partial list must not remain: a container absent from it would look new to add().
            // This covers a container name too long for subkeyName as well.
            containers_.clear();
            state_ = State::Failed;
            return rc;
        }
        readContainer(tokenKey.get(), name);
    }
    state_ = State::Loaded;
    return ERROR_SUCCESS;
}

// Adds one container with its usable keys. An entry that cannot be used is skipped with
// ERROR_SUCCESS, so it does not stop the load.
LONG RegistryCache::readContainer(HKEY tokenKey, const std::string& name) {
    // Length of the full path: base key, separator, token area, separator, container name. The key
    // loop adds one more separator and the key name before comparing with 260.
    const size_t containerPath = std::strlen(kCspBaseKey) + 1 + tokenArea_.size() + 1 + name.size();
    if (containerPath > kPathMax) return ERROR_SUCCESS;
    KeyPtr containerKey = openKey(tokenKey, name);
    if (!containerKey) return ERROR_SUCCESS;
    Container container{name, {}};
    for (DWORD index = 0;; ++index) {
        std::string keyName;
        const LONG rc = subkeyName(containerKey.get(), index, keyName);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        // A name too long for the layout is passed over; any other failure ends the keys.
        if (rc == ERROR_MORE_DATA || containerPath + 1 + keyName.size() > kPathMax) continue;
        if (rc != ERROR_SUCCESS) break;
        KeyPtr key = openKey(containerKey.get(), keyName);
        if (!key) continue;
        auto record = readRecord(key.get());
        // The first key of a given spec wins, and after two keys the rest are ignored, which are
        // the same limits add() enforces.
        if (!record || container.keys.size() >= 2 || hasKeySpec(container, record->keySpec)) {
            continue;
        }
        container.keys.push_back(std::move(*record));
    }
    // A container is kept even when none of its keys was usable, so find() reports it and add()
    // can put keys into it.
    containers_.push_back(std::move(container));
    return ERROR_SUCCESS;
}

// The pointer refers into containers_, so a later add() or a repeated load() may invalidate it. An
// unknown name gives null.
const Container* RegistryCache::find(const std::string& name) const {
    for (const Container& container : containers_)
        if (container.name == name) return &container;
    return nullptr;
}

// Adds a key to a container, creating the container if needed, in memory and in the registry. The
// position is kept instead of a pointer because undoing a new container needs it for erase().
LONG RegistryCache::add(const std::string& containerName, const KeyRecord& record) {
    size_t index = 0;
    while (index < containers_.size() && containers_[index].name != containerName)
        ++index;
    const bool created = index == containers_.size();
    if (created) containers_.push_back(Container{containerName, {}});
    Container& container = containers_[index];
    // Neither refusal can leave an empty new container behind, since a container just created has
    // no keys. A repeated spec is reported as NTE_EXISTS even when the container is full.
    if (hasKeySpec(container, record.keySpec)) return NTE_EXISTS;
    if (container.keys.size() >= 2) return NTE_SYS_ERR;
    container.keys.push_back(record);
    const LONG rc = write(containerName, record);
    if (rc == ERROR_SUCCESS) return rc;
    // Take back exactly what was added: the whole container if it was new, otherwise only its last
    // key, which is the one pushed above.
    if (created) {
        containers_.erase(containers_.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
        container.keys.pop_back();
    }
    return rc;
}

// Creates the key's path and sets its seven values. It stops at the first failure and leaves what
// is already written; readRecord passes over such a key at the next load.
LONG RegistryCache::write(const std::string& containerName, const KeyRecord& record) const {
    const std::string path = std::string(kCspBaseKey) + "\\" + tokenArea_ + "\\" + containerName +
                             "\\" + keySubkeyName(record.keySpec) + "\\";
    // The margin of 50 under the limit of 260 allows a path of 210 characters, trailing backslash
    // included; 211 gives NTE_FAIL before anything is created.
    if (path.size() + kPathMargin > kPathMax) return NTE_FAIL;
    HKEY raw = nullptr;
    const LONG created = RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &raw);
    if (created != ERROR_SUCCESS) return created;
    KeyPtr key(raw);
    struct Value {
        const char* name;
        DWORD type;
        Bytes data;
    };
    const Value values[] = {
        {"KeyLen", REG_DWORD, dwordBytes(record.keyLength)},
        {"KeyUsage", REG_DWORD, dwordBytes(record.keySpec)},
        {"Flags", REG_DWORD, dwordBytes(record.flags)},
        {"KeyID", REG_BINARY, record.keyId},
        {"KeyHint", REG_BINARY, record.keyHint},
        {"TokenID", REG_EXPAND_SZ, textBytes(record.tokenId)},
        {"TokenName", REG_EXPAND_SZ, textBytes(record.tokenName)},
    };
    // A key missing any of its values is no key for the provider: stop and report.
    for (const Value& value : values) {
        const LONG rc = setValue_(key.get(), value.name, value.type, value.data.data(),
                                  static_cast<DWORD>(value.data.size()));
        if (rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
}

}  // namespace vaultix::registration
