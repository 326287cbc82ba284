// The checks: refused features refuse, the fixed file sizes, the container map's records, each
// container's public key blob against its certificate, sign and decrypt round trips checked
// with the certificate's key, and no host allocation left behind.
#include "conformance.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "card_facts.h"
#include "mdhost/host_allocator.h"
#include "rsa_public.h"

namespace mdhost {
namespace {

// Prints one line per check and keeps the tally from which Conformance derives its exit code. It
// is passed by reference through the checks, so they all add to the same counts.
struct Table {
    int failed = 0, passed = 0;
    void Row(const std::string& check, bool ok, const std::string& detail = "") {
        std::printf("%-58s %s%s%s\n", check.c_str(), ok ? "PASS" : "FAIL",
                    detail.empty() ? "" : "  ", detail.c_str());
        ok ? ++passed : ++failed;
    }
};

// Each call is made with null or zero arguments, which is enough because the expected answer is a
// refusal whatever the input.
void CheckRefusals(CardSession& s, Table& t) {
    PCARD_DATA d = s.Data();
    struct Refusal {
        const char* name;
        DWORD rc;
    };
    // Filling the array makes the calls, so they have all returned before the first row is
    // printed.
    const Refusal refusals[] = {
        {"CardWriteFile", d->pfnCardWriteFile(d, nullptr, nullptr, 0, nullptr, 0)},
        {"CardCreateFile", d->pfnCardCreateFile(d, nullptr, nullptr, 0, InvalidAc)},
        {"CardDeleteFile", d->pfnCardDeleteFile(d, nullptr, nullptr, 0)},
        {"CardEnumFiles", d->pfnCardEnumFiles(d, nullptr, nullptr, nullptr, 0)},
        {"CardCreateContainer", d->pfnCardCreateContainer(d, 0, 0, 0, 0, nullptr)},
        {"CardDeleteContainer", d->pfnCardDeleteContainer(d, 0, 0)},
        {"CardGetChallenge", d->pfnCardGetChallenge(d, nullptr, nullptr)},
        {"CardUnblockPin", d->pfnCardUnblockPin(d, nullptr, nullptr, 0, nullptr, 0, 0, 0)},
    };
    // The cast puts the constant in the unsigned type of the return code before comparing.
    for (const Refusal& r : refusals)
        t.Row(std::string("refused: ") + r.name, r.rc == (DWORD)SCARD_E_UNSUPPORTED_FEATURE);
}

// A file's bytes for a check; empty when the read fails.
Bytes ReadOrEmpty(CardSession& s, const char* dir, const char* name) {
    try {
        return s.ReadFile(dir, name);
    } catch (const std::exception&) {
        return {};
    }
}

// Checks the fixed files and appends each used map record to containers, which Conformance then
// walks to check the containers one by one.
void CheckFiles(CardSession& s, Table& t, std::vector<MapRecord>* containers) {
    const struct {
        const char* dir;
        const char* name;
        size_t size;
    } files[] = {
        {"", "cardid", 16}, {"", "cardcf", 6}, {"", "cardapps", 8}, {"mscp", "cmapfile", 2752}};
    // Keeps the files by name because cmapfile and cardid are needed again below. A failed read
    // leaves an empty entry: its size row fails and later steps see no bytes.
    std::map<std::string, Bytes> read;
    for (const auto& f : files) {
        const Bytes& got = read[f.name] = ReadOrEmpty(s, f.dir, f.name);
        t.Row(std::string("file size: ") + f.name + " = " + std::to_string(f.size),
              got.size() == f.size);
    }
    // The 2752-byte map has room for 32 records of 86 bytes; zero flags mark an unused one, which
    // is left out.
    for (const MapRecord& r : DecodeMap(read["cmapfile"]))
        if (r.flags != 0) containers->push_back(r);
    // The free space answer is checked before its container count is trusted.
    CARD_FREE_SPACE_INFO free{};
    const DWORD rc = s.Data()->pfnCardQueryFreeSpace(s.Data(), 0, &free);
    char code[32];
    std::snprintf(code, sizeof code, "0x%08X", (unsigned)rc);
    // The return code is shown only when the call failed; if it succeeded with wrong values, the
    // row fails without detail.
    t.Row("CardQueryFreeSpace: version 1, nothing available",
          rc == 0 && free.dwVersion == CARD_FREE_SPACE_INFO_CURRENT_VERSION &&
              free.dwBytesAvailable == 0 && free.dwKeyContainersAvailable == 0,
          rc == 0 ? "" : code);
    t.Row("map records = containers (" + std::to_string(containers->size()) + ")",
          rc == 0 && free.dwMaxKeyContainers == containers->size());
    // Container names carry the first 6 bytes of cardid.
    const Bytes& cardid = read["cardid"];
    // The min keeps the range inside a cardid that came back short or empty; the name rows then
    // fail on the comparison.
    const std::string serial = Hex(
        Bytes(cardid.begin(), cardid.begin() + (std::ptrdiff_t)std::min<size_t>(6, cardid.size())));
    for (size_t i = 0; i < containers->size(); ++i) {
        const MapRecord& r = (*containers)[i];
        char expect[32];
        std::snprintf(expect, sizeof expect, "CT_%s_%02X", serial.c_str(), (unsigned)i);
        // With a cardid starting 01 02 03 04 05 06, record 1 must be named CT_010203040506_01.
        // Record 0 needs flags 3 and later ones flags 1. The last test holds when exactly one of
        // the two key sizes is nonzero.
        t.Row(
            "map record " + std::to_string(i) + ": name, flags, one key",
            r.name == expect && r.flags == (i == 0 ? 3 : 1) && (r.sigBits == 0) != (r.kxBits == 0));
    }
}

// PUBLICKEYBLOB: an 8-byte header, RSAPUBKEY (12 bytes), then the modulus little-endian.
bool BlobHoldsModulus(const Bytes& blob, const Bytes& modulus) {
    const size_t header = 20;
    return blob.size() == header + modulus.size() &&
           std::equal(modulus.rbegin(), modulus.rend(), blob.begin() + header);
}

// Signs once per entry of kHashChoices and undoes each signature with the certificate's public
// key, so a passing row ties the card's private key to that certificate.
void CheckSignatures(CardSession& s, Table& t, BYTE i, DWORD spec, const RsaPublicKey& key,
                     const std::string& prefix) {
    const size_t k = key.modulus.size();
    for (const HashChoice& h : kHashChoices) {
        // No real digest is needed: the card signs the bytes it is handed, so filler of the
        // algorithm's length will do.
        Bytes hash(h.length, 0x5A);
        bool ok = false;
        try {
            const Bytes block = RsaPublic(key, s.Sign(i, spec, h.alg, nullptr, false, hash));
            // The recovered block must be as long as the modulus, start with 00 01 and end with
            // the hash. The size test comes first because the others index into the block. An
            // exception leaves ok false, so the row fails and the loop goes on.
            ok = block.size() == k && block[0] == 0 && block[1] == 1 &&
                 std::equal(hash.rbegin(), hash.rend(), block.rbegin());
        } catch (const std::exception&) {
        }
        t.Row(prefix + "sign " + h.name + " round trip", ok);
    }
}

// Encrypts a short message in software with the certificate's key and lets the card decrypt it,
// the reverse direction of CheckSignatures.
void CheckDecryption(CardSession& s, Table& t, BYTE i, const RsaPublicKey& key,
                     const std::string& prefix) {
    const Bytes message = {'v', 'a', 'u', 'l', 't', 'i', 'x'};
    const size_t k = key.modulus.size();
    bool ok = false;
    try {
        const Bytes block = s.Decrypt(i, RsaPublic(key, Pkcs1EncryptionBlock(message, k)));
        // The card returns the whole block with its padding, so the test looks for block type 2
        // near the front and the message at the very end.
        ok = block.size() == k && block[1] == 2 &&
             std::equal(message.rbegin(), message.rend(), block.rbegin());
    } catch (const std::exception&) {
    }
    t.Row(prefix + "decrypt round trip", ok);
}

// The certificate comes first because its key is the reference for every later row; without it the
// function stops after the failed row.
void CheckContainer(CardSession& s, Table& t, BYTE i, const MapRecord& r) {
    const bool sig = r.sigBits != 0;
    char name[8];
    // The file name follows the key type and the index in hex: signature container 0 reads ksc00,
    // key exchange container 1 reads kxc01.
    std::snprintf(name, sizeof name, "%s%02X", sig ? "ksc" : "kxc", i);
    const std::string prefix = "container " + std::to_string(i) + ": ";
    Bytes cert;
    try {
        cert = s.ReadFile("mscp", name);
    } catch (const std::exception& e) {
        t.Row(prefix + "certificate " + name, false, e.what());
        return;
    }
    const std::optional<RsaPublicKey> key = CertificateKey(cert);
    t.Row(prefix + "certificate " + name + " decodes", key.has_value());
    if (!key) return;
    Bytes sigBlob, kxBlob;
    s.ContainerKeys(i, &sigBlob, &kxBlob);
    // The blob for the key type the container lacks must be empty, matching the one-key rule of
    // the map record.
    t.Row(prefix + "public key blob matches the certificate",
          BlobHoldsModulus(sig ? sigBlob : kxBlob, key->modulus) &&
              (sig ? kxBlob.empty() : sigBlob.empty()));
    CheckSignatures(s, t, i, sig ? AT_SIGNATURE : AT_KEYEXCHANGE, *key, prefix);
    // Decryption is tried only on key exchange containers.
    if (!sig) CheckDecryption(s, t, i, *key, prefix);
}

}  // namespace

int Conformance(const MinidriverLibrary& library, const std::string& reader, const Pin& pin) {
    Table t;
    {
        // The inner scope destroys the session before the allocator is examined, so blocks that an
        // open session still holds are not counted as leaks.
        CardSession s(library, reader);
        CheckRefusals(s, t);
        std::vector<MapRecord> containers;
        CheckFiles(s, t, &containers);
        DWORD attempts = 0;
        // The PIN is verified before the container loop, whose signing and decryption use the
        // private keys. A wrong PIN gives a failed row and the run continues.
        t.Row("verify PIN", s.VerifyPin(pin.bytes(), &attempts) == 0);
        for (size_t i = 0; i < containers.size(); ++i)
            CheckContainer(s, t, (BYTE)i, containers[i]);
        // Closed explicitly, so that the return code can be a row of its own.
        t.Row("CardDeleteContext", s.Close() == 0);
    }
    t.Row("no leaked host allocation",
          HostAllocator::LiveBlocks() == 0 && HostAllocator::BadFrees() == 0);
    std::printf("%d passed, %d failed\n", t.passed, t.failed);
    return t.failed == 0 ? 0 : 1;
}

}  // namespace mdhost
