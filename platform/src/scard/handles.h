// The table behind SCARDCONTEXT and SCARDHANDLE values. A context may wrap a pcsclite context
// (absent when pcscd is not there); a card handle wraps either a pcsclite card handle or a
// connection to a virtual reader.
//
// Lock order: the table's lock is taken last. Nothing here calls out while holding it, and
// entries leave the table by value, so a connection is never closed under the table's lock.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "scard/pcsc_api.h"
#include "platform/win32.h"

namespace platform::vreader {
struct Connection;
}

namespace platform::scard {

struct ContextEntry {
    bool has_pcsc = false;
    pcsc::Handle pcsc = 0;
};

struct CardEntry {
    SCARDCONTEXT context = 0;
    std::shared_ptr<vreader::Connection> virtual_card;  // null for a real reader
    pcsc::Handle pcsc = 0;
};

SCARDCONTEXT add_context(const ContextEntry& entry);
std::optional<ContextEntry> find_context(SCARDCONTEXT context);
// Takes the context out of the table together with the card handles opened under it.
std::optional<ContextEntry> remove_context(SCARDCONTEXT context, std::vector<CardEntry>* cards);

// 0 when entry.context is no longer in the table.
SCARDHANDLE add_card(const CardEntry& entry);
std::optional<CardEntry> find_card(SCARDHANDLE card);
std::optional<CardEntry> remove_card(SCARDHANDLE card);

}  // namespace platform::scard
