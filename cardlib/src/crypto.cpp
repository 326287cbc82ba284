// Signing and deciphering with a card key: padding on the host, the RSA operation on the card.
#include <algorithm>
#include <cstring>

#include "cardlib/crypto.h"
#include "internal.h"

using namespace cardlib;

namespace {

// DER DigestInfo header for a SHA-1 hash (PKCS #1 v1.5).
const Bytes kSha1DigestInfo = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                               0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
constexpr size_t kSha1Length = 20;
// One of these bits in the key's usage is enough to allow signing.
constexpr unsigned int kSignUsage = SC_PKCS15_PRKEY_USAGE_SIGN | SC_PKCS15_PRKEY_USAGE_SIGNRECOVER |
                                    SC_PKCS15_PRKEY_USAGE_NONREPUDIATION;
constexpr unsigned int kDecryptUsage = SC_PKCS15_PRKEY_USAGE_DECRYPT | SC_PKCS15_PRKEY_USAGE_UNWRAP;

// Null stands for a missing object, one that is not a private key, or one without data; the
// callers turn it into SC_ERROR_INVALID_ARGUMENTS.
const sc_pkcs15_prkey_info_t* key_info(const sc_pkcs15_object_t* obj) {
    if (!obj || (obj->type & SC_PKCS15_TYPE_CLASS_MASK) != SC_PKCS15_TYPE_PRKEY || !obj->data)
        return nullptr;
    return static_cast<const sc_pkcs15_prkey_info_t*>(obj->data);
}

// The input of a signature as DigestInfo (or the whole block for raw RSA).
int digest_info(unsigned long flags, const u8* in, size_t inlen, Secret& out) {
    // The input must be the finished hash, not the message. The header's 15 bytes and the hash's
    // 20 make a DigestInfo of 35 bytes.
    if (flags & SC_ALGORITHM_RSA_HASH_SHA1) {
        if (inlen != kSha1Length) return SC_ERROR_WRONG_LENGTH;
        out.reserve(kSha1DigestInfo.size() + inlen);
        out.assign(kSha1DigestInfo.data(), kSha1DigestInfo.size());
        out.append(in, inlen);
        return SC_SUCCESS;
    }
    // A flag outside these three is refused. Otherwise the input goes on unchanged, so with PKCS
    // #1 padding and no hash flag the caller has to supply the DigestInfo.
    if (flags & ~static_cast<unsigned long>(SC_ALGORITHM_RSA_PAD_PKCS1 | SC_ALGORITHM_RSA_RAW |
                                            SC_ALGORITHM_RSA_HASH_NONE))
        return SC_ERROR_NOT_SUPPORTED;
    out.assign(in, inlen);
    return SC_SUCCESS;
}

// EMSA-PKCS1-v1_5: 00 01 FF..FF 00 T, at least 8 FF bytes.
int pad_type1(const Secret& t, size_t k, Secret& out) {
    // The 11 bytes are 00 01, eight FF and the closing 00. For k = 128 and a T of 35 bytes, the 00
    // lands at offset 92 and T starts at 93, leaving 90 bytes of FF.
    if (t.size() + 11 > k) return SC_ERROR_WRONG_LENGTH;
    // Emptied first so that resize fills the whole block with FF and keeps no earlier bytes.
    out.clear();
    out.resize(k, 0xFF);
    out.data()[0] = 0x00;
    out.data()[1] = 0x01;
    out.data()[k - t.size() - 1] = 0x00;
    std::memcpy(out.data() + (k - t.size()), t.data(), t.size());
    return SC_SUCCESS;
}

// RSAES-PKCS1-v1_5 decoding: 00 02 PS (8+ nonzero) 00 M. Returns the offset of M or -1.
long unpad_type2(const Secret& block) {
    if (block.size() < 11 || block[0] != 0x00 || block[1] != 0x02) return -1;
    size_t i = 2;
    while (i < block.size() && block[i] != 0x00)
        ++i;
    // The padding runs from offset 2 to i - 1, so i = 10 is the first position with eight bytes of
    // it. Reaching the end means there is no separator.
    if (i == block.size() || i < 10) return -1;
    // When the separator is the last byte, this equals the block's size and the message is empty.
    return static_cast<long>(i + 1);
}

// SELECT of the key's DF and MANAGE SECURITY ENVIRONMENT for the template (B6 or B8).
int prepare_key(sc_pkcs15_card_t* p15, const sc_pkcs15_prkey_info_t& key, uint8_t tmpl) {
    if (key.path.len < 2 || key.path.len > SC_MAX_PATH_SIZE) return SC_ERROR_INVALID_ARGUMENTS;
    // A path of two bytes names no DF, so the key is then looked for in whatever DF is current.
    if (key.path.len > 2) {
        sc_path_t df = key.path;
        df.len -= 2;
        int r = select_df(p15->card, df);
        if (r < 0) return r;
    }
    // A negative reference means none is given, and the last byte of the path stands in: a path
    // ending in 4B 01 gives reference 01.
    const int ref = key.key_reference >= 0 ? key.key_reference : key.path.value[key.path.len - 1];
    Response resp;
    return command(p15->card,
                   build_apdu(0x00, 0x22, 0x41, tmpl, {0x83, 0x01, static_cast<uint8_t>(ref)}),
                   resp);
}

// Rounds up to whole bytes: 1024 bits give 128 and 1025 bits give 129.
size_t modulus_bytes(const sc_pkcs15_prkey_info_t& key) {
    return (key.modulus_length + 7) / 8;
}

bool usable(const sc_pkcs15_card_t* p15) {
    return p15 && p15->magic == SC_PKCS15_CARD_MAGIC;
}

// Returns the number of bytes copied, or an error without copying anything when they do not fit.
int copy_out(const u8* data, size_t len, u8* out, size_t outlen) {
    if (len > outlen) return SC_ERROR_BUFFER_TOO_SMALL;
    if (len) std::memcpy(out, data, len);
    return static_cast<int>(len);
}

}  // namespace

extern "C" int sc_pkcs15_compute_signature(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* obj,
                                           unsigned long flags, const u8* in, size_t inlen, u8* out,
                                           size_t outlen) {
    const auto* key = key_info(obj);
    if (!usable(p15card) || !key || !in || !out) return SC_ERROR_INVALID_ARGUMENTS;
    if (!(key->usage & kSignUsage)) return SC_ERROR_NOT_ALLOWED;
    const size_t k = modulus_bytes(*key);
    // 512 bytes is a modulus of 4096 bits.
    if (k == 0 || k > 512) return SC_ERROR_NOT_SUPPORTED;
    Secret t, block;
    int r = digest_info(flags, in, inlen, t);
    if (r < 0) return r;
    // Without padding by the host, the input has to fill the modulus exactly.
    if (flags & SC_ALGORITHM_RSA_PAD_PKCS1)
        r = pad_type1(t, k, block);
    else if (t.size() == k)
        block = t;
    else
        r = SC_ERROR_WRONG_LENGTH;
    // The key has to be set on the card before the signature command, which itself carries only
    // the block and no key reference.
    if (r == SC_SUCCESS) r = prepare_key(p15card, *key, 0xB6);
    if (r < 0) return r;
    Response resp;
    r = command(p15card->card, build_secret_apdu(0x00, 0x2A, 0x9E, 0x9A, block, k), resp);
    if (r < 0) return r;
    return copy_out(resp.data.data(), resp.data.size(), out, outlen);
}

extern "C" int sc_pkcs15_decipher(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* obj,
                                  unsigned long flags, const u8* in, size_t inlen, u8* out,
                                  size_t outlen) {
    const auto* key = key_info(obj);
    if (!usable(p15card) || !key || !in || !out) return SC_ERROR_INVALID_ARGUMENTS;
    if (!(key->usage & kDecryptUsage)) return SC_ERROR_NOT_ALLOWED;
    const size_t k = modulus_bytes(*key);
    // An RSA cryptogram is as long as the modulus, so another length is refused before the card is
    // asked.
    if (k == 0 || k > 512 || inlen != k) return SC_ERROR_WRONG_LENGTH;
    int r = prepare_key(p15card, *key, 0xB8);
    if (r < 0) return r;
    // Padding indicator 00, then the cryptogram.
    Bytes data(inlen + 1, 0x00);
    std::copy(in, in + inlen, data.begin() + 1);
    Response resp;
    r = command(p15card->card, build_apdu(0x00, 0x2A, 0x80, 0x86, data, k), resp);
    // Taken over before the result is checked, so the answer moves into the Secret on the error
    // path too.
    Secret plain = Secret::takeFrom(resp.data);
    if (r < 0) return r;
    if (!(flags & SC_ALGORITHM_RSA_PAD_PKCS1))
        return copy_out(plain.data(), plain.size(), out, outlen);
    // The card returns the block with leading zeros stripped; pad it back to k if short.
    if (plain.size() < k) {
        // With k = 128 and 127 bytes returned, one zero byte goes in front and the block begins
        // with 00 02 again, as unpad_type2 expects.
        Secret padded;
        padded.reserve(k);
        padded.resize(k - plain.size());
        padded.append(plain.data(), plain.size());
        plain = std::move(padded);
    }
    const long start = unpad_type2(plain);
    if (start < 0) return SC_ERROR_DECRYPT_FAILED;
    return copy_out(plain.data() + start, plain.size() - static_cast<size_t>(start), out, outlen);
}

// Only selects the key on the card and runs no RSA operation. A key that may both sign and decrypt
// is tried with the signature template alone.
extern "C" int sc_pkcs15_check_key(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* obj) {
    const auto* key = key_info(obj);
    if (!usable(p15card) || !key) return SC_ERROR_INVALID_ARGUMENTS;
    return prepare_key(p15card, *key, (key->usage & kSignUsage) ? 0xB6 : 0xB8);
}
