// Key import: key file and PUT KEY, public key file, PrKDF and PuKDF entries.
#include <algorithm>
#include <cstring>

#include "init_files.h"
#include "pkcs15/codec.h"
#include "pkcs15/der.h"
#include "sha1.h"

namespace cardlib {
namespace {

namespace der = pkcs15::der;

// OpenSSL's key-usage bits as the tool passes them.
constexpr unsigned long kX509Sign = 0x80 | 0x40;     // digitalSignature, nonRepudiation
constexpr unsigned long kX509Decrypt = 0x20 | 0x10;  // keyEncipherment, dataEncipherment
// A single bit of an X.509 pair is enough to give the whole PKCS#15 set, so 0x80 alone also yields
// kNonRepudiation. store_public_key tests these same masks to find the public counterparts.
constexpr uint32_t kSignUsage = pkcs15::key_usage::kSign | pkcs15::key_usage::kNonRepudiation;
constexpr uint32_t kDecryptUsage = pkcs15::key_usage::kDecrypt | pkcs15::key_usage::kUnwrap;

Bytes view(const sc_pkcs15_bignum_t& n) {
    return n.data ? Bytes(n.data, n.data + n.len) : Bytes{};
}

// A non-negative INTEGER from unsigned big-endian bytes.
Bytes integer(const sc_pkcs15_bignum_t& n) {
    // Leading zeros are dropped down to one byte, then a zero is put back when the top bit would
    // make the INTEGER negative: 00 00 8F becomes 00 8F, 00 7F becomes 7F, and an empty number
    // becomes 00.
    Bytes v = view(n);
    while (v.size() > 1 && v[0] == 0)
        v.erase(v.begin());
    if (v.empty() || (v[0] & 0x80)) v.insert(v.begin(), 0x00);
    Bytes out = der::tlv(der::kInteger, v);
    SecureZeroMemory(v.data(), v.size());
    return out;
}

// PKCS#1 RSAPrivateKey, as PUT KEY takes it.
Bytes private_key_der(const sc_pkcs15init_prkeyargs_t& a) {
    const auto& k = a.rsa;
    // The order is fixed by PKCS#1: version 0, modulus, public exponent, private exponent, the two
    // primes, the two CRT exponents and the coefficient. A missing component is not refused here;
    // view makes it empty and integer encodes it as zero.
    std::vector<Bytes> parts = {der::integer(0), integer(k.modulus), integer(k.exponent),
                                integer(k.d),    integer(k.p),       integer(k.q),
                                integer(k.dmp1), integer(k.dmq1),    integer(k.iqmp)};
    Bytes out = der::tlv(der::kSequence, der::concat(parts));
    for (auto& p : parts)
        SecureZeroMemory(p.data(), p.size());
    return out;
}

// Counts significant bits, so padding in the caller's buffer does not change the key size. For 00
// 00 1F FF two zero bytes are skipped, 16 bits remain, and three shifts bring the top bit of 1F
// up, giving 13.
size_t modulus_bits(const sc_pkcs15init_prkeyargs_t& a) {
    Bytes n = view(a.rsa.modulus);
    size_t i = 0;
    while (i < n.size() && n[i] == 0)
        ++i;
    // A missing or all-zero modulus has no set bit. Without this return the loop below would read
    // past the end, or never finish on a zero byte. store_key refuses the 0 as too short.
    if (i == n.size()) return 0;
    size_t bits = (n.size() - i) * 8;
    for (uint8_t top = n[i]; !(top & 0x80); top <<= 1)
        --bits;
    return bits;
}

// The card's key-file use byte (01 sign, 02 decipher) and the PKCS#15 usage flags.
uint32_t usage_of(unsigned long x509, uint8_t& card_use) {
    // Both groups may apply: 0x80 | 0x20 gives card_use 0x03 and the union of the two flag sets.
    // Bits outside the groups are ignored, and card_use stays 0 when none matches, which store_key
    // takes as a refusal.
    uint32_t usage = 0;
    card_use = 0;
    if (x509 & kX509Sign) usage |= kSignUsage, card_use |= 0x01;
    if (x509 & kX509Decrypt) usage |= kDecryptUsage, card_use |= 0x02;
    return usage;
}

// VERIFY's P2 form of the PIN that guards the key: 0x80 | reference for a PIN of a DF.
uint8_t pin_p2(sc_pkcs15_card_t* p15, const sc_pkcs15_id_t& auth_id) {
    sc_pkcs15_object_t* pin = nullptr;
    // An identifier that matches no PIN object is not an error; the key is then guarded by 0x81,
    // reference 1 of a DF.
    if (sc_pkcs15_find_pin_by_auth_id(p15, &auth_id, &pin) != SC_SUCCESS) return 0x81;
    const auto* info = static_cast<sc_pkcs15_pin_info_t*>(pin->data);
    // A PIN counts as local by its flag or by a path longer than one two-byte file identifier,
    // that is, below the MF. Reference 1 gives 0x81 when local and 0x01 otherwise.
    const bool local = (info->flags & SC_PKCS15_PIN_FLAG_LOCAL) || info->path.len > 2;
    return static_cast<uint8_t>((info->reference & 0x7F) | (local ? 0x80 : 0));
}

int create_key_file(sc_pkcs15_card_t* p15, const sc_profile& profile, uint16_t fid, size_t bytes,
                    uint8_t ref, uint8_t use, uint8_t pin) {
    // The lengths are written by hand: 0x16 covers the 22 bytes after it and 0x09 the last nine.
    // Adding or removing a byte means changing them too. The size goes in high byte first, so a
    // 2048-bit key with bytes = 256 gives 01 00.
    const Bytes fcp = {0x62,
                       0x16,
                       0x80,
                       0x02,
                       uint8_t(bytes >> 8),
                       uint8_t(bytes),
                       0x82,
                       0x01,
                       0x09,
                       0x83,
                       0x02,
                       uint8_t(fid >> 8),
                       uint8_t(fid),
                       0xA5,
                       0x09,
                       0x83,
                       0x01,
                       ref,
                       0x84,
                       0x01,
                       use,
                       0x85,
                       0x01,
                       pin};
    return write_step(p15, profile, [&] {
        // CREATE FILE acts in the current DF, so the application DF is made current within the
        // step, right before the command.
        const int selected = select_df(p15->card, profile.app_path);
        if (selected < 0) return selected;
        Response resp;
        return command(p15->card, build_apdu(0x00, 0xE0, 0x00, 0x00, fcp), resp);
    });
}

// Into the key file CREATE FILE made and selected (selected again only after a failure).
int put_key(sc_pkcs15_card_t* p15, const sc_profile& profile, const sc_path_t& path,
            const sc_pkcs15init_prkeyargs_t& args) {
    // The key is encoded and the APDU built once, before the step; the lambda only selects and
    // sends. The plain encoding is handed to a Secret, and so is the finished command, which is
    // why the Secret overload of command is used.
    Bytes der = private_key_der(args);
    const Secret key = Secret::takeFrom(der);
    const Secret apdu = build_secret_apdu(0x80, 0xDA, 0x00, 0x00, key);
    return write_step(p15, profile, [&] {
        const int selected = select_path(p15->card, path, nullptr);
        if (selected < 0) return selected;
        Response resp;
        return command(p15->card, apdu, resp);
    });
}

// Fills what private and public entries have in common. store_key adds the PIN, access flags and
// key reference that only the private entry carries.
pkcs15::Object key_entry(const sc_pkcs15init_prkeyargs_t& a, pkcs15::ObjectClass cls,
                         uint32_t usage, const sc_path_t& path, size_t bits) {
    pkcs15::Object o;
    o.object_class = cls;
    // A std::string may not be built from a null pointer, so a missing label becomes an empty one.
    o.label = a.label ? a.label : "";
    o.id.assign(a.id.value, a.id.value + a.id.len);
    o.usage = usage;
    o.modulus_length = static_cast<uint32_t>(bits);
    o.path.assign(path.value, path.value + path.len);
    return o;
}

int store_public_key(sc_pkcs15_card_t* p15, const sc_profile& profile,
                     const sc_pkcs15init_prkeyargs_t& a, uint32_t usage, size_t bits) {
    const int pukdf = find_df(p15, pkcs15::OdfKind::PublicKeys);
    if (pukdf < 0) return SC_SUCCESS;  // a card without PuKDF keeps no public keys
    // The file is written before its PuKDF entry, so a failure in between leaves no entry pointing
    // at nothing.
    uint16_t fid = 0;
    int r = free_fid(p15, profile, profile.public_keys, fid);
    if (r < 0) return r;
    const sc_path_t path = child(profile.app_path, fid);
    r = create_file(
        p15, profile, path,
        der::tlv(der::kSequence, der::concat({integer(a.rsa.modulus), integer(a.rsa.exponent)})),
        0);
    if (r < 0) return r;
    // Each private use turns into its opposite: sign gives verify, and decrypt with unwrap gives
    // encrypt with wrap.
    uint32_t pub_usage = 0;
    if (usage & kSignUsage) pub_usage |= pkcs15::key_usage::kVerify;
    if (usage & kDecryptUsage) pub_usage |= pkcs15::key_usage::kEncrypt | pkcs15::key_usage::kWrap;
    r = add_object(p15, profile,
                   key_entry(a, pkcs15::ObjectClass::PublicKey, pub_usage, path, bits), pukdf,
                   nullptr);
    // The file just made has no entry, so it is removed, and the caller still gets the error of
    // add_object, not that of the removal.
    if (r < 0) remove_file(p15, profile, path);
    return r;
}

// Takes a stored private key away again: its entry, then its file.
void withdraw_key(sc_pkcs15_card_t* p15, const sc_profile& profile, sc_pkcs15_object_t* key,
                  const sc_path_t& path) {
    // The entry goes first: if unlisting fails, the directory still names the file. A key without
    // a holder has no entry to take out, and only its file is removed.
    std::unique_ptr<ObjectHolder> taken;
    if (ObjectHolder* h = holder_of(p15, key); h && unlist_object(p15, profile, h, taken) < 0)
        return;  // still listed: the key file must stay
    remove_file(p15, profile, path);
}

// Takes a stored key away with its public key: the first half of a split store whose second
// half failed.
void withdraw_key_pair(sc_pkcs15_card_t* p15, const sc_profile& profile, sc_pkcs15_object_t* key) {
    const auto* info = static_cast<sc_pkcs15_prkey_info_t*>(key->data);
    // The path is copied out of the key's record before anything is unlisted. The public key is
    // handled first because the search needs info->id, which belongs to that same record.
    const sc_path_t key_path = info->path;
    sc_pkcs15_object_t* pub = nullptr;
    // Finding no public key is normal, since store_public_key writes none on a card without a
    // PuKDF; the private key is then withdrawn alone.
    if (sc_pkcs15_find_pubkey_by_id(p15, &info->id, &pub) == SC_SUCCESS) {
        const sc_path_t pub_path = static_cast<sc_pkcs15_pubkey_info_t*>(pub->data)->path;
        std::unique_ptr<ObjectHolder> taken;
        // If the public entry cannot be taken out, the private key stays as well, so the two
        // remain a pair.
        if (unlist_object(p15, profile, holder_of(p15, pub), taken) < 0) return;
        remove_file(p15, profile, pub_path);
    }
    withdraw_key(p15, profile, key, key_path);
}

bool key_on_card(sc_pkcs15_card_t* p15, const sc_pkcs15_id_t& id) {
    // Room for one result is enough, because only the existence of a match matters.
    sc_pkcs15_object_t* found[1];
    int count = 1;
    return sc_pkcs15_find_prkeys_by_id(p15, &id, found, &count) == SC_SUCCESS && count > 0;
}

// Stores one private key: key file, PUT KEY, PrKDF entry, then (with_public) the public key.
// A failed step ends the sequence and takes back what this call wrote. Refused when a private
// key with the identifier is on the card, unless second_of_split.
int store_key(sc_pkcs15_card_t* p15, const sc_profile& profile, sc_pkcs15init_prkeyargs_t& a,
              unsigned long x509_usage, bool with_public, bool second_of_split,
              sc_pkcs15_object_t** out) {
    // All checks on the arguments come before login and the first write, so a refused call leaves
    // the card's files as they were.
    const int prkdf = find_df(p15, pkcs15::OdfKind::PrivateKeys);
    const size_t bits = modulus_bits(a);
    if (prkdf < 0) return SC_ERROR_FILE_NOT_FOUND;
    if (a.algorithm != SC_ALGORITHM_RSA || bits < 512 || bits > 4096)
        return SC_ERROR_INVALID_ARGUMENTS;
    // Without an identifier the key gets the SHA-1 of its modulus bytes as passed, 20 bytes long.
    // It is written into the caller's arguments, so the public key and the second half of a split
    // store use the same one.
    if (a.id.len == 0) {
        const Bytes n = view(a.rsa.modulus);
        const auto digest = sha1(n);
        memcpy(a.id.value, digest.data(), digest.size());
        a.id.len = digest.size();
    }
    // The second half of a split store shares its identifier with the half just written, so the
    // duplicate test would refuse it.
    if (!second_of_split && key_on_card(p15, a.id)) return SC_ERROR_OBJECT_ALREADY_EXISTS;
    uint8_t use = 0;
    const uint32_t usage = usage_of(x509_usage, use);
    if (!use) return SC_ERROR_INVALID_ARGUMENTS;
    int r = login(p15, profile);
    uint16_t fid = 0;
    if (r == SC_SUCCESS) r = free_fid(p15, profile, profile.private_keys, fid);
    if (r < 0) return r;
    // The reference is the low seven bits of the file identifier: xx05 gives 5, while xx00 and
    // xx80 both give 0 and are refused. The same value goes into the key file and the PrKDF entry,
    // and the two must agree.
    const uint8_t ref = static_cast<uint8_t>(fid & 0x7F);
    if (ref == 0) return SC_ERROR_INVALID_ARGUMENTS;  // a profile range past xx7F
    // The size is the modulus length rounded up to whole bytes: 2048 bits give 256 and 1025 bits
    // give 129.
    r = create_key_file(p15, profile, fid, (bits + 7) / 8, ref, use, pin_p2(p15, a.auth_id));
    if (r < 0) return r;
    const sc_path_t path = child(profile.app_path, fid);
    r = put_key(p15, profile, path, a);
    // The key file exists but holds no usable key, and no directory names it yet, so removing the
    // file undoes everything.
    if (r < 0) {
        remove_file(p15, profile, path);
        return r;
    }
    pkcs15::Object o = key_entry(a, pkcs15::ObjectClass::PrivateKey, usage, path, bits);
    o.flags = pkcs15::object_flags::kPrivate | pkcs15::object_flags::kModifiable;
    // This is the identifier pin_p2 looked up for the key file, so a reader of the entry is led to
    // the PIN object the card was told about.
    o.auth_id.assign(a.auth_id.value, a.auth_id.value + a.auth_id.len);
    o.access_flags = pkcs15::access_flags::kSensitive | pkcs15::access_flags::kAlwaysSensitive |
                     pkcs15::access_flags::kNeverExtractable;
    o.key_reference = ref;
    sc_pkcs15_object_t* stored = nullptr;
    r = add_object(p15, profile, o, prkdf, &stored);
    if (r < 0) {
        remove_file(p15, profile, path);
        return r;
    }
    // store_public_key cleans up its own file on failure, which leaves the private entry and key
    // file to take back here.
    if (with_public && (r = store_public_key(p15, profile, a, usage, bits)) < 0) {
        withdraw_key(p15, profile, stored, path);
        return r;
    }
    // The caller's pointer is set only once every part is stored; on failure it is left as it was.
    if (out) *out = stored;
    return SC_SUCCESS;
}

}  // namespace
}  // namespace cardlib

using namespace cardlib;

extern "C" int sc_pkcs15init_store_private_key(sc_pkcs15_card_t* p15card,
                                               struct sc_profile* profile,
                                               sc_pkcs15init_prkeyargs_t* args,
                                               sc_pkcs15_object_t** out) {
    if (!usable(p15card, profile) || !args) return SC_ERROR_INVALID_ARGUMENTS;
    if (const int refused = write_refusal(p15card)) return refused;
    // The lock is held until this function returns, so the whole sequence of writes, including any
    // removal after a failure, runs under it.
    const CallLock lock(p15card->card);
    if (lock.code() < 0) return lock.code();
    return guarded(
        [&] { return store_key(p15card, *profile, *args, args->x509_usage, true, false, out); });
}

extern "C" int sc_pkcs15init_requires_restrictive_usage(sc_pkcs15_card_t*,
                                                        const sc_pkcs15init_prkeyargs_t*,
                                                        unsigned int) {
    // The answer is 0 whatever the card, key or usage.
    return 0;
}

extern "C" int sc_pkcs15init_store_split_key(sc_pkcs15_card_t* p15card, struct sc_profile* profile,
                                             sc_pkcs15init_prkeyargs_t* args,
                                             sc_pkcs15_object_t** sign_out,
                                             sc_pkcs15_object_t** decrypt_out) {
    if (!usable(p15card, profile) || !args) return SC_ERROR_INVALID_ARGUMENTS;
    if (const int refused = write_refusal(p15card)) return refused;
    const CallLock lock(p15card->card);
    if (lock.code() < 0) return lock.code();
    // One RSA key is stored as two private key files, one per use. With x509_usage 0xA0 the first
    // call gets 0x80 and the second 0x20. The public key is written once, with the signing half.
    return guarded([&] {
        sc_pkcs15_object_t* sign = nullptr;
        int r =
            store_key(p15card, *profile, *args, args->x509_usage & kX509Sign, true, false, &sign);
        if (r < 0) return r;
        r = store_key(p15card, *profile, *args, args->x509_usage & kX509Decrypt, false, true,
                      decrypt_out);
        // A usage without decrypt bits also ends here, after the signing half was written, and
        // that half is withdrawn. A usage without signing bits already fails in the first call,
        // before any write.
        if (r < 0) {
            withdraw_key_pair(p15card, *profile, sign);
            return r;
        }
        if (sign_out) *sign_out = sign;
        return SC_SUCCESS;
    });
}
