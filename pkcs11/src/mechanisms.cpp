/*
 * Holds the constant table of offered mechanisms and gives it out whole or by a linear search for
 * one type. Each row joins the padding, the hash and the permitted uses, so callers need no switch
 * of their own.
 */
#include "mechanisms.h"

namespace vxp11 {
namespace {

constexpr CK_FLAGS kSign = CKF_HW | CKF_SIGN;
constexpr CK_FLAGS kBoth = CKF_HW | CKF_SIGN | CKF_DECRYPT;
constexpr CK_FLAGS kDecrypt = CKF_HW | CKF_DECRYPT;

// Rows that name a hash only sign; decryption is offered only where the hash is 0.
constexpr MechanismSpec kMechanisms[] = {
    {CKM_RSA_PKCS, Padding::Pkcs1, 0, kBoth},
    {CKM_RSA_X_509, Padding::Raw, 0, kBoth},
    {CKM_SHA1_RSA_PKCS, Padding::Pkcs1, CKM_SHA_1, kSign},
    {CKM_SHA224_RSA_PKCS, Padding::Pkcs1, CKM_SHA224, kSign},
    {CKM_SHA256_RSA_PKCS, Padding::Pkcs1, CKM_SHA256, kSign},
    {CKM_SHA384_RSA_PKCS, Padding::Pkcs1, CKM_SHA384, kSign},
    {CKM_SHA512_RSA_PKCS, Padding::Pkcs1, CKM_SHA512, kSign},
    {CKM_RSA_PKCS_PSS, Padding::Pss, 0, kSign},
    {CKM_SHA1_RSA_PKCS_PSS, Padding::Pss, CKM_SHA_1, kSign},
    {CKM_SHA224_RSA_PKCS_PSS, Padding::Pss, CKM_SHA224, kSign},
    {CKM_SHA256_RSA_PKCS_PSS, Padding::Pss, CKM_SHA256, kSign},
    {CKM_SHA384_RSA_PKCS_PSS, Padding::Pss, CKM_SHA384, kSign},
    {CKM_SHA512_RSA_PKCS_PSS, Padding::Pss, CKM_SHA512, kSign},
    {CKM_RSA_PKCS_OAEP, Padding::Oaep, 0, kDecrypt},
};

}  // namespace

std::span<const MechanismSpec> mechanisms() {
    return kMechanisms;
}

const MechanismSpec* findMechanism(CK_MECHANISM_TYPE type) {
    for (const auto& m : kMechanisms)
        if (m.type == type) return &m;
    // Null means the mechanism is not offered, so callers must check before using the row.
    return nullptr;
}

}  // namespace vxp11
