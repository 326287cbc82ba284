// The library context and the card readers it sees.
#pragma once

#include "cardlib/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SC_MAX_READERS 16
#define SC_MAX_READER_NAME 128

// sc_detect_card_presence bits.
#define SC_DETECT_CARD_PRESENT 0x01
#define SC_DETECT_CARD_CHANGED 0x02

struct sc_context;

typedef struct sc_reader {
    char name[SC_MAX_READER_NAME];
    int index;
    struct sc_context* ctx;
    unsigned long last_event;  // reader state of the last presence check (event count in bits 16+)
} sc_reader_t;

typedef struct sc_context {
    char app_name[32];
    int reader_count;
    sc_reader_t* reader[SC_MAX_READERS];
    void* internal;  // the PC/SC context
} sc_context_t;

// Opens a PC/SC context and lists the readers in the order PC/SC gives them. A context
// without readers is still made (reader_count 0). Fails with a negative code, *ctx untouched.
int sc_establish_context(sc_context_t** ctx, const char* app_name);
// Releases the context and its readers and wipes the PIN key cache; cards connected through
// it must be disconnected first.
int sc_release_context(sc_context_t* ctx);
// 0 no card, else SC_DETECT_CARD_PRESENT, with SC_DETECT_CARD_CHANGED when the card was
// inserted, removed or swapped since the previous check of this reader (reported once).
// Negative on a failure of the reader.
int sc_detect_card_presence(sc_reader_t* reader, int slot);

#ifdef __cplusplus
}
#endif
