// What ROMINI (the shared library, loaded by mdhost's host) serves of the card in a reader: the
// minidriver's side of what the tool wrote. The library shares this program's platform layer,
// and so its in-process readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cardmod.h"

namespace cardtool_test {

struct ServedContainer {
    int index = -1;
    bool signature = false;            // the key is a signature key (else key exchange)
    std::vector<uint8_t> certificate;  // the container's certificate file (ksc or kxc)
};

// The status of CardAcquireContext (0 when ROMINI serves the card).
DWORD rominiAcquire(const std::string& reader);
// The valid containers that hold a key, in the container map's order. Throws when ROMINI does
// not serve the card.
std::vector<ServedContainer> rominiContainers(const std::string& reader);
// The container serving the certificate, or null.
const ServedContainer* servedFor(const std::vector<ServedContainer>& served,
                                 const std::vector<uint8_t>& certificate);

// One certificate per container, or an empty list with ok false when the card cannot be
// acquired.
struct RominiView {
    bool ok = false;
    std::vector<std::vector<uint8_t>> containers;
};
RominiView rominiView(const std::string& reader);

// ROMINI signs the SHA-1 digest with the container's key (PKCS#1) after verifying PIN 1234;
// the signature big-endian.
std::vector<uint8_t> rominiSign(const std::string& reader, const ServedContainer& container,
                                const std::vector<uint8_t>& digest);
// The container's key works with its certificate as ROMINI serves it (PIN 1234): a signature
// key signs what the certificate verifies, a key exchange key decrypts what was encrypted to
// the certificate. False when ROMINI refuses a step.
bool rominiPairs(const std::string& reader, const ServedContainer& container);

// openssl's verdict: the signature over the SHA-1 digest verifies with the certificate's key.
bool verifiesWithCertificate(const std::vector<uint8_t>& certificateDer,
                             const std::vector<uint8_t>& digest,
                             const std::vector<uint8_t>& signature);

}  // namespace cardtool_test
