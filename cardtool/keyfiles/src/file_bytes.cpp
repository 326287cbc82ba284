// Reading a key or certificate file whole, in binary mode, with a size bound.
#include "file_bytes.h"

#include "keyfiles/codes.h"
#include "regular_file.h"

namespace keyfiles {

int readFileBytes(const char* path, FileBytes& out) {
    if (!path || !*path) return kFileNotOpened;
    RegularFile file(path);
    if (!file.isOpen()) return kFileNotOpened;
    // Room for the largest file up front, so that no copy is left behind by a reallocation.
    out.reserve(kMaxFileSize);
    uint8_t chunk[4096];
    int result = 0;
    for (;;) {
        const long n = file.read(chunk, sizeof chunk);
        if (n < 0) {
            result = kFileNotOpened;  // a read error: a file that cannot be read
            break;
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > kMaxFileSize) {
            result = kNotDecoded;
            break;
        }
        out.append(chunk, static_cast<size_t>(n));
    }
    platform::wipeSecret(chunk, sizeof chunk);
    return result;
}

}  // namespace keyfiles
