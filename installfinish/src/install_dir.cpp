#include "install_dir.h"

#include <cstdio>
#include <cstring>

#include "platform/win32.h"

namespace installfinish {

namespace {

// Accepted length of the value; what follows it in the buffer stays zero, so the text is
// always terminated and "\install" always fits.
constexpr DWORD kValueLimit = 190;

}  // namespace

bool read_source_folder(SourceFolder& folder) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\TavroVaultix", &key);
    if (result != ERROR_SUCCESS) {
        std::printf("ERR RegOpenKey(HKLM, SOFTWARE\\TavroVaultix): 0x%0x\n",
                    static_cast<unsigned>(result));
        return false;
    }
    char dir[kPathBuffer] = {};
    DWORD size = kValueLimit;
    result =
        RegQueryValueExA(key, "InstallDir", nullptr, nullptr, reinterpret_cast<BYTE*>(dir), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        std::printf("ERR RegQueryValueEx(InstallDir): 0x%0x\n", static_cast<unsigned>(result));
        return false;
    }
    // Cannot be cut: the value is at most 190 bytes.
    int length = std::snprintf(folder.text, sizeof folder.text, "%s\\install", dir);
    return length > 0 && static_cast<size_t>(length) < sizeof folder.text;
}

}  // namespace installfinish
