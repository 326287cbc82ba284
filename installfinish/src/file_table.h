#pragma once

namespace installfinish {

// Destination marker for the folder GetSystemDirectoryA reports.
constexpr char kSystemDirMarker[] = "%SYSDIR%";

struct FileToInstall {
    const char* name;
    const char* destination;  // a folder, or kSystemDirMarker
};

// The files to move, in the order they are handled.
constexpr FileToInstall kFilesToInstall[] = {
    {"opensc-tv.dll", kSystemDirMarker},
    {"opensc-pkcs11-tv.dll", kSystemDirMarker},
    {"pkcs15init-tv.dll", kSystemDirMarker},
};

}  // namespace installfinish
