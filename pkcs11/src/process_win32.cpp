/*
 * Pins the module in memory and sees to it that OpenSSL's crypto library is loaded before use.
 * prepareProcess accepts a copy already loaded under that name, else tries the registry's folder
 * and then the module's own. Both helpers give a folder ending in a backslash, or an empty string
 * on failure, which the loop skips.
 */
#include <windows.h>

#include <string>

#include "process.h"

namespace vxp11 {
namespace {

constexpr wchar_t kCryptoLibrary[] = L"libcrypto-3-x64.dll";

std::wstring installFolder() {
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TavroVaultix", L"InstallDir", RRF_RT_REG_SZ,
                     nullptr, value, &size) != ERROR_SUCCESS)
        return {};
    std::wstring dir(value);
    if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
    return dir;
}

std::wstring moduleFolder(HMODULE self) {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    // A result of MAX_PATH means that the path was cut short.
    if (n == 0 || n >= MAX_PATH) return {};
    std::wstring dir(path, n);
    return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

}  // namespace

uint64_t currentProcessId() {
    return GetCurrentProcessId();
}

bool prepareProcess() {
    HMODULE self = nullptr;
    // Pinned: the card-image reader's card outlives a FreeLibrary of the module.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&prepareProcess), &self))
        return false;
    if (GetModuleHandleW(kCryptoLibrary)) return true;
    // OpenSSL is delay-loaded: once this copy is loaded, the module's calls resolve to it.
    for (const std::wstring& dir : {installFolder(), moduleFolder(self)}) {
        if (dir.empty()) continue;
        const std::wstring path = dir + kCryptoLibrary;
        // With this flag and a full path, the library's own dependencies are looked for in its
        // folder first.
        if (LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return true;
    }
    return false;
}

void atFork(void (*)(), void (*)(), void (*)()) {}

}  // namespace vxp11
