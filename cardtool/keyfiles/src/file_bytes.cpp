// Reading a key or certificate file whole, in binary mode, with a size bound.
#include "file_bytes.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <memory>

#include "keyfiles/codes.h"

namespace keyfiles {

FileBytes::~FileBytes() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

int readFileBytes(const char* path, FileBytes& out) {
    if (!path || !*path) return kFileNotOpened;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) return kFileNotOpened;
    // Room for the largest file up front, so that no copy is left behind by a reallocation.
    out.bytes.reserve(kMaxFileSize);
    uint8_t chunk[4096];
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        if (out.bytes.size() + n > kMaxFileSize) {
            OPENSSL_cleanse(chunk, sizeof chunk);
            return kNotDecoded;
        }
        out.bytes.insert(out.bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk) break;
    }
    OPENSSL_cleanse(chunk, sizeof chunk);
    // A read error (a folder, a device that fails) is a file that cannot be read.
    return std::ferror(file.get()) ? kFileNotOpened : 0;
}

}  // namespace keyfiles
