// Result codes into the texts each window shows: every text the tool gives a code is here.
// Every function returns the finished text (bounded like the windows' buffers: 200 bytes for
// the main window and the card dialogs, 100 bytes for the PIN dialog).
#pragma once

#include <string>

namespace cardtool {

// The short text of a code, the third part of the general form "Error %s: %d (%s)\n": the
// tool's own codes (codes.h), then the file loaders' (keyfiles::codeText), then the card
// library's (sc_strerror: "Unknown error" for a code nobody knows).
const char* codeText(int code);

// The main window's table: -1104, -1105, -1413, -1101, else "Error %s: %d (%s)\n" with the
// operation text, the code and its codeText.
std::string mainWindowErrorText(const char* what, int code);
// The common table of the card dialogs (check and fix, delete, update): -1105, -1214, -1205,
// -1212, else "Error %s: %d (%s)\n".
std::string dialogErrorText(const char* what, int code);
// DeleteDialog's table: kDeletionRefused, whose text names the refused object (refused, as
// "the certificate \"label\" (ID 45)"), then the common table.
std::string deletionErrorText(const char* what, int code, const std::string& refused);
// ChangeUnblockDialog's table: -1105, -1205, -1106, else "Error %s: %d\n".
std::string changeUnblockErrorText(const char* what, int code);
// ImportDialog's table: its own rows (no profile, already on the card, the PIN's answers, the
// card removed) and the loaders' codes as the import words them, else "Error %s: %d (%s)\n".
std::string importErrorText(const char* what, int code);
// UpdateCertDialog's table: the loaders' codes as the update words them, then the common table.
std::string updateErrorText(const char* what, int code);
// The import's message when a single certificate found no place on the card (kCaAlreadyOnCard,
// kCaIssuedNothing, SC_ERROR_KEY_MISMATCH), shown as it is; null for any other code.
const char* certMatchText(int code);

}  // namespace cardtool
