// Pieces shared by the two halves of personalisation: the card-side objects
// (personalize.cpp) and the PKCS#15 files that describe them (personalize_pkcs15.cpp).
#pragma once

#include <vector>

#include "pkcs15/records.h"
#include "simcard/personalize.h"

namespace simcard::personalize {

constexpr uint8_t kUserPinRef = 1;
constexpr uint8_t kPukRef = 2;
constexpr uint8_t kAdminPinRef = 3;
inline const Bytes kUserPinId = {0x01};
inline const Bytes kPukId = {0x02};
inline const Bytes kAdminPinId = {0x03};
constexpr uint16_t kFirstKeyFile = 0x5101;
constexpr uint16_t kFirstPublicKeyFile = 0x5201;
constexpr uint16_t kFirstCertificateFile = 0x5501;
constexpr uint8_t kFirstKeyId = 0x45;

struct Usage {
    uint32_t private_key;
    uint32_t public_key;
    uint8_t card;
};

inline Usage usage_of(KeyUse use) {
    using namespace pkcs15::key_usage;
    switch (use) {
        case KeyUse::Sign:
            return {kSign | kNonRepudiation, kVerify, key_use::kSign};
        case KeyUse::Decrypt:
            return {kDecrypt | kUnwrap, kEncrypt | kWrap, key_use::kDecipher};
        case KeyUse::Both:
            return {kSign | kSignRecover | kDecrypt | kUnwrap, kVerify | kEncrypt | kWrap,
                    key_use::kSign | key_use::kDecipher};
    }
    return {};
}

// One key as it goes on the card, with what describes it.
struct PreparedKey {
    KeySpec spec;
    RsaKey key;
    Certificate certificate;
    uint8_t reference;
    uint16_t key_file, public_key_file, certificate_file;
};

// Writes EF.DIR, TokenInfo, the ODF and the object directories for the keys and CAs.
void write_pkcs15_files(CardModel& model, const CardProfile& profile,
                        const std::vector<PreparedKey>& keys, const std::vector<Certificate>& cas);

}  // namespace simcard::personalize
