/*
 * Checks what a caller asks for and prepares a CryptoState for signing or decrypting with a card
 * key. startOperation tests the key, the login, the mechanism and the key size, has the padding's
 * own function copy the caller's parameters into the state, and starts a digest for mechanisms
 * that hash. It sets active last, so a failed start leaves the state idle. Later steps get the key
 * back through operationKey.
 */
#include "operation_keys.h"

#include <openssl/evp.h>

namespace vxp11 {
namespace {

CK_RV pssParameters(const CK_MECHANISM& m, const MechanismSpec& spec, const Object& key,
                    CryptoState& state) {
    if (!m.pParameter || m.ulParameterLen != sizeof(CK_RSA_PKCS_PSS_PARAMS))
        return CKR_MECHANISM_PARAM_INVALID;
    const auto* p = static_cast<const CK_RSA_PKCS_PSS_PARAMS*>(m.pParameter);
    state.hash = hashByMechanism(p->hashAlg);
    state.mgf = hashByMgf(p->mgf);
    if (!state.hash || !state.mgf) return CKR_MECHANISM_PARAM_INVALID;
    // A mechanism that names its own hash must agree with the parameter; one without takes any
    // hash the module knows.
    if (spec.hash && spec.hash != p->hashAlg) return CKR_MECHANISM_PARAM_INVALID;
    const size_t emLen = key.modulusBits / 8 + (key.modulusBits % 8 ? 1 : 0);
    // The 2 is the separator byte and the trailer byte of PSS. A 2048-bit key gives an emLen of
    // 256, so SHA-256 leaves room for 256 - 32 - 2 = 222 bytes of salt.
    if (p->sLen + state.hash->length + 2 > emLen) return CKR_MECHANISM_PARAM_INVALID;
    state.saltLength = p->sLen;
    return CKR_OK;
}

CK_RV oaepParameters(const CK_MECHANISM& m, CryptoState& state) {
    if (!m.pParameter || m.ulParameterLen != sizeof(CK_RSA_PKCS_OAEP_PARAMS))
        return CKR_MECHANISM_PARAM_INVALID;
    const auto* p = static_cast<const CK_RSA_PKCS_OAEP_PARAMS*>(m.pParameter);
    state.hash = hashByMechanism(p->hashAlg);
    state.mgf = hashByMgf(p->mgf);
    if (!state.hash || !state.mgf) return CKR_MECHANISM_PARAM_INVALID;
    if (p->source != 0 && p->source != CKZ_DATA_SPECIFIED) return CKR_MECHANISM_PARAM_INVALID;
    if (p->ulSourceDataLen && !p->pSourceData) return CKR_MECHANISM_PARAM_INVALID;
    const auto* label = static_cast<const uint8_t*>(p->pSourceData);
    // A null label has length 0 by the check above and becomes an empty one.
    state.label.assign(label, label + (label ? p->ulSourceDataLen : 0));
    return CKR_OK;
}

}  // namespace

void DigestDeleter::operator()(evp_md_ctx_st* ctx) const {
    EVP_MD_CTX_free(ctx);
}

void CryptoState::reset() {
    active = false;
    mechanism = nullptr;
    key = 0;
    hash = mgf = nullptr;
    saltLength = 0;
    label.clear();
    digest.reset();
    data.clear();
    pending.clear();
    hasPending = false;
}

size_t modulusBytes(const Object& key) {
    return (key.modulusBits + 7) / 8;
}

// The handle is not checked again: call this only for a state started on the token that the call
// holds.
const Object& operationKey(const SessionCall& call, const CryptoState& state) {
    return *call.token->object(state.key);
}

CK_RV startOperation(SessionCall& call, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key,
                     CK_FLAGS use, CryptoState& state) {
    if (state.active) return CKR_OPERATION_ACTIVE;
    if (!mechanism) return CKR_ARGUMENTS_BAD;
    const Object* o = call.token->object(key);
    if (!o || o->kind == ObjectKind::Certificate) return CKR_KEY_HANDLE_INVALID;
    if (!call.token->visible(*o)) return CKR_USER_NOT_LOGGED_IN;
    // Public keys are shown as objects, but operations run only with private keys.
    if (o->kind != ObjectKind::PrivateKey) return CKR_KEY_FUNCTION_NOT_PERMITTED;
    const MechanismSpec* spec = findMechanism(mechanism->mechanism);
    if (!spec || !(spec->flags & use)) return CKR_MECHANISM_INVALID;
    if (!(use == CKF_SIGN ? o->sign : o->decrypt)) return CKR_KEY_FUNCTION_NOT_PERMITTED;
    if (o->modulusBits < kMinKeyBits || o->modulusBits > kMaxKeyBits) return CKR_KEY_SIZE_RANGE;
    // Also drops what an earlier operation left, such as a pending result.
    state.reset();
    CK_RV rv = CKR_OK;
    if (spec->padding == Padding::Pss) rv = pssParameters(*mechanism, *spec, *o, state);
    if (spec->padding == Padding::Oaep) rv = oaepParameters(*mechanism, state);
    if (rv != CKR_OK) {
        state.reset();
        return rv;
    }
    if (spec->hash) {
        const HashSpec* h = hashByMechanism(spec->hash);
        state.digest.reset(EVP_MD_CTX_new());
        if (!h || !state.digest ||
            EVP_DigestInit_ex(state.digest.get(), call.module->crypto.md(*h), nullptr) != 1) {
            state.reset();
            return CKR_HOST_MEMORY;
        }
    }
    state.mechanism = spec;
    state.key = key;
    state.active = true;
    return CKR_OK;
}

}  // namespace vxp11
