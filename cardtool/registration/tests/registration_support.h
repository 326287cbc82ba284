// Shared pieces of the registration tests: a private registry file, reading back what
// registration wrote, and cards made in process.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "platform/win32.h"
#include "registration/card_facts.h"
#include "simcard/personalize.h"

namespace registration_test {

using vaultix::registration::Bytes;

// VAULTIX_REGISTRY (and the drives) point into a fresh folder for the object's lifetime.
class TempRegistry {
  public:
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;
    const std::filesystem::path& folder() const { return folder_; }
    std::string fileText() const;

  private:
    std::filesystem::path folder_;
};

struct RegValue {
    DWORD type = 0;
    Bytes data;
    bool operator==(const RegValue&) const = default;
};
void PrintTo(const RegValue& value, std::ostream* out);

// Every value of a key of HKEY_CURRENT_USER by name; nothing when the key is missing.
std::optional<std::map<std::string, RegValue>> valuesOf(const std::string& path);
std::vector<std::string> subkeysOf(const std::string& path);

RegValue dword(uint32_t value);
RegValue text(const std::string& value);  // REG_EXPAND_SZ with its terminator

// The DER of the certificates in a user system store, in enumeration order.
std::vector<Bytes> storeCertificates(const char* store);

struct ProvInfo {
    std::u16string container;
    std::u16string provider;
    DWORD type = 0;
    DWORD keySpec = 0;
};
// The key-provider property of the certificate in "MY".
std::optional<ProvInfo> provInfoInMy(const Bytes& der);

// The facts of a card built from the profile, bound through the card library in process.
vaultix::registration::CardFacts bindAndRead(const simcard::CardModel& model);

// The first 20 bytes of the certificate's modulus and the modulus length, from OpenSSL.
Bytes modulusOf(const Bytes& der);

// A self-signed certificate with an EC key: registration cannot take a hint from it.
simcard::Certificate ecCertificate();

}  // namespace registration_test
