// The registry file's text: the Windows .reg format ("Windows Registry Editor Version 5.00").
//
// The file is UTF-8 text with "\n" line ends ("\r\n" is read too). Per key a line
// "[HKEY_LOCAL_MACHINE\Path\To\Key]" and then its values: "Name"="text" (REG_SZ, with "\" and
// the double quote escaped by a backslash), "Name"=dword:0000000a, "Name"=hex:01,02 (REG_BINARY)
// and "Name"=hex(N):... for every other type N (hex(2) REG_EXPAND_SZ, hex(7) REG_MULTI_SZ,
// hex(b) REG_QWORD); @= names the default value. Long hex lists continue on the next line after
// a trailing backslash. String data of the hex(N) types is kept as the bytes the A functions
// were given (this platform's ANSI code page is UTF-8), not converted to UTF-16 like regedit.
// A REG_SZ that a quoted text cannot hold exactly (no terminator, an inner NUL, a line end) is
// written as hex(1).
#pragma once

#include <string>

#include "registry/reg_file_model.h"

namespace platform::reg {

extern const char kFileHeader[];  // "Windows Registry Editor Version 5.00"

// Reads a registry file's text into tree (which should be empty). Empty text is an empty
// registry. Returns ERROR_SUCCESS, or ERROR_REGISTRY_CORRUPT for anything that is not a
// well-formed file within the registry's limits.
LONG parse_registry(const std::string& text, Tree& tree);

// The file text for tree.
std::string format_registry(const Tree& tree);
// The same into out, replacing its contents; a buffer used again keeps its memory, so that
// saving a large registry over and over does not map fresh pages for every save.
void format_registry(const Tree& tree, std::string& out);

}  // namespace platform::reg
