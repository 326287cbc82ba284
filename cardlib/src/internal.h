// Internal state behind the C records and the APDU helpers every family uses.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "card_knowledge.h"
#include "cardlib/card.h"
#include "cardlib/errors.h"
#include "platform/win32.h"
#include "secret/secret.h"

namespace cardlib {

using Bytes = std::vector<uint8_t>;
// Bytes that hold a secret (a PIN, key parts, a deciphered block), wiped when released.
using platform::Secret;

struct ContextState {
    SCARDCONTEXT handle = 0;
};

struct CardState {
    SCARDHANDLE handle = 0;
    SCARDCONTEXT context = 0;
    bool valid = true;
    CardKnowledge known;  // while locked
};

// A response: data and the status word.
struct Response {
    Bytes data;
    uint16_t sw = 0;
    bool ok() const { return sw == 0x9000; }
};

// Sends one command APDU over T=1. A negative code when the card cannot be reached.
int transmit(sc_card_t* card, std::span<const uint8_t> apdu, Response& out);
// A case 1-4 APDU; extended length when data or le does not fit a short one. le 0: none.
Bytes build_apdu(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data,
                 size_t le = 0);
// The same for data that is secret: built in one buffer of its final size.
Secret build_secret_apdu(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const Secret& data,
                         size_t le = 0);
// The library code for a status word other than 90 00.
int sw_to_error(uint16_t sw);
// Sends and maps the status word.
int command(sc_card_t* card, std::span<const uint8_t> apdu, Response& out);
inline int command(sc_card_t* card, const Secret& apdu, Response& out) {
    return command(card, apdu.bytes(), out);
}

// Runs the work of a C entry point: its code, or SC_ERROR_OUT_OF_MEMORY when an allocation
// inside failed. No exception leaves the library.
template <class F>
int guarded(F&& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return SC_ERROR_OUT_OF_MEMORY;
    }
}

// PC/SC code to library code.
int scard_to_error(LONG rv);

// Selects a path and, when size is given, reports the file size from the FCP (none when the
// card gave none).
int select_path(sc_card_t* card, const sc_path_t& path, std::optional<size_t>* size);
// Makes the DF at path the current DF for a command that acts in it (is_current_df: not sent
// when it is current already, whatever EF is current).
int select_df(sc_card_t* card, const sc_path_t& path);
// The file descriptor byte of the file at path (0 when the card gave none): from what is known
// of the locked card, else by a SELECT of it (which then leaves it selected).
int file_descriptor(sc_card_t* card, const sc_path_t& path, int& descriptor);
// The identifiers of the files of the DF at dir: from what is known of the locked card, else by
// a SELECT of the DF and LIST FILES.
int list_fids(sc_card_t* card, const sc_path_t& dir, std::vector<uint16_t>& out);
// Reads a whole EF already selected, of the given size, or until the card says end.
int read_whole(sc_card_t* card, std::optional<size_t> size, Bytes& out);

}  // namespace cardlib
