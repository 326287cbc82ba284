// Resource manager contexts and the reader list: real readers first, then the virtual ones.
#include <algorithm>
#include <string>
#include <vector>

#include "scard/pcsc_api.h"
#include "scard/buffers.h"
#include "scard/guard.h"
#include "scard/handles.h"
#include "scard/virtual_reader_ops.h"

namespace {

using platform::scard::CardEntry;
using platform::scard::ContextEntry;

void close_cards(const std::vector<CardEntry>& cards) {
    for (const CardEntry& card : cards) {
        if (card.virtual_card) platform::vreader::disconnect(*card.virtual_card, SCARD_LEAVE_CARD);
        // pcsclite closes the real ones with their context.
    }
}

// Real reader names, through the caller's context or, for a null context, a short-lived one.
LONG real_reader_names(SCARDCONTEXT context, std::vector<std::string>* names) {
    if (context == 0) {
        platform::pcsc::Handle temporary = 0;
        if (platform::pcsc::establish_context(SCARD_SCOPE_USER, &temporary) != SCARD_S_SUCCESS) {
            return SCARD_S_SUCCESS;
        }
        platform::pcsc::list_readers(temporary, names);
        platform::pcsc::release_context(temporary);
        return SCARD_S_SUCCESS;
    }
    const std::optional<ContextEntry> entry = platform::scard::find_context(context);
    if (!entry) return SCARD_E_INVALID_HANDLE;
    // A resource manager that went away leaves the virtual readers.
    if (entry->has_pcsc) platform::pcsc::list_readers(entry->pcsc, names);
    return SCARD_S_SUCCESS;
}

}  // namespace

extern "C" LONG WINAPI SCardEstablishContext(DWORD dwScope, LPCVOID, LPCVOID,
                                             LPSCARDCONTEXT phContext) {
    return platform::scard::guarded([&]() -> LONG {
        if (phContext == nullptr) return SCARD_E_INVALID_PARAMETER;
        if (dwScope > SCARD_SCOPE_SYSTEM) return SCARD_E_INVALID_VALUE;
        ContextEntry entry;
        // Without pcscd the context still serves the virtual readers.
        entry.has_pcsc = platform::pcsc::establish_context(dwScope, &entry.pcsc) == SCARD_S_SUCCESS;
        *phContext = platform::scard::add_context(entry);
        return SCARD_S_SUCCESS;
    });
}

extern "C" LONG WINAPI SCardReleaseContext(SCARDCONTEXT hContext) {
    return platform::scard::guarded([&]() -> LONG {
        std::vector<CardEntry> cards;
        const std::optional<ContextEntry> entry = platform::scard::remove_context(hContext, &cards);
        if (!entry) return SCARD_E_INVALID_HANDLE;
        close_cards(cards);
        if (entry->has_pcsc) platform::pcsc::release_context(entry->pcsc);
        platform::vreader::wake_waiters();  // a wait on this context ends now
        return SCARD_S_SUCCESS;
    });
}

extern "C" LONG WINAPI SCardIsValidContext(SCARDCONTEXT hContext) {
    return platform::scard::guarded([&]() -> LONG {
        return platform::scard::find_context(hContext) ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
    });
}

// Every reader belongs to the default group, so mszGroups does not narrow the list.
extern "C" LONG WINAPI SCardListReadersA(SCARDCONTEXT hContext, LPCSTR, LPSTR mszReaders,
                                         LPDWORD pcchReaders) {
    return platform::scard::guarded([&]() -> LONG {
        if (pcchReaders == nullptr) return SCARD_E_INVALID_PARAMETER;
        std::vector<std::string> names;
        if (LONG rv = real_reader_names(hContext, &names); rv != SCARD_S_SUCCESS) return rv;
        for (std::string& name : platform::vreader::reader_names()) {
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(std::move(name));
            }
        }
        if (names.empty()) return SCARD_E_NO_READERS_AVAILABLE;
        std::string multi;
        for (const std::string& name : names)
            multi.append(name).push_back('\0');
        multi.push_back('\0');
        return platform::scard::deliver(multi.data(), static_cast<DWORD>(multi.size()), mszReaders,
                                        pcchReaders);
    });
}
