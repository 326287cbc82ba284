// The APDU engine: one table from instruction byte to handler, and the helpers the command
// families share.
#pragma once

#include "simcard/apdu.h"
#include "simcard/card_model.h"
#include "simcard/security_state.h"

namespace simcard {

struct Session {
    CardModel& model;
    SecurityState& security;
    bool changed = false;  // the persistent state changed: save the image
};

using Handler = Response (*)(Session&, const CommandApdu&);

struct CommandInfo {
    uint8_t cla;
    uint8_t ins;
    const char* name;
    Handler handler;
    bool secret_data;   // the trace masks the data field
    bool changes_card;  // may change the persistent state (sets Session::changed)
};

// The table entry for an instruction byte, or null.
const CommandInfo* find_command(uint8_t ins);
// True when the APDU names a command that may change the persistent state.
bool may_change_card(ByteView raw);
// Parses and runs one command APDU.
Response dispatch(Session& session, ByteView raw);

// --- shared by the handlers -------------------------------------------------------------

FileNode& current_df(Session& s);
// The current EF or key file, or null.
FileNode* current_file(Session& s);
// Files may be created, written or deleted in the DF when the card has no PIN yet, or when a
// PIN of that DF or of a DF above it (not an unblocking code) is verified.
bool may_write(const Session& s, const FilePath& df);
// The PIN object named by P2 of VERIFY and its relatives: bit 0x80 a PIN of the current DF,
// otherwise a PIN of the MF. Sets *pin_df to the DF that holds it.
PinObject* find_pin(Session& s, uint8_t p2, FilePath* pin_df);

}  // namespace simcard
