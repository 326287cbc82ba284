// Result codes into the texts each window shows. Every function returns the finished text
// (bounded like the windows' buffers: 200 bytes for the main window and the card dialogs,
// 100 bytes for the PIN dialog).
#pragma once

#include <string>

namespace cardtool {

// The main window's table: -1104, -1105, -1413, -1101, else "Error %s: %d (%s)\n" with the
// operation text, the code and the library's text for it.
std::string mainWindowErrorText(const char* what, int code);
// The common table of the card dialogs (check and fix, delete, import, update): -1105, -1214,
// -1205, -1212, else "Error %s: %d (%s)\n".
std::string dialogErrorText(const char* what, int code);
// DeleteDialog's table: the common table, and kDeletionRefused (key_deletion.h), whose text
// names the refused object (refused, as "the certificate \"label\" (ID 45)").
std::string deletionErrorText(const char* what, int code, const std::string& refused);
// ChangeUnblockDialog's table: -1105, -1205, -1106, else "Error %s: %d\n".
std::string changeUnblockErrorText(const char* what, int code);

}  // namespace cardtool
