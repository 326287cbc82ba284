// Windows: the system folder as the system reports it (a 32-bit program on 64-bit Windows is
// redirected to SysWOW64 by the file system, as the smart card host is).
#include <stdexcept>
#include <string>

#include "mdhost/card_registration.h"

namespace mdhost {

std::string SystemLibraryPath(const std::string& name) {
    char folder[MAX_PATH];
    UINT length = GetSystemDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) throw std::runtime_error("no system folder");
    return std::string(folder, length) + "\\" + name;
}

}  // namespace mdhost
