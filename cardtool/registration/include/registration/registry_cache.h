// The provider's registry area under HKEY_CURRENT_USER "Software\TavroVaultix\CSP": one token
// area, then one key per container, then one per key type ("KEYEX", "SIG") holding the
// seven values of a KeyRecord. The cache lists what one registration run found and added.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "registration/key_record.h"

namespace vaultix::registration {

constexpr char kCspBaseKey[] = "Software\\TavroVaultix\\CSP";
constexpr char kTokenArea[] = "pkcs11";

// How the cache sets a value; tests put a failing one in.
using ValueSetter =
    std::function<LONG(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size)>;

class RegistryCache {
  public:
    enum class State { NotLoaded, Loaded, Failed };

    RegistryCache();
    explicit RegistryCache(ValueSetter setValue);

    // Reads the token area (created when missing; an absent or longer than 210 characters name
    // becomes "default"): up to 100 containers with up to 20 keys each, a key counting only with
    // all seven values. Done once; after a failure the next call tries again. A Win32 code.
    LONG load(const char* tokenArea);

    // Exact, case-sensitive; null when none.
    const Container* find(const std::string& name) const;

    // Adds the record under the container (made when missing) and writes its registry key.
    // ERROR_SUCCESS when written; NTE_EXISTS when the container already has a key of that type
    // (nothing written); NTE_SYS_ERR when it has two keys; NTE_FAIL when the key's
    // path is too long; the registry's code when the key cannot be made or one of its values
    // cannot be set (the record is then dropped again, so a later run writes it anew).
    LONG add(const std::string& containerName, const KeyRecord& record);

    State state() const { return state_; }
    const std::vector<Container>& containers() const { return containers_; }

  private:
    LONG readContainer(HKEY tokenKey, const std::string& name);
    LONG write(const std::string& containerName, const KeyRecord& record) const;

    ValueSetter setValue_;
    State state_ = State::NotLoaded;
    std::string tokenArea_;
    std::vector<Container> containers_;
};

}  // namespace vaultix::registration
