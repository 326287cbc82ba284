// Shared pieces of the registration tests: reading back the provider's registry area and cards
// made in process. The private environment and the stores are testing/'s.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "platform/win32.h"
#include "registration/card_facts.h"
#include "simcard/personalize.h"

namespace registration_test {

using vaultix::registration::Bytes;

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

// The facts of a card built from the profile, bound through the card library in process.
vaultix::registration::CardFacts bindAndRead(const simcard::CardModel& model);

// The first 20 bytes of the certificate's modulus and the modulus length, from OpenSSL.
Bytes modulusOf(const Bytes& der);

// A self-signed certificate with an EC key: registration cannot take a hint from it.
simcard::Certificate ecCertificate();

}  // namespace registration_test
