/*
 * Converts between a certificate with its properties and the byte blob a system store keeps, and
 * computes the SHA-1 names of certificates. Writing puts the certificate element last, and parsing
 * relies on that order: it gathers properties until it meets the certificate and stops there.
 */
#include "crypt/store_element.h"

#include <openssl/sha.h>

namespace vaultix::crypt {

namespace {

constexpr size_t kElementHeader = 12;
constexpr DWORD kElementMarker = 1;

void appendDword(Bytes& out, DWORD value) {
    // Lowest byte first whatever the host's byte order: 32 becomes 20 00 00 00 in hex.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

DWORD dwordAt(const Bytes& in, size_t at) {
    DWORD value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<DWORD>(in[at + i]) << (8 * i);
    return value;
}

void appendElement(Bytes& out, DWORD id, const Bytes& data) {
    appendDword(out, id);
    appendDword(out, kElementMarker);
    appendDword(out, static_cast<DWORD>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

Bytes serializeElement(const Bytes& der, const Properties& properties) {
    Bytes out;
    for (const auto& [id, data] : properties)
        appendElement(out, id, data);
    appendElement(out, kCertElementId, der);
    return out;
}

std::optional<StoreElement> parseElement(const Bytes& blob) {
    StoreElement element;
    size_t at = 0;
    // The subtraction cannot wrap, because at moves past data only after the size check below. An
    // element with 3 bytes of data advances it by 12 + 3 = 15.
    while (blob.size() - at >= kElementHeader) {
        const DWORD id = dwordAt(blob, at);
        const DWORD size = dwordAt(blob, at + 8);
        at += kElementHeader;
        if (blob.size() - at < size) return std::nullopt;
        Bytes data(blob.begin() + static_cast<std::ptrdiff_t>(at),
                   blob.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        if (id == kCertElementId) {
            element.der = std::move(data);
            return element;
        }
        // A property number that occurs twice keeps the later data.
        element.properties[id] = std::move(data);
    }
    // The row ended, or left fewer than 12 bytes, before a certificate turned up.
    return std::nullopt;
}

Bytes sha1Of(const Bytes& der) {
    Bytes digest(SHA_DIGEST_LENGTH);
    SHA1(der.data(), der.size(), digest.data());
    return digest;
}

std::string thumbprintHex(const Bytes& der) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (BYTE b : sha1Of(der)) {
        // High half first, so byte 0x3F gives "3F" and 20 digest bytes give 40 characters.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

}  // namespace vaultix::crypt
