// SCardGetStatusChangeA over both kinds of reader. The array is split: the readers pcsclite
// knows are watched by pcsclite, the virtual ones (and unknown names) here. When both
// kinds are in one call, pcsclite is asked in short slices and the virtual readers looked at
// between them.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "scard/pcsc_api.h"
#include "scard/guard.h"
#include "scard/handles.h"
#include "scard/virtual_reader_ops.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::scard::ContextEntry;
using Entries = std::vector<SCARD_READERSTATEA*>;

// Longest a virtual reader's change may wait to be noticed in a mixed call.
constexpr DWORD kSliceMs = 50;

struct Split {
    Entries virtual_entries;
    Entries real_entries;
};

// pcsclite's name for its reader-arrival notifications.
constexpr const char* kPnpNotification = "\\\\?PnP?\\Notification";

// Names pcsclite does not know are answered here too, so an unknown reader reads the same
// (SCARD_STATE_UNKNOWN) with and without pcscd.
Split split(const ContextEntry& context, LPSCARD_READERSTATEA states, DWORD count) {
    std::vector<std::string> real_names;
    if (context.has_pcsc) platform::pcsc::list_readers(context.pcsc, &real_names);
    auto is_real = [&](const char* name) {
        return strcmp(name, kPnpNotification) == 0 ||
               std::find(real_names.begin(), real_names.end(), name) != real_names.end();
    };
    Split out;
    for (DWORD i = 0; i < count; ++i) {
        SCARD_READERSTATEA& e = states[i];
        if ((e.dwCurrentState & SCARD_STATE_IGNORE) != 0) {
            e.dwEventState = SCARD_STATE_IGNORE;
        } else if (context.has_pcsc && !platform::vreader::is_reader(e.szReader) &&
                   is_real(e.szReader)) {
            out.real_entries.push_back(&e);
        } else {
            out.virtual_entries.push_back(&e);
        }
    }
    return out;
}

// One pcsclite call for the real entries; their event states are copied back whatever it says.
LONG poll_real(const ContextEntry& context, const Entries& entries, DWORD timeout_ms) {
    std::vector<platform::pcsc::ReaderState> states(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        states[i].reader = entries[i]->szReader;
        states[i].current_state = entries[i]->dwCurrentState;
    }
    const LONG rv = platform::pcsc::get_status_change(context.pcsc, timeout_ms, &states);
    for (size_t i = 0; i < entries.size(); ++i) {
        SCARD_READERSTATEA& e = *entries[i];
        e.dwEventState = states[i].event_state;
        const size_t atr_size = std::min<size_t>(states[i].atr.size(), SCARD_ATR_LENGTH);
        if (atr_size > 0) memcpy(e.rgbAtr, states[i].atr.data(), atr_size);
        e.cbAtr = static_cast<DWORD>(atr_size);
    }
    return rv;
}

std::optional<Clock::time_point> deadline_for(DWORD timeout_ms) {
    if (timeout_ms == INFINITE) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

DWORD ms_left(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return INFINITE;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

LONG wait_virtual(SCARDCONTEXT handle, const Entries& entries, DWORD timeout_ms) {
    auto released = [handle] { return !platform::scard::find_context(handle); };
    switch (platform::vreader::wait_for_change(entries, deadline_for(timeout_ms), released)) {
        case platform::vreader::WaitResult::changed:
            return SCARD_S_SUCCESS;
        case platform::vreader::WaitResult::timed_out:
            return SCARD_E_TIMEOUT;
        case platform::vreader::WaitResult::cancelled:
            break;
    }
    return SCARD_E_INVALID_HANDLE;
}

LONG wait_mixed(SCARDCONTEXT handle, const ContextEntry& context, const Split& parts,
                DWORD timeout_ms) {
    const std::optional<Clock::time_point> deadline = deadline_for(timeout_ms);
    for (;;) {
        const bool virtual_changed = platform::vreader::update_states(parts.virtual_entries);
        const DWORD slice = virtual_changed ? 0 : std::min(kSliceMs, ms_left(deadline));
        const LONG rv = poll_real(context, parts.real_entries, slice);
        if (virtual_changed || rv == SCARD_S_SUCCESS) {
            platform::vreader::update_states(parts.virtual_entries);
            return SCARD_S_SUCCESS;
        }
        if (rv != SCARD_E_TIMEOUT) return rv;
        if (ms_left(deadline) == 0) return SCARD_E_TIMEOUT;
        if (!platform::scard::find_context(handle)) return SCARD_E_INVALID_HANDLE;
    }
}

}  // namespace

extern "C" LONG WINAPI SCardGetStatusChangeA(SCARDCONTEXT hContext, DWORD dwTimeout,
                                             LPSCARD_READERSTATEA rgReaderStates, DWORD cReaders) {
    return platform::scard::guarded([&]() -> LONG {
        const std::optional<ContextEntry> context = platform::scard::find_context(hContext);
        if (!context) return SCARD_E_INVALID_HANDLE;
        if (cReaders == 0) return SCARD_S_SUCCESS;
        if (rgReaderStates == nullptr) return SCARD_E_INVALID_PARAMETER;
        for (DWORD i = 0; i < cReaders; ++i) {
            if (rgReaderStates[i].szReader == nullptr) return SCARD_E_INVALID_PARAMETER;
        }
        const Split parts = split(*context, rgReaderStates, cReaders);
        if (parts.real_entries.empty() && parts.virtual_entries.empty()) return SCARD_S_SUCCESS;
        if (parts.real_entries.empty()) {
            return wait_virtual(hContext, parts.virtual_entries, dwTimeout);
        }
        if (parts.virtual_entries.empty()) {
            return poll_real(*context, parts.real_entries, dwTimeout);
        }
        return wait_mixed(hContext, *context, parts, dwTimeout);
    });
}
