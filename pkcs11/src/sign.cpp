// C_SignInit, C_Sign, C_SignUpdate, C_SignFinal: the host hashes and pads, the card signs raw.
#include <openssl/evp.h>

#include <cstring>

#include "card_ops.h"
#include "entry_points.h"
#include "operation_keys.h"

namespace vxp11 {
namespace {

// The block the card signs, from the hash (hashing mechanisms) or the caller's data.
CK_RV encode(const HostCrypto& crypto, const CryptoState& st, const Object& key, Bytes& block) {
    // The length of the block and of the signature to come, in bytes: 256 for a 2048-bit key.
    const size_t k = modulusBytes(key);
    Bytes input = st.data;
    // This is the hash the mechanism itself computes, null when the caller's data is used as it
    // stands. It is not st.hash, the hash of the PSS parameters, which is needed in both cases.
    const HashSpec* hash = st.mechanism->hash ? hashByMechanism(st.mechanism->hash) : nullptr;
    if (hash) {
        input.resize(hash->length);
        unsigned int len = 0;
        // Finalizing uses up the digest context, so encode can run once per operation. That is why
        // finish answers length queries and short buffers before it gets here.
        if (EVP_DigestFinal_ex(st.digest.get(), input.data(), &len) != 1 || len != hash->length)
            return CKR_FUNCTION_FAILED;
    }
    switch (st.mechanism->padding) {
        // With SHA-256 the 19-byte DigestInfo prefix and the 32-byte hash make 51 bytes, which the
        // padding fills up to k. Without a hash no prefix is added: the caller's data has to bring
        // its own DigestInfo if the verifier expects one.
        case Padding::Pkcs1: {
            Bytes t;
            if (hash) t.assign(hash->digestInfoPrefix.begin(), hash->digestInfoPrefix.end());
            t.insert(t.end(), input.begin(), input.end());
            return encodePkcs1Signature(t, k, block) ? CKR_OK : CKR_DATA_LEN_RANGE;
        }
        // Zeros in front keep the big-endian value of the input unchanged: 20 bytes under a
        // 256-byte modulus get 236 zeros.
        case Padding::Raw:
            if (input.size() > k) return CKR_DATA_LEN_RANGE;
            block.assign(k - input.size(), 0x00);
            block.insert(block.end(), input.begin(), input.end());
            return CKR_OK;
        case Padding::Pss:
            // Without a hash in the mechanism the input must already be a digest made with
            // st.hash, so any other length is refused.
            if (input.size() != st.hash->length) return CKR_DATA_LEN_RANGE;
            // PSS takes the modulus size in bits, because its encoded message is one bit shorter
            // than the modulus.
            return encodePss(crypto, *st.hash, *st.mgf, input, st.saltLength, key.modulusBits,
                             block)
                       ? CKR_OK
                       : CKR_FUNCTION_FAILED;
        default:
            return CKR_MECHANISM_INVALID;
    }
}

// Feeds the running digest if there is one, otherwise collects the data for encode. A failure
// leaves the state as it is; the callers reset it.
CK_RV update(CryptoState& st, const Object& key, const uint8_t* part, CK_ULONG len) {
    // A null part of length zero passes, so an empty message can be signed.
    if (!part && len) return CKR_ARGUMENTS_BAD;
    if (st.digest)
        return EVP_DigestUpdate(st.digest.get(), part, len) == 1 ? CKR_OK : CKR_FUNCTION_FAILED;
    // Unhashed input never exceeds the modulus length.
    if (st.data.size() + len > modulusBytes(key)) return CKR_DATA_LEN_RANGE;
    st.data.insert(st.data.end(), part, part + len);
    return CKR_OK;
}

// The end of a signature. A length query or a short buffer leaves the operation running.
CK_RV finish(SessionCall& call, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
    // Both references point into state the session keeps between calls, so the operation outlives
    // an early return below.
    CryptoState& st = call.session->sign;
    const Object& key = operationKey(call, st);
    const size_t k = modulusBytes(key);
    if (!out) {
        *outLen = k;
        return CKR_OK;
    }
    // The size needed is reported and the digest is still open, so the caller can come back with a
    // larger buffer.
    if (*outLen < k) {
        *outLen = k;
        return CKR_BUFFER_TOO_SMALL;
    }
    Bytes block, signature;
    CK_RV rv = encode(call.module->crypto, st, key, block);
    if (rv == CKR_OK)
        rv = cardSign(call.module->crypto, *call.slot, *call.token, key, block, signature);
    // The caller's buffer is written only on success. With k = 256, a 255-byte signature starts at
    // out + 1.
    if (rv == CKR_OK) {
        // A signature the card gives shorter than the modulus is left-padded with zeros.
        std::memset(out, 0, k);
        if (signature.size() <= k)
            std::memcpy(out + (k - signature.size()), signature.data(), signature.size());
        *outLen = k;
    }
    // The operation ends on failure as well: the digest is already finalized, so a second attempt
    // could not produce the hash again.
    st.reset();
    return rv;
}

// The session's running signature, or the code for its absence.
CK_RV running(SessionCall& call) {
    return call.session->sign.active ? CKR_OK : CKR_OPERATION_NOT_INITIALIZED;
}

}  // namespace
}  // namespace vxp11

using namespace vxp11;

CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, true);
        if (rv != CKR_OK) return rv;
        return startOperation(call, pMechanism, hKey, CKF_SIGN, call.session->sign);
    });
}

// One-shot signing is update followed by finish. The buffer size is checked before update, because
// finish would notice a short buffer only after the data had been taken in, and the caller's retry
// would then add the same data a second time.
CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
             CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, false);
        if (rv == CKR_OK) rv = running(call);
        if (rv != CKR_OK) return rv;
        CryptoState& st = call.session->sign;
        // A missing length pointer ends the operation, while a missing signature buffer is just a
        // length query.
        if (!pulSignatureLen) {
            st.reset();
            return CKR_ARGUMENTS_BAD;
        }
        // A length query hashes nothing: the data comes again with the real call.
        if (!pSignature || *pulSignatureLen < modulusBytes(operationKey(call, st)))
            return finish(call, pSignature, pulSignatureLen);
        rv = update(st, operationKey(call, st), pData, ulDataLen);
        if (rv != CKR_OK) {
            st.reset();
            return rv;
        }
        return finish(call, pSignature, pulSignatureLen);
    });
}

CK_RV C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, false);
        if (rv == CKR_OK) rv = running(call);
        if (rv != CKR_OK) return rv;
        CryptoState& st = call.session->sign;
        rv = update(st, operationKey(call, st), pPart, ulPartLen);
        // Ending the operation here keeps C_SignFinal from signing a message that lacks this part.
        if (rv != CKR_OK) st.reset();
        return rv;
    });
}

CK_RV C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                  CK_ULONG_PTR pulSignatureLen) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, false);
        if (rv == CKR_OK) rv = running(call);
        if (rv != CKR_OK) return rv;
        if (!pulSignatureLen) {
            call.session->sign.reset();
            return CKR_ARGUMENTS_BAD;
        }
        return finish(call, pSignature, pulSignatureLen);
    });
}
