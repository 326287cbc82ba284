// A connected card: connecting with the driver chosen by ATR, liveness and transactions.
#pragma once

#include "cardlib/context.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sc_card_driver {
    const char* name;
    const char* short_name;
} sc_card_driver_t;

typedef struct sc_card {
    sc_reader_t* reader;
    const sc_card_driver_t* driver;
    u8 atr[SC_MAX_ATR_SIZE];
    size_t atr_len;
    int lock_count;  // nesting depth of sc_lock
    void* internal;  // PC/SC handle and state
} sc_card_t;

// Connects over T=1 and picks the driver by ATR. -1104 no card, -1413 an ATR no driver knows.
int sc_connect_card(sc_reader_t* reader, int slot, sc_card_t** card);
// Ends any transaction still open and releases the card record.
int sc_disconnect_card(sc_card_t* card, int action);
// Non-zero while the card record is usable (connected and not released).
int sc_card_valid(const sc_card_t* card);
// PC/SC transaction; nested calls are counted, only the outermost begins and ends it. While it
// lasts the library keeps what the card holds (the current DF and file, the files it selected,
// made or listed, the PINs verified) and sends no SELECT, LIST FILES or PIN state query whose
// answer it knows; both ends of the transaction, and any command that fails, drop that.
int sc_lock(sc_card_t* card);
int sc_unlock(sc_card_t* card);

#ifdef __cplusplus
}
#endif
