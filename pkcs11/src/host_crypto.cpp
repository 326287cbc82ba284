/*
 * Hashes, draws random bytes, and builds or opens the RSA padding blocks around the card's raw
 * operation. One static table describes the hashes, and HostCrypto holds a fetched OpenSSL digest
 * for each row at the same index. The PSS and OAEP code combines that digest with a shared mask
 * generator, while the two decoders share a separator scan that gathers its verdict in byte masks.
 * A HostCrypto should be asked for ready() before use, since its constructor cannot report a
 * failure.
 */
#include "host_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace vxp11 {
namespace {

constexpr uint8_t kSha1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                   0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
constexpr uint8_t kSha224Prefix[] = {0x30, 0x2D, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x04, 0x05, 0x00, 0x04, 0x1C};
constexpr uint8_t kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
constexpr uint8_t kSha384Prefix[] = {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
constexpr uint8_t kSha512Prefix[] = {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

// A row's position is also its index in HostCrypto::mds_, so a new row needs that array enlarged
// too.
const HashSpec kHashes[] = {
    {CKM_SHA_1, CKG_MGF1_SHA1, "SHA1", 20, kSha1Prefix},
    {CKM_SHA224, CKG_MGF1_SHA224, "SHA2-224", 28, kSha224Prefix},
    {CKM_SHA256, CKG_MGF1_SHA256, "SHA2-256", 32, kSha256Prefix},
    {CKM_SHA384, CKG_MGF1_SHA384, "SHA2-384", 48, kSha384Prefix},
    {CKM_SHA512, CKG_MGF1_SHA512, "SHA2-512", 64, kSha512Prefix},
};

size_t indexOf(const HashSpec& hash) {
    // Pointer arithmetic: the argument must be a reference into kHashes itself, as the lookup
    // functions give, never a copy of a row.
    return static_cast<size_t>(&hash - kHashes);
}

// MGF1 (RFC 8017 B.2.1) xored into out.
bool mgf1Xor(const HostCrypto& crypto, const HashSpec& mgf, ByteView seed, uint8_t* out,
             size_t len) {
    Bytes input(seed.begin(), seed.end());
    input.resize(seed.size() + 4);
    Bytes block;
    for (uint32_t counter = 0, done = 0; done < len; ++counter) {
        // The four bytes after the seed hold the block counter, high byte first: counter 1 is 00
        // 00 00 01.
        for (int i = 0; i < 4; ++i)
            input[seed.size() + static_cast<size_t>(i)] =
                static_cast<uint8_t>(counter >> (24 - 8 * i));
        if (!crypto.digest(mgf, input, block)) return false;
        // The last block may be used in part: 223 bytes with SHA-256 take six whole blocks and 31
        // bytes of the seventh. Because the mask is xored in, the same call both applies and
        // removes it.
        for (size_t i = 0; i < block.size() && done < len; ++i)
            out[done++] ^= block[i];
    }
    return true;
}

// 0xFF when a == b, else 0, without a branch.
uint8_t equalMask(size_t a, size_t b) {
    // For any nonzero d, d or its negation has the top bit set, so the shift gives 1 and the
    // subtraction 0x00; for d = 0 it gives 0 - 1, cut to 0xFF.
    const size_t d = a ^ b;
    return static_cast<uint8_t>(((d | (0 - d)) >> (sizeof(size_t) * 8 - 1)) - 1);
}

uint8_t zeroMask(uint8_t v) {
    return equalMask(v, 0);
}

// Finds the message after the separator 0x01 or 0x00 in from..end without branching on data:
// returns the index after the first separator (0 when none), and whether every byte before it
// passed the filler test.
struct Separator {
    size_t after = 0;
    uint8_t found = 0;
};

}  // namespace

const HashSpec* hashByMechanism(CK_MECHANISM_TYPE mechanism) {
    for (const auto& h : kHashes)
        if (h.mechanism == mechanism) return &h;
    return nullptr;
}

const HashSpec* hashByMgf(CK_RSA_PKCS_MGF_TYPE mgf) {
    for (const auto& h : kHashes)
        if (h.mgf == mgf) return &h;
    return nullptr;
}

HostCrypto::HostCrypto() : ctx_(OSSL_LIB_CTX_new()) {
    // OpenSSL reads a null context as the default one, so fetching must not go on without a
    // context of our own.
    if (!ctx_) return;
    for (const auto& h : kHashes)
        mds_[indexOf(h)] = EVP_MD_fetch(ctx_, h.name, nullptr);
}

HostCrypto::~HostCrypto() {
    // Both free functions accept null, so a partly built object is destroyed the same way.
    for (EVP_MD* md : mds_)
        EVP_MD_free(md);
    OSSL_LIB_CTX_free(ctx_);
}

bool HostCrypto::ready() const {
    if (!ctx_) return false;
    for (const EVP_MD* md : mds_)
        if (!md) return false;
    return true;
}

const EVP_MD* HostCrypto::md(const HashSpec& hash) const {
    return mds_[indexOf(hash)];
}

bool HostCrypto::digest(const HashSpec& hash, ByteView data, Bytes& out) const {
    const EVP_MD* m = md(hash);
    if (!m) return false;
    out.resize(hash.length);
    unsigned int len = 0;
    return EVP_Digest(data.data(), data.size(), out.data(), &len, m, nullptr) == 1 &&
           len == hash.length;
}

bool HostCrypto::random(uint8_t* out, size_t len) const {
    return len == 0 || RAND_bytes_ex(ctx_, out, len, 0) == 1;
}

bool encodePkcs1Signature(ByteView t, size_t k, Bytes& block) {
    // Two leading bytes, at least eight of 0xFF and the zero separator make 11: with k = 256, t
    // may have up to 245 bytes.
    if (t.size() + 11 > k) return false;
    block.assign(k, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    block[k - t.size() - 1] = 0x00;
    if (!t.empty()) std::memcpy(block.data() + (k - t.size()), t.data(), t.size());
    return true;
}

bool encodePss(const HostCrypto& crypto, const HashSpec& hash, const HashSpec& mgf, ByteView mHash,
               size_t saltLength, size_t modBits, Bytes& block) {
    if (modBits < 2 || mHash.size() != hash.length) return false;
    // The encoding is one bit shorter than the modulus. For 2048 bits emLen and k are both 256;
    // for 2049 bits emLen is 256 but k is 257, and the block keeps a leading zero byte.
    const size_t emBits = modBits - 1;
    const size_t emLen = (emBits + 7) / 8;
    const size_t k = (modBits + 7) / 8;
    const size_t hLen = hash.length;
    if (emLen < hLen + saltLength + 2) return false;
    Bytes salt(saltLength);
    if (!crypto.random(salt.data(), salt.size())) return false;
    Bytes mPrime(8, 0x00);
    mPrime.insert(mPrime.end(), mHash.begin(), mHash.end());
    mPrime.insert(mPrime.end(), salt.begin(), salt.end());
    Bytes h;
    if (!crypto.digest(hash, mPrime, h)) return false;
    const size_t dbLen = emLen - hLen - 1;
    block.assign(k, 0x00);
    uint8_t* em = block.data() + (k - emLen);
    uint8_t* db = em;
    // With a 2048-bit modulus, SHA-256 and a 32-byte salt, dbLen is 223: the 0x01 lands at index
    // 190 and the salt fills 191 to 222. The zeros before it come from the assign above.
    db[dbLen - saltLength - 1] = 0x01;
    if (saltLength) std::memcpy(db + (dbLen - saltLength), salt.data(), saltLength);
    if (!mgf1Xor(crypto, mgf, h, db, dbLen)) return false;
    // Must follow the masking, which fills these bits again. It clears the bits beyond emBits, one
    // bit for a 2048-bit modulus, so that the number stays below the modulus.
    db[0] &= static_cast<uint8_t>(0xFF >> (8 * emLen - emBits));
    std::memcpy(em + dbLen, h.data(), hLen);
    em[emLen - 1] = 0xBC;
    return true;
}

namespace {

// From index start, the first byte equal to sep; filler bytes before it must all be nonzero
// (PKCS #1 v1.5) or zero (OAEP). Constant in the data: every byte is looked at.
Separator findSeparator(ByteView em, size_t start, uint8_t sep, bool fillerNonzero) {
    Separator s;
    uint8_t fillerOk = 0xFF;
    for (size_t i = start; i < em.size(); ++i) {
        // Once a separator is found this stays 0, so later equal bytes count as message.
        const uint8_t isSep = equalMask(em[i], sep) & static_cast<uint8_t>(~s.found);
        const uint8_t isZero = zeroMask(em[i]);
        const uint8_t filler = fillerNonzero ? static_cast<uint8_t>(~isZero) : isZero;
        fillerOk &= static_cast<uint8_t>(s.found | isSep | filler);
        // Adds in i + 1 for the separator only; for every other byte the mask is zero, so the
        // index is stored without a branch.
        s.after |= (i + 1) & static_cast<size_t>(0 - static_cast<size_t>(isSep & 1));
        s.found |= isSep;
    }
    // One bad filler byte before the separator turns the whole result into not found.
    s.found &= fillerOk;
    return s;
}

}  // namespace

bool decodePkcs1Encryption(ByteView em, SecretBytes& message) {
    message.clear();
    if (em.size() < 11) return false;
    uint8_t good = zeroMask(em[0]) & equalMask(em[1], 0x02);
    const Separator s = findSeparator(em, 2, 0x00, true);
    good &= s.found;
    // With eight filler bytes at 2 to 9 the separator is at 10 and after is 11, the smallest value
    // accepted.
    good &= static_cast<uint8_t>(0 - static_cast<uint8_t>(s.after >= 11));  // 8 filler bytes
    if (good != 0xFF) return false;
    message.assign(em.data() + s.after, em.size() - s.after);
    return true;
}

bool decodeOaep(const HostCrypto& crypto, const HashSpec& hash, const HashSpec& mgf, ByteView label,
                ByteView em, SecretBytes& message) {
    message.clear();
    const size_t hLen = hash.length;
    const size_t k = em.size();
    if (k < 2 * hLen + 2) return false;
    Bytes lHash;
    if (!crypto.digest(hash, label, lHash)) return false;
    SecretBytes work(em.data(), em.size());
    uint8_t* seed = work.data() + 1;
    uint8_t* db = work.data() + 1 + hLen;
    const size_t dbLen = k - hLen - 1;
    // The seed is unmasked first, from the still masked db; the next step needs the clear seed to
    // unmask db.
    if (!mgf1Xor(crypto, mgf, ByteView(db, dbLen), seed, hLen)) return false;
    if (!mgf1Xor(crypto, mgf, ByteView(seed, hLen), db, dbLen)) return false;
    // The leading byte, label hash and separator are all checked before the single branch on good,
    // so a fault in one does not end the work early.
    uint8_t good = zeroMask(work.data()[0]);
    for (size_t i = 0; i < hLen; ++i)
        good &= equalMask(db[i], lHash[i]);
    const Separator s = findSeparator(ByteView(db, dbLen), hLen, 0x01, false);
    good &= s.found;
    if (good != 0xFF) return false;
    message.assign(db + s.after, dbLen - s.after);
    return true;
}

}  // namespace vxp11
