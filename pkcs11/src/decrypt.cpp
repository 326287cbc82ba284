// C_DecryptInit and C_Decrypt: the card deciphers raw, the host takes the padding off. A bad
// padding is one failure, CKR_ENCRYPTED_DATA_INVALID, whatever the fault.
#include <cstring>

#include "card_ops.h"
#include "entry_points.h"
#include "operation_keys.h"

namespace vxp11 {
namespace {

bool decode(const HostCrypto& crypto, const CryptoState& st, const SecretBytes& block,
            SecretBytes& message) {
    const ByteView em(block.data(), block.size());
    switch (st.mechanism->padding) {
        case Padding::Pkcs1:
            return decodePkcs1Encryption(em, message);
        case Padding::Oaep:
            return decodeOaep(crypto, *st.hash, *st.mgf, st.label, em, message);
        // Raw keeps the whole block, leading zeros included.
        case Padding::Raw:
            message.assign(block.data(), block.size());
            return true;
        default:
            return false;
    }
}

// Hands out the message; a short buffer keeps it for the caller's next call.
CK_RV deliver(CryptoState& st, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
    // Reports the size needed and leaves the operation active, so the caller can come back with a
    // larger buffer.
    if (*outLen < st.pending.size()) {
        *outLen = st.pending.size();
        return CKR_BUFFER_TOO_SMALL;
    }
    if (!st.pending.empty()) std::memcpy(out, st.pending.data(), st.pending.size());
    *outLen = st.pending.size();
    // Comes last, because the copy and the length still need the pending message.
    st.reset();
    return CKR_OK;
}

}  // namespace
}  // namespace vxp11

using namespace vxp11;

CK_RV C_DecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                    CK_OBJECT_HANDLE hKey) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, true);
        if (rv != CKR_OK) return rv;
        return startOperation(call, pMechanism, hKey, CKF_DECRYPT, call.session->decrypt);
    });
}

CK_RV C_Decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData, CK_ULONG ulEncryptedDataLen,
                CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, false);
        if (rv != CKR_OK) return rv;
        CryptoState& st = call.session->decrypt;
        if (!st.active) return CKR_OPERATION_NOT_INITIALIZED;
        if (!pulDataLen || (!pEncryptedData && ulEncryptedDataLen)) {
            st.reset();
            return CKR_ARGUMENTS_BAD;
        }
        // A message kept from a short-buffer call goes out before the cryptogram is looked at, so
        // the card does not decipher twice.
        if (st.hasPending && pData) return deliver(st, pData, pulDataLen);
        const Object& key = operationKey(call, st);
        const size_t k = modulusBytes(key);
        // Raw RSA takes exactly one block of the modulus length: 256 bytes for a 2048-bit key.
        if (ulEncryptedDataLen != k) {
            st.reset();
            return CKR_ENCRYPTED_DATA_LEN_RANGE;
        }
        // A length query does not use the card and leaves the operation active. Before
        // deciphering, k is an upper bound; afterwards the exact size is known.
        if (!pData) {  // the message is never longer than the modulus
            *pulDataLen = st.hasPending ? st.pending.size() : k;
            return CKR_OK;
        }
        SecretBytes block;
        // The slot stays locked through call.hold until the lambda returns, which covers the
        // card's work and the padding check.
        rv = cardDecipher(*call.slot, *call.token, key, ByteView(pEncryptedData, k), block);
        if (rv != CKR_OK) {
            st.reset();
            return rv;
        }
        if (!decode(call.module->crypto, st, block, st.pending)) {
            st.reset();
            return CKR_ENCRYPTED_DATA_INVALID;
        }
        // Set before deliver, so that a buffer found too short there leaves the message for the
        // next call.
        st.hasPending = true;
        return deliver(st, pData, pulDataLen);
    });
}
