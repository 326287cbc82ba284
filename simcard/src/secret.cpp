/*
 * Holds secret bytes so that their old contents are overwritten before they are replaced, and
 * compares them without revealing where they differ.
 */
#include "simcard/secret.h"

#include <openssl/crypto.h>

#include "platform/win32.h"

namespace simcard {

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    if (this != &other) {
        // The assignment below may free the old buffer, so it is zeroed first; the self check
        // keeps this from erasing the source.
        wipe();
        bytes_ = other.bytes_;
    }
    return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

bool SecretBytes::equals(ByteView other) const {
    return other.size() == bytes_.size() &&
           CRYPTO_memcmp(other.data(), bytes_.data(), bytes_.size()) == 0;
}

void SecretBytes::wipe() noexcept {
    // Zeroing comes before clear(), after which size() is 0 and nothing would be overwritten.
    simcard::wipe(bytes_);
    bytes_.clear();
}

void wipe(std::string& s) noexcept {
    SecureZeroMemory(s.data(), s.size());
}

void wipe(Bytes& b) noexcept {
    SecureZeroMemory(b.data(), b.size());
}

}  // namespace simcard
