#pragma once

#include <cstddef>

namespace installfinish {

constexpr size_t kPathBuffer = 260;

// The installation's "install" folder: InstallDir followed by "\install".
struct SourceFolder {
    char text[kPathBuffer];
};

// Reads HKEY_LOCAL_MACHINE\SOFTWARE\TavroVaultix value InstallDir (at most 190 bytes, used as
// it is) and forms the source folder. Prints the failing call and returns false on failure.
bool read_source_folder(SourceFolder& folder);

}  // namespace installfinish
