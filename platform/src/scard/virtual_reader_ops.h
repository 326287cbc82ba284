// The virtual readers as the WinSCard functions see them: connections (card handles) and
// reader states. Codes are the WinSCard SCARD_ values.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "secret/secret.h"

namespace platform::vreader {

struct Connection;

// Names of the attached readers, in attach order.
std::vector<std::string> reader_names();
bool is_reader(const std::string& name);

// Opens a connection. The first connection after an insertion powers the card (reset()). The
// card speaks T=1 only, so dwPreferredProtocols must allow it (SCARD_E_PROTO_MISMATCH);
// SCARD_SHARE_DIRECT is treated like SCARD_SHARE_SHARED. SCARD_E_UNKNOWN_READER,
// SCARD_E_NO_SMARTCARD, SCARD_W_UNRESPONSIVE_CARD (mute card), SCARD_E_SHARING_VIOLATION.
LONG connect(const std::string& name, DWORD share, DWORD protocols,
             std::shared_ptr<Connection>* out);
// Clears a removed-card or reset-card condition (binding to the card now in the reader) and
// resets the card for SCARD_RESET_CARD / SCARD_UNPOWER_CARD.
LONG reconnect(Connection& connection, DWORD share, DWORD protocols, DWORD initialization);
// Closes the connection (after resetting for SCARD_RESET_CARD / SCARD_UNPOWER_CARD) and
// releases its transaction. Only an invalid disposition leaves it open.
LONG disconnect(Connection& connection, DWORD disposition);
// The per-reader transaction lock: waits while another connection holds it; nests.
LONG begin_transaction(Connection& connection);
LONG end_transaction(Connection& connection, DWORD disposition);
// Passes one APDU to the card (waiting while another connection holds the transaction).
// SCARD_F_COMM_ERROR when the card fails or answers without status words.
LONG transmit(Connection& connection, const BYTE* apdu, DWORD length, Secret* answer);
LONG status(const Connection& connection, std::string* reader, std::vector<BYTE>* atr);

// Fills dwEventState (state bits, CHANGED, the event counter in the upper 16 bits) and the ATR
// of each entry as a virtual reader; a name that is not attached reads as SCARD_STATE_UNKNOWN.
// True when any entry changed.
bool update_states(const std::vector<SCARD_READERSTATEA*>& entries);

enum class WaitResult { changed, timed_out, cancelled };
// update_states, then waits for reader events until one of the entries changes, the deadline
// passes (none: no deadline) or cancelled() says so.
WaitResult wait_for_change(const std::vector<SCARD_READERSTATEA*>& entries,
                           std::optional<std::chrono::steady_clock::time_point> deadline,
                           const std::function<bool()>& cancelled);
// Makes waiters look at cancelled() again.
void wake_waiters();

}  // namespace platform::vreader
