// Containers from certificates and keys (AddKeyUsage, GetKeyIndexByUsage) and the public key
// blob of a container's certificate (GetPubKey).
#include <string.h>

#include <utility>
#include <vector>

#include "codes.h"
#include "key_usage.h"
#include "record.h"
#include "testing/certificates.h"
#include "test_env.h"

#include <gtest/gtest.h>

using vxtest::CertAndKey;
using vxtest::TestCertificate;

namespace romini_test {
namespace {

// The members are built in the order of their declaration: the environment first, then the host,
// then the record that is constructed from the host. Keep this order when adding members.
class RominiKeyUsage : public ::testing::Test {
  protected:
    RominiKeyUsage() : host(1, 1), record(host) {}
    ~RominiKeyUsage() override = default;

    struct Container {
        DWORD sig;
        DWORD kx;
    };
    // Works out the containers from the records as they stand now and returns the two key sizes of
    // container 0. A test may change or add keys and call it again.
    Container Run() {
        AddKeyUsage(&host.Data());
        return {record->aCerts[0].dwSigKeyBits, record->aCerts[0].dwKxKeyBits};
    }
    // Looks a key up in the same host data that Run has filled. The lookup depends on the key's
    // usage as well as on the container, so a nonzero size alone does not promise a key.
    DWORD KeyFor(DWORD keySpec, BYTE* pIndex, BYTE container = 0) {
        return GetKeyIndexByUsage(&host.Data(), container, keySpec, pIndex);
    }

    TempEnvironment env;
    Host host;
    Record record;
};

TEST_F(RominiKeyUsage, OneMatchingKeyByItsUsage) {
    // The usage bits decide the slot: 0x204 is 0x200 + 0x004 and fills the signature size. A key
    // with 0x002 goes to the key exchange size even if it also signs, as 0x006 does, and then both
    // lookups find it. With 0x001 or 0 the exchange size is still set, yet neither lookup
    // succeeds.
    const struct {
        DWORD usage;
        DWORD sig;
        DWORD kx;
        bool signs;
        bool exchanges;
    } cases[] = {
        {0x204, 2048, 0, true, false},  // sign + nonRepudiation: case 3
        {0x200, 2048, 0, true, false},  {0x008, 2048, 0, true, false},  // signRecover
        {0x006, 0, 2048, true, true},                                   // decrypt + sign: case 1
        {0x002, 0, 2048, false, true},                                  // decrypt: case 2
        {0x020, 0, 2048, false, true},                                  // unwrap
        {0x100, 0, 2048, false, true},                                  // derive
        {0x001, 0, 2048, false, false},                                 // encrypt only: case 4
        {0x000, 0, 2048, false, false},
    };
    record.AddCert({0x45}, {0x30});
    // The iDs 45 and 45 99 differ as a whole and are matched by their first byte. The reference
    // lets the loop change the usage of this one key between runs.
    MD_PRKEY& key = record.AddKey({0x45, 0x99}, 0, 0x02, 2048, {0x4B, 0x01});
    for (const auto& c : cases) {
        key.dwUsage = c.usage;
        Container got = Run();
        EXPECT_EQ(got.sig, c.sig) << std::hex << c.usage;
        EXPECT_EQ(got.kx, c.kx) << std::hex << c.usage;
        BYTE index = 0xEE;
        EXPECT_EQ(KeyFor(AT_SIGNATURE, &index), c.signs ? kOk : kNoKeyContainer) << c.usage;
        EXPECT_EQ(KeyFor(AT_KEYEXCHANGE, &index), c.exchanges ? kOk : kNoKeyContainer) << c.usage;
    }
}

TEST_F(RominiKeyUsage, TwoOrThreeMatchesMakeAKeyExchangeContainerOfTheLast) {
    // No key has the whole iD 45 00, so the first byte decides: keys 0 and 2 match and key 1 does
    // not. The last match, key 2, gives the size 2048, while the signature lookup returns key 0
    // because of its usage 0x204.
    record.AddCert({0x45, 0x00}, {0x30});
    record.AddKey({0x45, 0x01}, 0x204, 0x02, 1024, {});
    record.AddKey({0x46}, 0x002, 0x03, 4096, {});
    record.AddKey({0x45, 0x02}, 0x002, 0x04, 2048, {});
    Container got = Run();
    EXPECT_EQ(got.sig, 0u);
    EXPECT_EQ(got.kx, 2048u);
    BYTE index = 0;
    ASSERT_EQ(KeyFor(AT_SIGNATURE, &index), kOk);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(KeyFor(AT_KEYEXCHANGE, &index), kOk);
    EXPECT_EQ(index, 2);

    // Key 3 becomes the last match and replaces the size with 3072. Its sign-only usage does not
    // turn the container into a signature one, because the number of matches decides that.
    record.AddKey({0x45}, 0x204, 0x05, 3072, {});
    got = Run();
    EXPECT_EQ(got.sig, 0u);
    EXPECT_EQ(got.kx, 3072u);
}

TEST_F(RominiKeyUsage, NoMatchingKeyLeavesAnEmptyContainer) {
    record.AddCert({0x45}, {0x30});
    record.AddKey({0x46}, 0x204, 0x02, 1024, {});
    Container got = Run();
    EXPECT_EQ(got.sig, 0u);
    EXPECT_EQ(got.kx, 0u);
}

// A 20-byte iD, as the import gives a key (the SHA-1 of its modulus), starting with the byte.
Bytes HashId(uint8_t first) {
    // The result shares its first byte with a one-byte iD but can never equal it, which is what
    // separates a whole match from a first-byte match.
    Bytes id(20, 0x3C);
    id[0] = first;
    return id;
}

// A key whose iD equals the certificate's wins over keys that only share the first byte. For the
// certificate 45.. the list holds 45 at index 0 and 45.. at index 2; only index 2 counts, giving
// 1024 bits. Without a whole match, 45 01 and 45 02 both belong to 45, so the last one gives 2048
// bits for key exchange and index 0 still signs.
TEST_F(RominiKeyUsage, AKeyWithTheWholeIdIsTheCertificatesOwnKey) {
    struct Key {
        Bytes id;
        DWORD usage;
        DWORD bits;
    };
    const Key sign45{{0x45}, 0x204, 2048}, decrypt46{{0x46}, 0x002, 2048};
    const Key hash45{HashId(0x45), 0x204, 1024}, hash46{HashId(0x46), 0x204, 1024};
    const struct {
        const char* what;
        Bytes certId;
        std::vector<Key> keys;
        DWORD sig, kx;
        int signKey, exchangeKey;  // index into the keys, -1: "No PRKDF found."
    } cases[] = {
        // An imported key whose iD starts with another key's one-byte iD.
        {"45 beside 45..", {0x45}, {sign45, decrypt46, hash45}, 2048, 0, 0, -1},
        {"45.. beside 45", HashId(0x45), {sign45, decrypt46, hash45}, 1024, 0, 2, -1},
        {"46 beside 46..", {0x46}, {sign45, decrypt46, hash46}, 0, 2048, -1, 1},
        {"46.. beside 46", HashId(0x46), {sign45, decrypt46, hash46}, 1024, 0, 2, -1},
        {"45 01 beside 45 02",
         {0x45, 0x01},
         {{{0x45, 0x01}, 0x204, 1024}, {{0x45, 0x02}, 0x002, 2048}},
         1024,
         0,
         0,
         -1},
        // No key with the whole iD: the first byte decides, as for one-byte iDs.
        {"45 00 by first byte", {0x45, 0x00}, {{{0x45, 0x01}, 0x204, 1024}}, 1024, 0, 0, -1},
        {"45 by first byte",
         {0x45},
         {{{0x45, 0x01}, 0x204, 1024}, {{0x45, 0x02}, 0x002, 2048}},
         0,
         2048,
         0,
         1},
        {"45.. by first byte", HashId(0x45), {sign45, decrypt46}, 2048, 0, 0, -1},
        {"one-byte iDs", {0x46}, {sign45, decrypt46}, 0, 2048, -1, 1},
    };
    for (const auto& c : cases) {
        // Each case gets its own host and record, so keys of an earlier case cannot match in a
        // later one.
        Host h(1, 1);
        Record r(h);
        r.AddCert(c.certId, {0x30});
        for (const Key& k : c.keys)
            r.AddKey(k.id, k.usage, 0x02, k.bits, {});
        AddKeyUsage(&h.Data());
        EXPECT_EQ(r->aCerts[0].dwSigKeyBits, c.sig) << c.what;
        EXPECT_EQ(r->aCerts[0].dwKxKeyBits, c.kx) << c.what;
        for (const auto& [spec, want] : {std::pair{(DWORD)AT_SIGNATURE, c.signKey},
                                         std::pair{(DWORD)AT_KEYEXCHANGE, c.exchangeKey}}) {
            BYTE index = 0xEE;
            const DWORD rc = GetKeyIndexByUsage(&h.Data(), 0, spec, &index);
            EXPECT_EQ(rc, want < 0 ? kNoKeyContainer : kOk) << c.what << " spec " << spec;
            if (want >= 0) {
                EXPECT_EQ(index, want) << c.what << " spec " << spec;
            }
        }
    }
}

// The only certificate is container 0, so 1 is just past the end. A key specification other than
// AT_KEYEXCHANGE (1) and AT_SIGNATURE (2) is a parameter error, whereas a valid one without a
// suitable key is a missing container. The last check shows that no refusal wrote to the index.
TEST_F(RominiKeyUsage, GetKeyIndexRefusals) {
    record.AddCert({0x45}, {0x30});
    record.AddKey({0x45}, 0x204, 0x02, 1024, {});
    BYTE index = 0xEE;
    EXPECT_EQ(KeyFor(AT_SIGNATURE, &index, 1), kNoKeyContainer);  // index == iCertCount
    EXPECT_EQ(KeyFor(3, &index), kInvalidParameter);
    EXPECT_EQ(KeyFor(0, &index), kInvalidParameter);
    EXPECT_EQ(KeyFor(AT_KEYEXCHANGE, &index), kNoKeyContainer);
    EXPECT_EQ(index, 0xEE);
}

class RominiPubKey : public ::testing::Test {
  protected:
    // The allocator's block count and forced failures are static and outlive a test, so they are
    // reset both before and after each one.
    RominiPubKey() : host(1, 1) { HostAllocator::ResetForTest(); }
    ~RominiPubKey() override { HostAllocator::ResetForTest(); }
    TempEnvironment env;
    Host host;
};

TEST_F(RominiPubKey, BlobMatchesOpenSslModulus) {
    for (unsigned bits : {1024u, 2048u}) {
        const CertAndKey& cert = TestCertificate(bits);
        for (DWORD spec : {(DWORD)AT_SIGNATURE, (DWORD)AT_KEYEXCHANGE}) {
            DWORD cb = 0;
            PBYTE pb = nullptr;
            ASSERT_EQ(
                GetPubKey(&host.Data(), spec, (DWORD)cert.der.size(), cert.der.data(), &cb, &pb),
                kOk);
            // The blob is an 8-byte BLOBHEADER, a 12-byte RSAPUBKEY and the modulus: 148 bytes for
            // 1024 bits, 276 for 2048.
            ASSERT_EQ(cb, 8 + 12 + bits / 8);
            Bytes blob(pb, pb + cb);
            EXPECT_EQ(blob[0], 0x06);  // PUBLICKEYBLOB
            EXPECT_EQ(blob[1], 0x02);
            // The algorithm identifier is stored low byte first: 0x2400 is CALG_RSA_SIGN and
            // 0xA400 is CALG_RSA_KEYX. It follows the requested key specification, not the
            // certificate.
            EXPECT_EQ(Bytes(blob.begin() + 4, blob.begin() + 8),
                      Bytes({0x00, (uint8_t)(spec == AT_SIGNATURE ? 0x24 : 0xA4), 0x00, 0x00}));
            EXPECT_EQ(Bytes(blob.begin() + 8, blob.begin() + 12), Bytes({'R', 'S', 'A', '1'}));
            DWORD bitlen;
            memcpy(&bitlen, blob.data() + 12, 4);
            EXPECT_EQ(bitlen, bits);

            // The modulus, least significant byte first, against `openssl x509 -modulus`.
            std::string pem = env.Root() + "/cert.der";
            WriteFile(pem, std::string(cert.der.begin(), cert.der.end()));
            int status = 0;
            std::string out =
                RunCommand("openssl x509 -inform DER -noout -modulus -in " + pem, &status);
            ASSERT_EQ(status, 0);
            std::string hex;
            // Walks from the last byte down to offset 20, where the modulus starts, because
            // openssl prints the most significant byte first. For 1024 bits that is i = 148 to 21,
            // or 256 hex digits.
            for (size_t i = cb; i > 20; --i) {
                char two[3];
                snprintf(two, sizeof two, "%02X", blob[i - 1]);
                hex += two;
            }
            EXPECT_EQ(out, "Modulus=" + hex + "\n");
            // The caller owns the returned blob and must free it with the host's allocator; the
            // count after the loops proves that nothing else stays allocated.
            HostAllocator::Free(pb);
        }
    }
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
}

TEST_F(RominiPubKey, FailuresLeaveNothingAllocated) {
    const CertAndKey& cert = TestCertificate(1024);
    DWORD cb = 0;
    PBYTE pb = nullptr;
    Bytes broken = cert.der;
    // With its last byte gone, the certificate's outer DER length claims one byte more than the
    // buffer holds.
    broken.resize(broken.size() - 1);
    EXPECT_EQ(GetPubKey(&host.Data(), AT_SIGNATURE, (DWORD)broken.size(), broken.data(), &cb, &pb),
              kUnexpected);
    for (int n : {0, 1}) {
        // The failure is set up anew before each call. Both settings must give the same error and
        // leave no live block.
        HostAllocator::FailAllocationForTest(n);
        EXPECT_EQ(GetPubKey(&host.Data(), AT_SIGNATURE, (DWORD)cert.der.size(), cert.der.data(),
                            &cb, &pb),
                  kUnexpected);
        EXPECT_EQ(HostAllocator::LiveBlocks(), 0u) << n;
    }
    EXPECT_EQ(pb, nullptr);
}

}  // namespace
}  // namespace romini_test
