// Process and thread identifiers and module names.
//
// An HMODULE on this platform is an address inside a loaded module: its base address (what a
// Windows HMODULE is) or any code or data address in it, which dladdr resolves. A null module
// is the running executable.
#include <dlfcn.h>
#include <link.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "platform/win32.h"

namespace {

bool executable_path(std::string* path) {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) < buffer.size()) {
            path->assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);  // possibly truncated: try a larger buffer
    }
}

bool module_path(HMODULE module, std::string* path) {
    if (module == nullptr) return executable_path(path);
    Dl_info info;
    struct link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<const void*>(module), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0) {
        return false;
    }
    // The main program's link map has an empty name.
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
        return executable_path(path);
    }
    path->assign(map->l_name);
    return true;
}

}  // namespace

extern "C" DWORD WINAPI GetCurrentProcessId(void) {
    return static_cast<DWORD>(getpid());
}

extern "C" DWORD WINAPI GetCurrentThreadId(void) {
    return static_cast<DWORD>(gettid());
}

extern "C" DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    if (lpFilename == nullptr && nSize != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path;
    if (!module_path(hModule, &path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() < nSize) {
        memcpy(lpFilename, path.data(), path.size());
        lpFilename[path.size()] = '\0';
        return static_cast<DWORD>(path.size());
    }
    // Too small: Windows fills the buffer with a terminated prefix and returns its size.
    memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

extern "C" BOOL WINAPI DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}
