// platform_fopen: fopen for a Win32 path, with Windows text mode unless 'b' is given.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "files/text.h"
#include "platform/win32_files.h"

namespace {

// Windows opens in text mode unless the mode says 'b'; 't' asks for it explicitly.
bool is_text_mode(const char* mode) {
    return strchr(mode, 'b') == nullptr;
}

// The mode without the Windows-only 't' (and without 'b' for the text stream).
std::string stdio_mode(const char* mode, bool text) {
    std::string out;
    for (const char* p = mode; *p != '\0'; ++p) {
        if (*p == 't' || (text && *p == 'b')) continue;
        out.push_back(*p);
    }
    return out;
}

}  // namespace

extern "C" FILE* platform_fopen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string posix_path = platform::map_path(path);
    const bool text = is_text_mode(mode);
    const std::string real_mode = stdio_mode(mode, text);
    if (text) return platform::open_text_stream(posix_path.c_str(), real_mode.c_str());
    return fopen(posix_path.c_str(), real_mode.c_str());
}
