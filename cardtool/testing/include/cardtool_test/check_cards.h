// Cards with the faults the check looks for, built from the demo card of cards.h.
#pragma once

#include <cstdint>
#include <set>

#include "simcard/card_model.h"

namespace cardtool_test {

// ODF kinds as the ODF's choice numbers.
enum class OdfKind : uint8_t { PrKDF = 0, PuKDF = 1, CDF = 4, DODF = 7, AODF = 8 };

// demoCard whose ODF no longer lists the directory of that kind.
simcard::CardModel cardWithoutDirectory(OdfKind kind);
// demoCard whose ODF points that directory at a file the card does not have (-1201).
simcard::CardModel cardWithUnreadableDirectory(OdfKind kind);
// demoCard whose directory of that kind holds a truncated entry.
simcard::CardModel cardWithUndecodableDirectory(OdfKind kind);
// demoCard with files nothing points to: 5103 (key), 5203 (public key), 5509 (certificate),
// 5002 (data); and files never reported: 5131, 5231, 5531, 5040, 5031 (the ODF). A DODF lists a
// data object in 5001 (present).
simcard::CardModel cardWithUnusedFiles();
// demoCard with a second certificate directory (trusted certificates, 4406) that cannot be
// decoded, and a certificate file 5509 that only such a directory could name.
simcard::CardModel cardWithDamagedTrustedCertificates();
// demoCard whose directories name their files by paths relative to 3F00\5015, with a data
// object in 5001 named the same way.
simcard::CardModel cardWithRelativePaths();
// Two certified keys, then "Pending pair" (private and public key, no certificate) and
// "Lone key" (a private key only: no public key entry or file).
const simcard::CardModel& cardWithKeysWithoutCertificate();
// One certified key, a PIN of the MF (not of 5015), and an unused file 5103 both in 3F00 and
// in 3F00\5015.
const simcard::CardModel& cardWithGlobalPinAndTwin();

// demoCard with more certificates: users and authorities in all (demoCard has 2 and 1), the
// further ones copies of its first certificate in files 5504 on, with iDs 60 01 on.
simcard::CardModel cardWithCertificates(int users, int authorities);
// demoCard with a DODF in 5005 (a directory file in the data files' range) listing a data
// object in 5001.
simcard::CardModel cardWithDodfAt5005();
// The entry of the object with the label in the directory of that kind names another path.
simcard::CardModel withEntryPath(simcard::CardModel model, OdfKind kind, const std::string& label,
                                 const simcard::Bytes& path);
// What an interrupted import or rewrite leaves: a key file 5103 that no entry names and a
// directory file 4410 (a copy of the PrKDF) that the ODF does not name.
simcard::CardModel cardWithLeftoversOfInterruptedWrites();
// demoCard whose first certificate's file holds these bytes instead.
simcard::CardModel cardWithCertificateFile(const simcard::Bytes& contents);

// The file identifiers of the application DF 3F00\5015 (and of the MF).
std::set<uint16_t> applicationFiles(const simcard::CardModel& model);
std::set<uint16_t> masterFiles(const simcard::CardModel& model);

}  // namespace cardtool_test
