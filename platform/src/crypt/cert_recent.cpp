// Hosts create contexts for the same few certificates over and over (a minidriver builds a
// public key blob from its container's certificate on every request), and OpenSSL's decoding
// costs far more than the work around it. CertData is immutable, so recent decodings are shared.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "crypt/cert_data.h"

namespace vaultix::crypt {

namespace {

// A system store is opened again for every certificate added to it (registration opens "MY" once
// per certificate): the recent ones must cover a whole store, or each open decodes it all again.
constexpr size_t kRecentCount = 64;

struct Recent {
    std::mutex lock;
    std::array<std::shared_ptr<const CertData>, kRecentCount> entries;  // newest first
};

// Never destroyed: freeing certificates after OpenSSL's own exit handler has run is unsafe.
Recent& recent() {
    static Recent* r = new Recent;
    return *r;
}

bool holds(const CertData& cert, const BYTE* der, size_t size) {
    const Bytes& encoded = cert.encoded();
    return encoded.size() == size && std::memcmp(encoded.data(), der, size) == 0;
}

}  // namespace

std::shared_ptr<const CertData> CertData::decodeShared(const BYTE* der, size_t size) {
    if (der == nullptr || size == 0) return nullptr;
    Recent& r = recent();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        for (size_t i = 0; i < r.entries.size() && r.entries[i]; ++i) {
            if (!holds(*r.entries[i], der, size)) continue;
            std::rotate(r.entries.begin(), r.entries.begin() + i, r.entries.begin() + i + 1);
            return r.entries[0];
        }
    }
    std::shared_ptr<const CertData> cert = decode(der, size);
    if (!cert) return nullptr;
    std::lock_guard<std::mutex> guard(r.lock);
    std::rotate(r.entries.begin(), r.entries.end() - 1, r.entries.end());
    r.entries[0] = cert;
    return cert;
}

}  // namespace vaultix::crypt
