// The calls into pcsclite, with the conversions between its numbers and the Windows ones.
#include <cstring>

#include "scard/pcsclite_abi.h"
#include "scard/pcsc_api.h"
#include "scard/buffers.h"

namespace platform::pcsc {

namespace {

using abi::api;
using abi::turned_off;

// pcsclite's LONG codes carry the Windows numbers in their low 32 bits.
int32_t to_windows(abi::LONG rv) {
    // The code is a positive number in a 64-bit LONG: 0x80100001 is 2148532225 there and becomes
    // -2146435071 here. Comparisons with the abi constants must therefore be made before this
    // conversion.
    return static_cast<int32_t>(static_cast<uint32_t>(rv));
}

// Windows protocol values paired with pcsclite's (RAW differs).
struct ProtocolPair {
    uint32_t windows;
    abi::DWORD pcsc;
};
constexpr ProtocolPair kProtocols[] = {
    {0x00000001u, abi::kProtocolT0},
    {0x00000002u, abi::kProtocolT1},
    {0x00010000u, abi::kProtocolRaw},
};

// Translates a mask bit by bit, dropping bits without a pair: 0x00010001 (T0 and RAW) becomes 0x1
// | 0x4 = 0x5.
abi::DWORD protocols_to_pcsc(uint32_t windows) {
    abi::DWORD out = 0;
    for (const ProtocolPair& p : kProtocols) {
        if ((windows & p.windows) != 0) out |= p.pcsc;
    }
    return out;
}

// The reverse mapping, used for the active protocol: pcsclite's RAW, 0x4, becomes 0x00010000.
uint32_t protocols_to_windows(abi::DWORD pcsc) {
    uint32_t out = 0;
    for (const ProtocolPair& p : kProtocols) {
        if ((pcsc & p.pcsc) != 0) out |= p.windows;
    }
    return out;
}

// SCardStatus states: bits in pcsclite, one number on Windows (SCARD_ABSENT 1 ...
// SCARD_SPECIFIC 6). The most advanced bit wins.
struct CardStatePair {
    abi::DWORD pcsc_bit;
    uint32_t windows;
};
// Ordered from most to least advanced, because card_state_to_windows returns at the first match.
constexpr CardStatePair kCardStates[] = {
    {abi::kSpecific, 6},  {abi::kNegotiable, 5}, {abi::kPowered, 4},
    {abi::kSwallowed, 3}, {abi::kPresent, 2},    {abi::kAbsent, 1},
};

// A powered card normally has several bits set: present, powered and negotiable are 0x04 | 0x10 |
// 0x20 = 0x34, which gives 5, not 4 or 2.
uint32_t card_state_to_windows(abi::DWORD pcsc) {
    for (const CardStatePair& s : kCardStates) {
        if ((pcsc & s.pcsc_bit) != 0) return s.windows;
    }
    return 0;  // SCARD_UNKNOWN
}

int32_t no_service() {
    return to_windows(abi::kNoService);
}

}  // namespace

int32_t establish_context(uint32_t scope, Handle* context) {
    // turned_off() is asked first, since api() would otherwise try to open a library file called
    // "none".
    if (turned_off() || api() == nullptr) return no_service();
    abi::SCARDCONTEXT ctx = 0;
    const abi::LONG rv = api()->establish_context(scope, nullptr, nullptr, &ctx);
    if (rv == abi::kSuccess) *context = ctx;
    return to_windows(rv);
}

int32_t release_context(Handle context) {
    if (api() == nullptr) return no_service();
    return to_windows(api()->release_context(context));
}

int32_t list_readers(Handle context, std::vector<std::string>* names) {
    // Cleared before anything can fail, so an error and the no-readers case both leave an empty
    // list.
    names->clear();
    if (api() == nullptr) return no_service();
    // pcsclite allocates, so a reader arriving between a size query and the copy cannot make
    // the buffer short.
    char* block = nullptr;
    // This length asks for allocation, and the char* argument is then really the address of block:
    // pcsclite stores its own buffer's pointer there and overwrites length with the buffer's size.
    abi::DWORD length = abi::kAutoallocate;
    const abi::LONG rv =
        api()->list_readers(context, nullptr, reinterpret_cast<char*>(&block), &length);
    // An error code in pcsclite, but here an empty list is a normal answer. Nothing was allocated,
    // so there is nothing to free.
    if (rv == abi::kNoReadersAvailable) return to_windows(abi::kSuccess);
    if (rv != abi::kSuccess) return to_windows(rv);
    *names = scard::multi_string_names(block, length);
    // The names are strings of their own by now, so the block can go back to pcsclite, under the
    // context that allocated it.
    api()->free_memory(context, block);
    return to_windows(abi::kSuccess);
}

int32_t get_status_change(Handle context, uint32_t timeout_ms, std::vector<ReaderState>* states) {
    if (api() == nullptr) return no_service();
    // The elements start zeroed, so an entry the call does not fill in reads as no events and no
    // ATR.
    std::vector<abi::ReaderState> pcsc_states(states->size());
    for (size_t i = 0; i < states->size(); ++i) {
        // Borrowed from the caller's strings, which must stay unchanged until the call below
        // returns.
        pcsc_states[i].szReader = (*states)[i].reader.c_str();
        pcsc_states[i].dwCurrentState = (*states)[i].current_state;
    }
    const abi::LONG rv = api()->get_status_change(context, timeout_ms, pcsc_states.data(),
                                                  static_cast<abi::DWORD>(pcsc_states.size()));
    // Runs before rv is looked at, because the entries are also meaningful after a timeout.
    for (size_t i = 0; i < states->size(); ++i) {
        const abi::ReaderState& in = pcsc_states[i];
        (*states)[i].event_state = static_cast<uint32_t>(in.dwEventState);
        // A length beyond the 33-byte array counts as no ATR, which keeps the copy inside the
        // array.
        const size_t atr_length = in.cbAtr <= abi::kMaxAtrSize ? in.cbAtr : 0;
        (*states)[i].atr.assign(in.rgbAtr, in.rgbAtr + atr_length);
    }
    return to_windows(rv);
}

int32_t connect(Handle context, const std::string& reader, uint32_t share, uint32_t protocols,
                Handle* card, uint32_t* active_protocol) {
    if (api() == nullptr) return no_service();
    // Locals of pcsclite's own widths: its DWORD is 64 bits and would overrun the caller's
    // uint32_t. The caller's variables are written only on success.
    abi::SCARDHANDLE handle = 0;
    abi::DWORD active = 0;
    const abi::LONG rv = api()->connect(context, reader.c_str(), share,
                                        protocols_to_pcsc(protocols), &handle, &active);
    if (rv == abi::kSuccess) {
        *card = handle;
        *active_protocol = protocols_to_windows(active);
    }
    return to_windows(rv);
}

int32_t reconnect(Handle card, uint32_t share, uint32_t protocols, uint32_t initialization,
                  uint32_t* active_protocol) {
    if (api() == nullptr) return no_service();
    abi::DWORD active = 0;
    const abi::LONG rv =
        api()->reconnect(card, share, protocols_to_pcsc(protocols), initialization, &active);
    if (rv == abi::kSuccess) *active_protocol = protocols_to_windows(active);
    return to_windows(rv);
}

int32_t disconnect(Handle card, uint32_t disposition) {
    if (api() == nullptr) return no_service();
    return to_windows(api()->disconnect(card, disposition));
}

int32_t begin_transaction(Handle card) {
    if (api() == nullptr) return no_service();
    return to_windows(api()->begin_transaction(card));
}

int32_t end_transaction(Handle card, uint32_t disposition) {
    if (api() == nullptr) return no_service();
    return to_windows(api()->end_transaction(card, disposition));
}

int32_t status(Handle card, CardStatus* out) {
    if (api() == nullptr) return no_service();
    // 128 * 8 = 1024 bytes, zeroed.
    char name[abi::kMaxReaderName * 8] = {};
    abi::DWORD name_length = sizeof(name);
    abi::DWORD state = 0;
    abi::DWORD protocol = 0;
    unsigned char atr[abi::kMaxAtrSize] = {};
    abi::DWORD atr_length = sizeof(atr);
    const abi::LONG rv =
        api()->status(card, name, &name_length, &state, &protocol, atr, &atr_length);
    if (rv != abi::kSuccess) return to_windows(rv);
    // Stops at the first NUL, and at the reported length or the buffer's end if there is none, so
    // the terminator counted in name_length stays out of the string.
    out->reader.assign(name,
                       strnlen(name, name_length <= sizeof(name) ? name_length : sizeof(name)));
    out->state = card_state_to_windows(state);
    out->protocol = protocols_to_windows(protocol);
    out->atr.assign(atr, atr + (atr_length <= sizeof(atr) ? atr_length : 0));
    return to_windows(rv);
}

int32_t transmit(Handle card, uint32_t protocol, const uint8_t* send, uint32_t send_length,
                 uint8_t* receive, uint32_t* receive_length) {
    if (api() == nullptr) return no_service();
    // The protocol must be in pcsclite's numbers here too, and the size is that of its two 64-bit
    // DWORDs, 16 bytes rather than the 8 of the Windows structure.
    const abi::IoRequest pci = {protocols_to_pcsc(protocol), sizeof(abi::IoRequest)};
    // Kept apart because the call overwrites length with the answer's size.
    const abi::DWORD capacity = *receive_length;
    abi::DWORD length = capacity;
    const abi::LONG rv = api()->transmit(card, &pci, send, send_length, nullptr, receive, &length);
    // Callers read *receive_length bytes from receive, so a success claiming more than the buffer
    // holds, say 300 for a capacity of 258, becomes an error and leaves *receive_length as it was.
    if (rv == abi::kSuccess && length > capacity) return to_windows(abi::kInternalError);
    // pcsclite reports the needed size on abi::kInsufficientBuffer, like Windows.
    if (rv == abi::kSuccess || rv == abi::kInsufficientBuffer) {
        *receive_length = static_cast<uint32_t>(length);
    }
    return to_windows(rv);
}

}  // namespace platform::pcsc
