// The card load on cards of several shapes: what lands in the state record, what is read from
// the card and how often.
#include <string.h>

#include "card_fixture.h"
#include "der_build.h"
#include "md_context.h"

namespace romini_test {
namespace {

using RominiCardLoad = CardTest;

// Null becomes an empty string of bytes, so an absent field can be compared like a present one.
Bytes Of(PBYTE pb, DWORD cb) {
    return pb == nullptr ? Bytes() : Bytes(pb, pb + cb);
}

// The CA certificate sits between the two user certificates, so certs[0] and certs[2] have to land
// in aCerts[0] and aCerts[1] while certs[1] goes to aRoots[0].
TEST_F(RominiCardLoad, TwoUserCertificatesAndOneCa) {
    P15Card spec;
    spec.uid = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    spec.certs = {{{0x45}, FakeCertificate(700, 0x11), false, {}},
                  {{0x50}, FakeCertificate(800, 0x33), true, {}},
                  {{0x46, 0x01}, FakeCertificate(1200, 0x22), false, {}}};
    // The second pair's iDs differ in the last byte, 46 01 for the certificate and 46 02 for the
    // key, and the 1024 bits are still expected in aCerts[1]. Matching therefore must not insist
    // on identical iDs.
    spec.keys = {{{0x45}, kUsageSign | kUsageNonRepudiation, 0x02, 2048, {}, true},
                 {{0x46, 0x02}, kUsageDecrypt, 0x03, 1024, {}, true}};
    ASSERT_EQ(Load(spec), kOk);
    PMD_CARD_DATA md = Md();
    EXPECT_EQ(md->bInitialized, 1);
    EXPECT_EQ(md->iCertCount, 2);
    EXPECT_EQ(md->iRootCount, 1);
    EXPECT_EQ(md->iPrKeyCount, 2);
    EXPECT_EQ(md->iPinCount, 1);

    EXPECT_EQ(Of(md->aCerts[0].pbId, md->aCerts[0].cbId), Bytes({0x45}));
    EXPECT_EQ(Of(md->aCerts[0].pbCert, (DWORD)md->aCerts[0].cbCert), spec.certs[0].der);
    EXPECT_EQ(Of(md->aCerts[0].pbPath, md->aCerts[0].cbPath), spec.CertPath(0));
    EXPECT_EQ(Of(md->aCerts[1].pbCert, (DWORD)md->aCerts[1].cbCert), spec.certs[2].der);
    // The key's usage decides which size is set: the signing key fills dwSigKeyBits, the
    // decryption key dwKxKeyBits, and the other one stays zero.
    EXPECT_EQ(md->aCerts[0].dwSigKeyBits, 2048u);
    EXPECT_EQ(md->aCerts[0].dwKxKeyBits, 0u);
    EXPECT_EQ(md->aCerts[1].dwSigKeyBits, 0u);
    EXPECT_EQ(md->aCerts[1].dwKxKeyBits, 1024u);

    // The CA certificate: its path only; its bytes wait for the root store.
    EXPECT_EQ(Of(md->aRoots[0].pbPath, md->aRoots[0].cbPath), spec.CertPath(1));
    EXPECT_EQ(md->aRoots[0].pbCert, nullptr);
    EXPECT_EQ(md->aRoots[0].cbCert, 0u);
    EXPECT_EQ(card->ReadsOf(spec.CertPath(1)), 0u);

    EXPECT_EQ(md->aPrKeys[1].bKeyRef, 0x03);
    EXPECT_EQ(md->aPrKeys[1].dwUsage, 0x002u);
    EXPECT_EQ(Of(md->aPrKeys[1].pbPath, md->aPrKeys[1].cbPath), spec.KeyPath(1));

    const MD_PIN& pin = md->aPins[0];
    EXPECT_EQ(pin.dwPinId, 1u);
    // The default flags 0x02 and 0x20 together. On the card they are the bit string 02 44, so this
    // also checks that the bit order is turned back.
    EXPECT_EQ(pin.dwPinFlags, 0x22u);
    EXPECT_EQ(pin.dwPinMaxLength, 8u);
    EXPECT_EQ(pin.bPinRef, 0x01);
    EXPECT_EQ(pin.bPadChar, 0xFF);
    EXPECT_EQ(Of(pin.pbPath, pin.cbPath), Hex("3F 00 50 15"));

    // The six-byte serial is filled up with FF to the 16 bytes of the card identifier.
    EXPECT_EQ(Bytes(md->abCardId, md->abCardId + 16), Cat({spec.uid, Bytes(10, 0xFF)}));
    EXPECT_EQ(Bytes(md->abCardCf, md->abCardCf + 6), Bytes(6, 0));
    EXPECT_EQ(Bytes(md->abCardApps, md->abCardApps + 8), Bytes({'m', 's', 'c', 'p', 0, 0, 0, 0}));

    // Entries from the counts onwards stay empty.
    EXPECT_EQ(md->aCerts[2].pbId, nullptr);
    EXPECT_EQ(md->aRoots[1].pbPath, nullptr);
    EXPECT_EQ(md->aPins[1].dwPinId, 0u);
}

// The key has no user certificate to belong to, yet the load succeeds with no containers at all.
TEST_F(RominiCardLoad, OnlyCaCertificates) {
    P15Card spec;
    for (int i = 0; i < 3; ++i)
        spec.certs.push_back({{(uint8_t)(0x50 + i)}, FakeCertificate(500), true, {}});
    spec.keys = {{{0x45}, kUsageSign, 0x02, 2048, {}, true}};
    ASSERT_EQ(Load(spec), kOk);
    EXPECT_EQ(Md()->iCertCount, 0);
    EXPECT_EQ(Md()->iRootCount, 3);
}

// Both paddings are longer than one 244-byte read, so the zeros reach across reads. They must end
// the list without an error and without adding entries.
TEST_F(RominiCardLoad, ZeroPaddingEndsTheLists) {
    P15Card spec = BasicCard();
    spec.cdfZeroPadding = 300;
    spec.prkdfZeroPadding = 500;
    ASSERT_EQ(Load(spec), kOk);
    EXPECT_EQ(Md()->iCertCount, 1);
    EXPECT_EQ(Md()->iRootCount, 1);
    EXPECT_EQ(Md()->iPrKeyCount, 1);
}

// The AODF file itself is on the card; only the ODF entry that leads to it is missing, and that
// alone fails the load.
TEST_F(RominiCardLoad, AnOdfWithoutAuthObjectsFails) {
    P15Card spec = BasicCard();
    spec.odfHasAuthObjects = false;
    EXPECT_EQ(Load(spec), kUnexpected);
}

// Position decides, not the label: the admin PIN comes first and is taken, and the default PIN
// after it is ignored. Reference 0x81 has its high bit set, so it is stored as 00 81 and the
// leading zero must not reach bPinRef.
TEST_F(RominiCardLoad, TheFirstAuthObjectBecomesTheUserPin) {
    P15Card spec = BasicCard();
    P15Pin admin;
    admin.reference = 0x81;
    admin.maxLength = 16;
    admin.padChar = 0x00;
    // An empty path is left out of the entry, which the record shows as a null pointer with length
    // zero.
    admin.path = {};
    admin.label = "Admin PIN";
    spec.pins = {admin, P15Pin{}};
    ASSERT_EQ(Load(spec), kOk);
    EXPECT_EQ(Md()->iPinCount, 1);
    EXPECT_EQ(Md()->aPins[0].bPinRef, 0x81);
    EXPECT_EQ(Md()->aPins[0].dwPinMaxLength, 16u);
    EXPECT_EQ(Md()->aPins[0].cbPath, 0u);
    EXPECT_EQ(Md()->aPins[0].pbPath, nullptr);
}

// ... unless its flags name an unblocking (0x40) or SO (0x80) PIN: the first that is neither.
TEST_F(RominiCardLoad, UnblockingAndSoPinsAreSkipped) {
    auto pin = [](uint32_t flags, uint8_t reference) {
        P15Pin p;
        // The flags are added to the default 0x22, so pin(0x40, 2) carries 0x62 and still looks
        // like a local, padded PIN.
        p.flags |= flags;
        p.reference = reference;
        return p;
    };
    const struct {
        const char* name;
        std::vector<P15Pin> pins;
        int pinCount;
        BYTE reference;
    } cases[] = {
        {"unblocking code first", {pin(0x40, 2), pin(0, 1)}, 1, 0x01},
        {"SO PIN, unblocking code, user PIN", {pin(0x80, 3), pin(0x40, 2), pin(0, 1)}, 1, 0x01},
        {"unblocking code only", {pin(0x40, 2)}, 0, 0},
        {"SO PIN and unblocking code", {pin(0x80, 3), pin(0xC0, 2)}, 0, 0},
    };
    // A card with no usable PIN still loads; bNoUserPin then marks it, and aPins[0] is not looked
    // at.
    for (const auto& c : cases) {
        P15Card spec = BasicCard();
        spec.pins = c.pins;
        ASSERT_EQ(Load(spec), kOk) << c.name;
        EXPECT_EQ(Md()->iPinCount, c.pinCount) << c.name;
        EXPECT_EQ(Md()->bNoUserPin, c.pinCount == 0) << c.name;
        if (c.pinCount != 0) {
            EXPECT_EQ(Md()->aPins[0].bPinRef, c.reference) << c.name;
        }
    }
}

// 200 is stored as 00 C8. Reading only the first octet would give 0, and reading C8 as a signed
// byte a negative length.
TEST_F(RominiCardLoad, APaddedLengthAbove127ReachesTheRecord) {
    P15Card spec = BasicCard();
    spec.pins[0].maxLength = 200;
    ASSERT_EQ(Load(spec), kOk);
    EXPECT_EQ(Md()->aPins[0].dwPinMaxLength, 200u);
}

// The three certificates are made alike and differ only in iD, so the different sizes expected
// below can only come from the key entries.
TEST_F(RominiCardLoad, KeySizesComeFromThePrkdf) {
    P15Card spec;
    const uint32_t sizes[] = {1024, 2048, 4096};
    for (size_t i = 0; i < 3; ++i) {
        spec.certs.push_back({{(uint8_t)(0x45 + i)}, FakeCertificate(600), false, {}});
        spec.keys.push_back(
            {{(uint8_t)(0x45 + i)}, kUsageDecrypt, (uint32_t)i + 1, sizes[i], {}, true});
    }
    ASSERT_EQ(Load(spec), kOk);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Md()->aPrKeys[i].dwModulusBits, sizes[i]);
        EXPECT_EQ(Md()->aCerts[i].dwKxKeyBits, sizes[i]);
    }
}

// CA certificates past the eighth are skipped, like user certificates past the 32nd: the card
// stays usable and the entries after them are still read.
TEST_F(RominiCardLoad, PastEightCaCertificatesEntriesAreIgnored) {
    // Together with the CA of BasicCard this makes nine and ten, one and two past the limit. The
    // user certificate added last shows that reading goes on after the skipped entries.
    for (int extra : {8, 9}) {
        P15Card spec = BasicCard();  // one CA already
        for (int i = 0; i < extra; ++i)
            spec.certs.push_back({{(uint8_t)(0x60 + i)}, FakeCertificate(400), true, {}});
        spec.certs.push_back({{0x46}, FakeCertificate(500), false, {}});
        ASSERT_EQ(Load(spec), kOk) << extra;
        EXPECT_EQ(Md()->iRootCount, 8) << extra;
        // The eighth CA is the one from BasicCard plus seven of the added ones. These start at
        // index 2, so it is certs[8].
        EXPECT_EQ(Of(Md()->aRoots[7].pbPath, Md()->aRoots[7].cbPath), spec.CertPath(8)) << extra;
        EXPECT_EQ(Md()->iCertCount, 2) << extra;
        EXPECT_EQ(Of(Md()->aCerts[1].pbCert, (DWORD)Md()->aCerts[1].cbCert), spec.certs.back().der)
            << extra;
        // Deleting inside the loop ties a leak to its own round, and shows that skipped entries
        // leave no blocks behind.
        EXPECT_EQ(host->Delete(), kOk);
        EXPECT_EQ(HostAllocator::LiveBlocks(), 0u) << extra;
    }
}

TEST_F(RominiCardLoad, ALoadFailingAfterEightCasLeavesEntriesThatEmptyingFinds) {
    P15Card spec = BasicCard();
    for (int i = 0; i < 7; ++i)
        spec.certs.push_back({{(uint8_t)(0x60 + i)}, FakeCertificate(400), true, {}});
    spec.certs.push_back({{0x46}, Hex("30 81 03 01 02 03"), false, {}});  // fails with code 122
    Insert(spec);
    // The record is attached by hand and AddCardContext called directly, so that the half-filled
    // record can be inspected after the failure.
    PMD_CARD_DATA pMd = (PMD_CARD_DATA)HostAllocator::Alloc(sizeof(MD_CARD_DATA));
    // Entries the load never reaches must read as null, because emptying cannot go by the counts
    // here.
    memset(pMd, 0, sizeof *pMd);
    host->Data().pvVendorSpecific = pMd;
    EXPECT_EQ(AddCardContext(&host->Data()), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    // The counts were not written, the entries were: emptying still finds them.
    EXPECT_EQ(pMd->iRootCount, 0);
    EXPECT_NE(pMd->aRoots[7].pbPath, nullptr);
    // The record came from HostAllocator too, so reaching zero live blocks means that this call
    // frees it along with its entries.
    EXPECT_EQ(CardDeleteContext(&host->Data()), kOk);
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
}

TEST_F(RominiCardLoad, A1500ByteCertificateIsReadIn244ByteChunks) {
    P15Card spec = BasicCard();
    spec.certs[0].der = FakeCertificate(1500);
    // The header's length leaves out its own four bytes: 1500 - 4 = 1496, which is 05 D8.
    ASSERT_EQ(spec.certs[0].der[2], 0x05);
    ASSERT_EQ(spec.certs[0].der[3], 0xD8);
    ASSERT_EQ(Load(spec), kOk);
    EXPECT_EQ(Md()->aCerts[0].cbCert, 1500);
    EXPECT_EQ(Of(Md()->aCerts[0].pbCert, 1500), spec.certs[0].der);
    // One read of 4 bytes, then six of 244 and one of 36.
    EXPECT_EQ(card->ReadsOf(spec.CertPath(0)), 1u + 7u);
}

TEST_F(RominiCardLoad, ACertificateFileThatIsNotALongSequenceFails) {
    P15Card spec = BasicCard();
    // This header has a one-byte length field, 81 03, where the 1500-byte certificate above has
    // the two-byte 05 D8. AddCardContext reports such a file as ERROR_INSUFFICIENT_BUFFER, while
    // Acquire is expected to return kUnexpected.
    spec.certs[0].der = Hex("30 81 03 01 02 03");
    EXPECT_EQ(Load(spec), kUnexpected);
    spec.certs[0].der = FakeCertificate(700);
    spec.certs[0].der.resize(400);  // shorter than its header says
    EXPECT_EQ(Load(spec), kUnexpected);
    spec.certs[0].path = Hex("3F 00 50 15 47 77");  // no such file on the card
    spec.certs[0].der = FakeCertificate(700);
    // Insert and Acquire are called separately here, so that the empty file is in place before the
    // load reads the card.
    Insert(spec);
    card->AddFile(spec.CertPath(0), {});
    EXPECT_EQ(host->Acquire(), kUnexpected);
}

TEST_F(RominiCardLoad, BeyondThirtyTwoCertificatesOrKeysEntriesAreIgnored) {
    P15Card spec;
    // Two pairs more than the record keeps. Certificate and key share the iD i, so the last kept
    // certificate, index 31, must still find its key.
    for (int i = 0; i < 34; ++i) {
        spec.certs.push_back({{(uint8_t)i}, FakeCertificate(300), false, {}});
        spec.keys.push_back({{(uint8_t)i}, kUsageSign, (uint32_t)i, 1024, {}, true});
    }
    ASSERT_EQ(Load(spec), kOk);
    EXPECT_EQ(Md()->iCertCount, 32);
    EXPECT_EQ(Md()->iPrKeyCount, 32);
    EXPECT_EQ(Md()->aCerts[31].dwSigKeyBits, 1024u);
    // An ignored certificate must not cost any reads either: index 32 is the first one past the
    // limit.
    EXPECT_EQ(card->ReadsOf(spec.CertPath(32)), 0u);
    EXPECT_EQ(host->Delete(), kOk);
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
}

TEST_F(RominiCardLoad, KeysOfAnotherTypeAreSkipped) {
    P15Card spec = BasicCard();
    // The other entry goes in front, with reference 09 and a decryption usage. If it were counted,
    // aPrKeys[0] would show 09 in place of 02.
    spec.keys.insert(spec.keys.begin(), {{0x45}, kUsageDecrypt, 0x09, 256, {}, false});
    ASSERT_EQ(Load(spec), kOk);
    EXPECT_EQ(Md()->iPrKeyCount, 1);
    EXPECT_EQ(Md()->aPrKeys[0].bKeyRef, 0x02);
    EXPECT_EQ(Md()->aCerts[0].dwSigKeyBits, 2048u);
}

// No key has iD 77. The certificate still takes a place in the list, and both sizes at zero mark
// the container as empty.
TEST_F(RominiCardLoad, ACertificateWithoutAKeyIsAnEmptyContainer) {
    P15Card spec = BasicCard();
    spec.certs.push_back({{0x77}, FakeCertificate(500), false, {}});
    ASSERT_EQ(Load(spec), kOk);
    EXPECT_EQ(Md()->iCertCount, 2);
    EXPECT_EQ(Md()->aCerts[1].dwSigKeyBits, 0u);
    EXPECT_EQ(Md()->aCerts[1].dwKxKeyBits, 0u);
}

// The load's card traffic: one GET DATA; per directory file one SELECT and
// ceil((L + 1) / 244) READ BINARY; per user certificate a SELECT and READ of its first
// 4 bytes, then a SELECT and ceil(L / 244) READ BINARY.
size_t CostModel(const P15Card& spec) {
    // The added 1 stands for the read that finds the end of the file: 243 bytes take one read, but
    // 244 fill the first completely and need a second.
    auto reads = [](size_t length) { return (length + 1 + 243) / 244; };
    size_t apdus = 1;
    for (const Bytes& file :
         {spec.EfDir(), spec.TokenInfo(), spec.Odf(), spec.Aodf(), spec.Cdf(), spec.Prkdf()})
        apdus += 1 + reads(file.size());
    // A certificate's length is known from its header, so no extra read looks for the end: 1500
    // bytes cost 2 SELECT, 1 header read and 7 chunks, 10 in all. CA certificates cost nothing
    // during the load.
    for (const P15Cert& cert : spec.certs)
        if (!cert.authority) apdus += 2 + 1 + (cert.der.size() + 243) / 244;
    return apdus;
}

TEST_F(RominiCardLoad, TheLoadCostsWhatTheCostModelSays) {
    P15Card spec = BasicCard();
    // 732 bytes are exactly three chunks, so a needless read past the end would show up as one
    // command too many.
    spec.certs.push_back({{0x46}, FakeCertificate(244 * 3), false, {}});
    spec.certs.push_back({{0x47}, FakeCertificate(1500), false, {}});
    // This has to follow the last certificate, since each one lengthens the CDF. With a remainder
    // of 100 the padding is 488 - 100 = 388, and 100 + 388 is twice 244. At such a size the read
    // that finds the end comes back empty-handed and has to be counted.
    spec.cdfZeroPadding = 244 * 2 - spec.Cdf().size() % 244;  // a CDF of a multiple of 244
    ASSERT_EQ(spec.Cdf().size() % 244, 0u);
    ASSERT_EQ(Load(spec), kOk);
    EXPECT_EQ(card->Commands(), CostModel(spec));
}

}  // namespace
}  // namespace romini_test
