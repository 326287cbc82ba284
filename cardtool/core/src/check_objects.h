// What the check reads of the card's objects: the file an object's entry names, and whether
// that file can be the object's own.
#pragma once

#include "cardlib/pkcs15.h"
#include "cardtool/check_listing.h"

namespace cardtool {

// The path from the MF of a file of 3F00\5015.
sc_path_t applicationFilePath(FileId id);

// The path of a private key, public key, certificate or data object; null for other objects.
const sc_path_t* objectPath(const sc_pkcs15_object_t* obj);

// A path as it names a file from the MF: one not starting with 3F00 is relative to the
// application folder.
sc_path_t resolvedPath(const sc_path_t& path, const sc_path_t& app);

// True when the path (from the MF) names a file of the PKCS#15 structure itself: EF.DIR, the
// ODF, TokenInfo or an object directory the ODF lists.
bool namesStructureFile(const sc_pkcs15_card_t* p15, const sc_path_t& full);

// True when the object's entry names a file that cannot hold the object: the MF, a DF or a file
// of the PKCS#15 structure. Such an entry needs repairing; the data it meant is elsewhere, and
// deleting what it names would destroy what is in use. Selects the path on the card; a path
// that names no file is not such an entry (its file is missing, nothing to delete).
bool entryNamesNoDataFile(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj);

// True when the object's entry names a file the card does not hold.
bool entryFileMissing(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj);
// True when another entry (of any class) names the object's file too.
bool entrySharesFile(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj);
// 0 when the certificate's file holds a whole X.509 certificate, else the failing step's code.
int certificateReadCode(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj);
// False only for a certificate whose file does not hold a whole X.509 certificate.
bool certificateReadable(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj);

}  // namespace cardtool
