// PIN commands of a bound card and the key cache the card-init writes use.
#pragma once

#include "cardlib/pkcs15.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each takes the PIN object (type 0x601). Values are padded as the PIN object says. On a
// failure the object's tries_left is updated from the card's answer.
// -1214 wrong value, -1212 blocked, -1205 a value of the wrong length.
int sc_pkcs15_verify_pin(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* pin, const u8* value,
                         size_t len);
int sc_pkcs15_change_pin(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* pin, const u8* old_value,
                         size_t old_len, const u8* new_value, size_t new_len);
// Unblocking code first, then the new PIN. -1209 when the PIN is not blocked.
int sc_pkcs15_unblock_pin(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* pin, const u8* puk,
                          size_t puk_len, const u8* new_value, size_t new_len);

// The PIN's state without spending a try (VERIFY without data): 0 when verified now, -1214
// with tries_left set from the card when not, -1212 blocked (tries_left 0). A PIN verified
// under the lock held now (sc_lock) gives 0 without asking the card.
int sc_pkcs15_pin_status(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* pin);

// Keeps a copy of the PIN text (NUL-terminated) for the DF path and reference; replaces and
// wipes an older one.
int sc_keycache_put_pin(const sc_path_t* path, int reference, const u8* pin);
// Copies the cached PIN into buf; its length, or SC_ERROR_OBJECT_NOT_FOUND.
int sc_keycache_get_pin(const sc_path_t* path, int reference, u8* buf, size_t buflen);
// Wipes and forgets every cached PIN. The tool calls it at the end of every write sequence,
// whatever its outcome.
void sc_keycache_clear(void);

#ifdef __cplusplus
}
#endif
