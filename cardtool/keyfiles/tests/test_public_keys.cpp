// Public key comparison between a loaded certificate and a card certificate's DER.
#include <gtest/gtest.h>

#include "keyfiles/codes.h"
#include "keyfiles/public_keys.h"
#include "testing/certificates.h"

using namespace vxtest;

namespace {

struct Keys {
    Pkey rsaA = rsaKey(), rsaB = rsaKey();
    Pkey dsaA = dsaKey();
    Pkey dsaSameDomain = dsaKey(dsaA.get());
    Pkey ec = ecKey();
};

Keys& keys() {
    static Keys k;
    return k;
}

Cert certFor(EVP_PKEY* key, long serial) {
    CertSpec spec;
    spec.serial = serial;
    return makeCert(key, spec, nullptr, nullptr);
}

int compare(EVP_PKEY* a, EVP_PKEY* b) {
    const Cert ca = certFor(a, 1), cb = certFor(b, 2);  // renewed: another certificate
    const auto der = derOf(cb.get());
    return keyfiles::comparePublicKeys(ca.get(), der.data(), der.size());
}

TEST(ComparePublicKeys, RsaKeysAreEqualByModulusAndExponent) {
    EXPECT_EQ(compare(keys().rsaA.get(), keys().rsaA.get()), 0);
    EXPECT_EQ(compare(keys().rsaA.get(), keys().rsaB.get()), 1);
}

// Two DSA keys of one domain share p, q and g; only the whole key makes them equal.
TEST(ComparePublicKeys, DsaKeysOfOneDomainDiffer) {
    EXPECT_EQ(compare(keys().dsaA.get(), keys().dsaA.get()), 0);
    EXPECT_EQ(compare(keys().dsaA.get(), keys().dsaSameDomain.get()), 1);
}

TEST(ComparePublicKeys, OtherTypesAndMixedTypesDiffer) {
    EXPECT_EQ(compare(keys().ec.get(), keys().ec.get()), 1);
    EXPECT_EQ(compare(keys().rsaA.get(), keys().dsaA.get()), 1);
}

TEST(ComparePublicKeys, BytesThatAreNoCertificate) {
    const Cert ca = certFor(keys().rsaA.get(), 1);
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    EXPECT_EQ(keyfiles::comparePublicKeys(ca.get(), junk, sizeof junk), keyfiles::kNotDecoded);
}

}  // namespace
