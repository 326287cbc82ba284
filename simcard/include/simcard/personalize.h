// Personalisation: builds a card with a complete PKCS#15 application from a profile.
//
// Layout: EF.DIR 2F00 in the MF with one application template; DF 5015 (named with the
// PKCS#15 AID) holding TokenInfo 5032, ODF 5031, AODF 4401, PrKDF 4402, PuKDF 4403, CDF 4404,
// key files 5101..., public key files 5201..., certificates 5501... (users, then CAs).
// PINs: user PIN reference 1 with its unblocking code reference 2 (and an administrator PIN
// reference 3 when asked), in DF 5015 or, for a PIN without path, in the MF.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "simcard/card_model.h"
#include "simcard/certificates.h"

namespace simcard {

namespace atrs {
// The two CardOS ATRs the minidriver accepts, and a SetCOS 4.4.1 ATR.
inline const Bytes kCardOs12 = {0x3B, 0xD2, 0x18, 0x02, 0xC1, 0x0A,
                                0x31, 0xFE, 0x58, 0xC8, 0x0D, 0x51};
inline const Bytes kCardOs13 = {0x3B, 0xF2, 0x18, 0x00, 0x02, 0xC1, 0x0A,
                                0x31, 0xFE, 0x58, 0xC8, 0x08, 0x74};
inline const Bytes kSetCos = {0x3B, 0x9F, 0x94, 0x80, 0x1F, 0xC3, 0x00, 0x68, 0x10, 0x44, 0x05,
                              0x01, 0x46, 0x49, 0x53, 0x45, 0x31, 0xC8, 0x07, 0x90, 0x00, 0x18};
}  // namespace atrs

struct KeySpec {
    unsigned bits = 2048;
    KeyUse use = KeyUse::Both;
    Bytes id;                   // empty: one byte, 0x45 for the first key, 0x46 for the next ...
    std::string label;          // empty: "Key 1", "Key 2" ...
    std::optional<RsaKey> key;  // empty: generated
    std::optional<Certificate> certificate;  // empty: issued by the card's last CA
    bool certificate_on_card = true;         // false: a key pair still waiting for its certificate
};

struct CardProfile {
    Bytes atr = atrs::kCardOs12;
    Bytes serial;  // 6 bytes; empty: random
    std::string label = "Vaultix card";
    std::string manufacturer = "Vaultix";
    std::string pin = "1234";
    std::string puk = "12345678";
    std::optional<uint8_t> pin_pad_char;  // set: PINs need padding to pin_max_length
    int pin_min_length = 4;
    int pin_max_length = 8;
    int pin_tries = 3;
    int puk_tries = 10;
    bool pin_local = true;  // PINs of DF 5015 (AODF with a path) or of the MF (no path)
    std::optional<std::string> admin_pin;  // an administrator PIN listed first in the AODF
    std::vector<KeySpec> keys;
    int ca_count = 1;  // a generated chain: a root, then intermediates, each signing the next
    unsigned ca_bits = 2048;
    std::vector<Certificate> ca_certificates;  // further CA certificates, after the generated ones
    size_t directory_padding = 0;  // zero bytes after the last entry of each object directory
};

// 2048-bit signing key, 2048-bit decryption key, their certificates, one CA, PIN 1234,
// unblocking code 12345678.
CardProfile demo_profile();

// Builds the card. Throws std::runtime_error for a profile that cannot be built.
CardModel build_card(const CardProfile& profile);

// Where personalisation puts the PKCS#15 files (for tests that rewrite them).
namespace layout {
inline const FilePath kDir = {0x2F00};
inline const FilePath kApp = {0x5015};
inline const FilePath kTokenInfo = {0x5015, 0x5032};
inline const FilePath kOdf = {0x5015, 0x5031};
inline const FilePath kAodf = {0x5015, 0x4401};
inline const FilePath kPrkdf = {0x5015, 0x4402};
inline const FilePath kPukdf = {0x5015, 0x4403};
inline const FilePath kCdf = {0x5015, 0x4404};
}  // namespace layout

}  // namespace simcard
