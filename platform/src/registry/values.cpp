// Registry value calls: set, query, delete.
#include <string.h>

#include <string>
#include <vector>

#include "registry/access.h"

namespace reg = platform::reg;

namespace {

// Stores, reads and deletes single registry values for the Win32 calls. Each entry point wraps its
// work in a lambda and hands it, with the access right it needs, to reg::write_key or
// reg::read_key, which supply the key. Bytes are stored just as the writer passed them; missing
// string terminators are added only on the way out, in as_read.
bool is_string_type(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The data as a reader receives it: string types always end with their terminator (one NUL,
// two for REG_MULTI_SZ), even when the writer left it out, so the reported size covers it and
// a caller may use the buffer as a C string.
std::vector<BYTE> as_read(const reg::Value& v) {
    std::vector<BYTE> data = v.data;
    if (!is_string_type(v.type)) return data;
    if (data.empty() || data.back() != 0) data.push_back(0);
    // REG_MULTI_SZ data "ab" has one NUL by now and gains a second here, giving 4 bytes; empty
    // data ends up as two NULs. The size test comes first so that size() - 2 cannot wrap.
    if (v.type == REG_MULTI_SZ && (data.size() < 2 || data[data.size() - 2] != 0)) {
        data.push_back(0);
    }
    return data;
}

// A null name and an empty one address the same value.
std::string value_name(LPCSTR name) {
    return name == nullptr ? std::string() : name;
}

}  // namespace

extern "C" {

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
    const std::string name = value_name(lpValueName);
    if (!reg::valid_value_name(name) || (lpData == nullptr && cbData > 0) ||
        cbData > reg::kMaxValueSize) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<BYTE> data(lpData, lpData + cbData);
    return reg::write_key(hKey, KEY_SET_VALUE, [&](reg::Tree&, reg::Key& key, bool& changed) {
        const reg::Value* old = key.find_value(name);
        // Compares the raw stored bytes, so "ab" with and without its NUL counts as a change
        // although both read back alike.
        changed = old == nullptr || old->type != dwType || old->data != data;
        if (changed) key.set_value(name, dwType, data);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                             LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::string name = value_name(lpValueName);
    return reg::read_key(hKey, KEY_QUERY_VALUE, [&](const reg::Key& key, const FILETIME&) -> LONG {
        const reg::Value* v = key.find_value(name);
        if (v == nullptr) return ERROR_FILE_NOT_FOUND;
        const std::vector<BYTE> data = as_read(*v);
        const DWORD size = static_cast<DWORD>(data.size());
        if (lpType != nullptr) *lpType = v->type;
        if (lpData == nullptr) {
            if (lpcbData != nullptr) *lpcbData = size;
            return ERROR_SUCCESS;
        }
        // The caller's room must be read before the needed size overwrites it. With room 2 and 3
        // bytes of data the caller gets 3 and ERROR_MORE_DATA, and lpData stays untouched.
        const DWORD room = *lpcbData;
        *lpcbData = size;
        if (room < size) return ERROR_MORE_DATA;
        if (size > 0) memcpy(lpData, data.data(), size);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    const std::string name = value_name(lpValueName);
    return reg::write_key(hKey, KEY_SET_VALUE, [&](reg::Tree&, reg::Key& key, bool& changed) {
        changed = key.delete_value(name);
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

}  // extern "C"
