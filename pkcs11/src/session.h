// A session and the operation it has running: a search, a signature or a decryption.
#pragma once

#include <memory>
#include <vector>

#include "mechanisms.h"
#include "secret_bytes.h"
#include "slot.h"

struct evp_md_ctx_st;

namespace vxp11 {

struct DigestDeleter {
    void operator()(evp_md_ctx_st* ctx) const;
};
using DigestContext = std::unique_ptr<evp_md_ctx_st, DigestDeleter>;

struct FindState {
    bool active = false;
    std::vector<CK_OBJECT_HANDLE> found;
    size_t next = 0;
};

// What a signature or decryption needs from C_*Init to its end.
struct CryptoState {
    bool active = false;
    const MechanismSpec* mechanism = nullptr;
    CK_OBJECT_HANDLE key = 0;
    const HashSpec* hash = nullptr;  // PSS and OAEP: the parameter's hash
    const HashSpec* mgf = nullptr;
    size_t saltLength = 0;
    Bytes label;           // OAEP
    DigestContext digest;  // the hashing mechanisms, across C_SignUpdate
    Bytes data;            // the others, across C_SignUpdate
    SecretBytes pending;   // a result kept after CKR_BUFFER_TOO_SMALL
    bool hasPending = false;

    void reset();
};

struct Session {
    CK_SESSION_HANDLE handle = 0;
    std::shared_ptr<Slot> slot;
    uint64_t generation = 0;  // the token it was opened on
    CK_FLAGS flags = 0;
    FindState find;
    CryptoState sign;
    CryptoState decrypt;
};

}  // namespace vxp11
