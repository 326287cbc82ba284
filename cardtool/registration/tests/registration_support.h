// Shared pieces of the registration tests: reading back the provider's registry area and cards
// made in process (from testing/'s test card profile). The private environment and the stores are
// testing/'s.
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

// An 18-byte key iD.
extern const Bytes kLongId;

// A root, an intermediate issuing the user certificate (a signature-only key with iD kLongId),
// a token label with trailing spaces, and ecCertificate() as a CA certificate, which
// registration refuses. Built once.
const simcard::CardModel& chainCard();

}  // namespace registration_test
