// A card image given as files, for the Windows check: a description file beside the DER files
// of the certificates. One entry per line, "name=value", the value taken as it stands (spaces
// and backslashes included); lines starting with "#" and empty lines are skipped:
//
//   label=Vaultix card            the token label
//   serial=010203040506           the token serial
//   pin=0 User PIN                an authentication object: its flags (decimal), a space, label
//   cert=user 45 user.der         a certificate: "user" or "ca", its ID in hex, its file
//
// Certificate files are named relative to the description's folder.
#pragma once

#include <string>

#include "registration/card_facts.h"

namespace vaultix::registration {

// false with a message naming the line for a description that cannot be read.
bool readCardFiles(const std::string& descriptionPath, CardFacts& out, std::string& error);

// Writes a description and the certificate files (cert1.der, cert2.der ...) into folder.
bool writeCardFiles(const CardFacts& card, const std::string& folder);

// A canonical listing of what registration wrote: the certificates under each of "MY", "CA" and
// "ROOT" (thumbprint key names, and each "Blob" as its elements) and every key and value under
// the provider's area, read back through the registry calls. Used to compare two platforms.
std::string dumpRegistration();

}  // namespace vaultix::registration
