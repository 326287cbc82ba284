// Registry key calls: open, create, enumerate, delete, close.
//
// Rights asked for with samDesired are kept on the handle and checked by the calls that need
// them, so code that would be refused on Windows is refused here too. KEY_WOW64_* views and
// volatile keys do not exist here: there is one view, and every key is saved.
#include <string.h>

#include <iterator>

#include "registry/access.h"

namespace reg = platform::reg;

namespace {

// Walks from base (the key at depth skip of path) down the rest of path.
const reg::Key* descend(const reg::Key& base, const reg::KeyPath& path, size_t skip) {
    const reg::Key* key = &base;
    for (size_t i = skip; i < path.names.size() && key != nullptr; ++i) {
        key = key->find_subkey(path.names[i]);
    }
    return key;
}

// The key hKey names and the one lpSubKey names below it, to be opened with access.
LONG locate(HKEY hKey, LPCSTR lpSubKey, REGSAM access, reg::OpenKey& base, reg::OpenKey& target) {
    LONG rc = reg::resolve(hKey, base);
    if (rc != ERROR_SUCCESS) return rc;
    target.access = access;
    return reg::append_subkey(base.path, lpSubKey, target.path);
}

LONG open_key(HKEY hKey, LPCSTR lpSubKey, REGSAM access, PHKEY phkResult) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    reg::OpenKey base, target;
    LONG rc = locate(hKey, lpSubKey, access, base, target);
    if (rc != ERROR_SUCCESS) return rc;
    if (reg::is_predefined(hKey) && target.path.names.empty()) {
        *phkResult = hKey;  // a hive root always exists
        return ERROR_SUCCESS;
    }
    rc = reg::read_key(hKey, 0, [&](const reg::Key& key, const FILETIME&) -> LONG {
        return descend(key, target.path, base.path.names.size()) ? ERROR_SUCCESS
                                                                 : ERROR_FILE_NOT_FOUND;
    });
    if (rc == ERROR_SUCCESS) *phkResult = reg::open_handle(target);
    return rc;
}

LONG create_key(HKEY hKey, LPCSTR lpSubKey, REGSAM access, PHKEY phkResult,
                LPDWORD lpdwDisposition) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    reg::OpenKey base, target;
    LONG rc = locate(hKey, lpSubKey, access, base, target);
    if (rc != ERROR_SUCCESS) return rc;
    bool created = false;
    if (target.path.names.size() == base.path.names.size()) {
        rc = open_key(hKey, nullptr, access, phkResult);  // nothing below hKey to create
    } else {
        rc = reg::write_key(hKey, KEY_CREATE_SUB_KEY,
                            [&](reg::Tree& tree, reg::Key&, bool& changed) -> LONG {
                                tree.create(target.path, created);
                                changed = created;
                                return ERROR_SUCCESS;
                            });
        if (rc == ERROR_SUCCESS) *phkResult = reg::open_handle(target);
    }
    if (rc == ERROR_SUCCESS && lpdwDisposition != nullptr) {
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return rc;
}

}  // namespace

extern "C" {

LONG WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return open_key(hKey, lpSubKey, KEY_ALL_ACCESS, phkResult);
}

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return open_key(hKey, lpSubKey, samDesired, phkResult);
}

LONG WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return create_key(hKey, lpSubKey, KEY_ALL_ACCESS, phkResult, nullptr);
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                            const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    return create_key(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition);
}

LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                          LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                          PFILETIME lpftLastWriteTime) {
    if (lpName == nullptr || lpcchName == nullptr || lpReserved != nullptr ||
        (lpClass != nullptr && lpcchClass == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    return reg::read_key(
        hKey, KEY_ENUMERATE_SUB_KEYS, [&](const reg::Key& key, const FILETIME& modified) -> LONG {
            if (dwIndex >= key.subkeys.size()) return ERROR_NO_MORE_ITEMS;
            const std::string& name = std::next(key.subkeys.begin(), dwIndex)->second->name;
            if (*lpcchName <= name.size()) return ERROR_MORE_DATA;
            memcpy(lpName, name.c_str(), name.size() + 1);
            *lpcchName = static_cast<DWORD>(name.size());
            if (lpClass != nullptr && *lpcchClass > 0) lpClass[0] = '\0';
            if (lpcchClass != nullptr) *lpcchClass = 0;  // keys have no class
            // Keys carry no time of their own: the registry's last save.
            if (lpftLastWriteTime != nullptr) *lpftLastWriteTime = modified;
            return ERROR_SUCCESS;
        });
}

LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
    reg::OpenKey base, target;
    LONG rc = locate(hKey, lpSubKey, 0, base, target);
    if (rc != ERROR_SUCCESS) return rc;
    const reg::KeyPath& path = target.path;
    if (path.names.empty()) return ERROR_ACCESS_DENIED;  // a hive root cannot go
    return reg::write_key(hKey, 0, [&](reg::Tree& tree, reg::Key&, bool& changed) -> LONG {
        reg::Key* parent = tree.find_parent(path);
        reg::Key* doomed = parent ? parent->find_subkey(path.names.back()) : nullptr;
        if (doomed == nullptr) return ERROR_FILE_NOT_FOUND;
        if (!doomed->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->subkeys.erase(reg::fold(path.names.back()));
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegCloseKey(HKEY hKey) {
    return reg::close_handle(hKey);
}

}  // extern "C"
