// Linux: the platform layer's system folder ($VAULTIX_SYSTEM_DIR), as a POSIX path for dlopen.
#include <stdexcept>
#include <string>

#include "mdhost/card_registration.h"

namespace mdhost {

std::string SystemLibraryPath(const std::string& name) {
    char folder[MAX_PATH];
    UINT length = GetSystemDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) throw std::runtime_error("no system folder");
    return platform::map_path(std::string(folder, length) + "\\" + name);
}

}  // namespace mdhost
