/*
 * Forms the opensc.conf path from the directory and stores it as a string value under a
 * machine-wide key. main calls this only after the file itself was updated, so a failure here
 * comes on top of a finished file change.
 */
#include "registry_update.h"

#include <cstdio>
#include <cstring>

namespace pathsetup {

namespace {

constexpr char kKey[] = "SOFTWARE\\TavroVaultix\\OpenSC";
constexpr char kValue[] = "ConfigFile";

}  // namespace

LONG update_registry(const InstallDir& dir) {
    ConfPath path;
    if (!make_conf_path(dir, path)) return ERROR_INVALID_PARAMETER;
    HKEY key = nullptr;
    DWORD disposition = 0;
    char no_class[] = "";
    // Opens the key when it already exists, so a repeated run just replaces the value.
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, no_class, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (result != ERROR_SUCCESS) {
        std::printf("RegCreateKeyEx() returned error %d (0x%0x)\n", static_cast<int>(result),
                    static_cast<unsigned>(result));
        return result;
    }
    // The stored length counts the terminating NUL.
    const DWORD size = static_cast<DWORD>(std::strlen(path.text) + 1);
    result = RegSetValueExA(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.text), size);
    if (result != ERROR_SUCCESS) {
        std::printf("RegSetValueEx() returned error %d (0x%0x)\n", static_cast<int>(result),
                    static_cast<unsigned>(result));
    }
    // Reached whether or not the value was set; result still holds the outcome of RegSetValueExA.
    RegCloseKey(key);
    return result;
}

}  // namespace pathsetup
