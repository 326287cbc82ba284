#include "card_ops.h"

#include <openssl/bn.h>

#include <cstring>
#include <memory>

#include "cardlib/crypto.h"
#include "cardlib/errors.h"
#include "cardlib/pin.h"

namespace vxp11 {
namespace {

struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct BnCtxDeleter {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Bn bn(const uint8_t* data, size_t len) {
    return Bn(BN_bin2bn(data, static_cast<int>(len), nullptr));
}

// s^e mod n == block: the signature is the key's. Public values only.
bool signatureMatches(const HostCrypto& crypto, const Object& key, const Bytes& block,
                      const Bytes& signature) {
    if (key.modulus.empty()) return false;
    std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new_ex(crypto.context()));
    Bn n = bn(key.modulus.data(), key.modulus.size());
    Bn e = bn(key.exponent.data(), key.exponent.size());
    Bn s = bn(signature.data(), signature.size());
    Bn m = bn(block.data(), block.size());
    Bn r(BN_new());
    if (!ctx || !n || !e || !s || !m || !r) return false;
    return BN_mod_exp(r.get(), s.get(), e.get(), n.get(), ctx.get()) == 1 &&
           BN_cmp(r.get(), m.get()) == 0;
}

// Runs op in a transaction; when the card says the PIN is not verified while the user is
// logged in, verifies it from the login and runs op once more.
template <class Op>
int withLogin(Token& t, Op&& op) {
    int r = sc_lock(t.card);
    if (r < 0) return r;
    r = op();
    if (r == SC_ERROR_SECURITY_STATUS_NOT_SATISFIED && t.login == Login::User && t.userPin) {
        r = sc_pkcs15_verify_pin(t.p15, t.userPin, t.secret.data(), t.secret.size());
        if (r == SC_SUCCESS) r = op();
    }
    sc_unlock(t.card);
    return r;
}

// The key with its path cut to the key file's identifier: the card library then sends no
// SELECT, and the key's DF must be current.
struct ShortKey {
    sc_pkcs15_prkey_info_t info;
    sc_pkcs15_object_t object;
    explicit ShortKey(const sc_pkcs15_object_t& key)
        : info(*static_cast<const sc_pkcs15_prkey_info_t*>(key.data)), object(key) {
        if (info.path.len > 2) {
            info.path.value[0] = info.path.value[info.path.len - 2];
            info.path.value[1] = info.path.value[info.path.len - 1];
            info.path.len = 2;
            info.path.type = SC_PATH_TYPE_FILE_ID;
        }
        object.data = &info;
    }
};

int sign(Token& t, const sc_pkcs15_object_t* key, const Bytes& block, Bytes& out) {
    out.assign(block.size(), 0);
    const int r = sc_pkcs15_compute_signature(t.p15, key, SC_ALGORITHM_RSA_RAW, block.data(),
                                              block.size(), out.data(), out.size());
    if (r >= 0) out.resize(static_cast<size_t>(r));
    return r;
}

}  // namespace

CK_RV cardSign(const HostCrypto& crypto, Slot& slot, Token& t, const Object& key,
               const Bytes& block, Bytes& signature) {
    if (t.login != Login::User) return CKR_USER_NOT_LOGGED_IN;
    int r = withLogin(t, [&]() -> int {
        // MSE and PSO alone while the key's DF is current after our own last command; the
        // result is checked with the public key, so a card whose current DF another program
        // changed costs a second, full attempt and never a wrong signature.
        if (t.keyDfCurrent) {
            t.keyDfCurrent = false;
            ShortKey shortKey(*key.key);
            const int quick = sign(t, &shortKey.object, block, signature);
            if (quick >= 0 && signatureMatches(crypto, key, block, signature)) {
                t.keyDfCurrent = true;
                return quick;
            }
            if (quick == SC_ERROR_SECURITY_STATUS_NOT_SATISFIED) return quick;
        }
        const int full = sign(t, key.key, block, signature);
        t.keyDfCurrent = full >= 0 && !key.modulus.empty();
        return full;
    });
    if (r < 0) {
        t.keyDfCurrent = false;
        return slot.cardFailure(r);
    }
    return CKR_OK;
}

CK_RV cardDecipher(Slot& slot, Token& t, const Object& key, ByteView cryptogram,
                   SecretBytes& block) {
    if (t.login != Login::User) return CKR_USER_NOT_LOGGED_IN;
    const size_t k = (key.modulusBits + 7) / 8;
    block.clear();
    block.resize(k);
    uint8_t* out = block.data();
    int r = withLogin(t, [&] {
        return sc_pkcs15_decipher(t.p15, key.key, SC_ALGORITHM_RSA_RAW, cryptogram.data(),
                                  cryptogram.size(), out, k);
    });
    if (r < 0) {
        block.clear();
        return slot.cardFailure(r);
    }
    // The card may leave out leading zero bytes: the block is k bytes, right-aligned.
    const size_t got = static_cast<size_t>(r);
    if (got < k) {
        std::memmove(out + (k - got), out, got);
        std::memset(out, 0, k - got);
    }
    t.keyDfCurrent = true;
    return CKR_OK;
}

}  // namespace vxp11
