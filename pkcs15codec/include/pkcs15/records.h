// Plain records for the PKCS#15 structures a CardOS card carries: the EF.DIR application
// template, TokenInfo, the ODF and the entries of the AODF, PrKDF, PuKDF and CDF.
// Flags taken from a named-bit BIT STRING are held with bit n as the value 1 << n.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pkcs15/der.h"

namespace pkcs15 {

// The PKCS#15 application identifier (ISO 7816-15).
inline const Bytes kPkcs15Aid = {0xA0, 0x00, 0x00, 0x00, 0x63, 0x50,
                                 0x4B, 0x43, 0x53, 0x2D, 0x31, 0x35};

// CommonObjectFlags.
namespace object_flags {
inline constexpr uint32_t kPrivate = 1u << 0;
inline constexpr uint32_t kModifiable = 1u << 1;
}  // namespace object_flags

// KeyUsageFlags.
namespace key_usage {
inline constexpr uint32_t kEncrypt = 1u << 0;
inline constexpr uint32_t kDecrypt = 1u << 1;
inline constexpr uint32_t kSign = 1u << 2;
inline constexpr uint32_t kSignRecover = 1u << 3;
inline constexpr uint32_t kWrap = 1u << 4;
inline constexpr uint32_t kUnwrap = 1u << 5;
inline constexpr uint32_t kVerify = 1u << 6;
inline constexpr uint32_t kVerifyRecover = 1u << 7;
inline constexpr uint32_t kDerive = 1u << 8;
inline constexpr uint32_t kNonRepudiation = 1u << 9;
}  // namespace key_usage

// KeyAccessFlags.
namespace access_flags {
inline constexpr uint32_t kSensitive = 1u << 0;
inline constexpr uint32_t kExtractable = 1u << 1;
inline constexpr uint32_t kAlwaysSensitive = 1u << 2;
inline constexpr uint32_t kNeverExtractable = 1u << 3;
inline constexpr uint32_t kLocal = 1u << 4;
}  // namespace access_flags

// PinFlags.
namespace pin_flags {
inline constexpr uint32_t kCaseSensitive = 1u << 0;
inline constexpr uint32_t kLocal = 1u << 1;
inline constexpr uint32_t kChangeDisabled = 1u << 2;
inline constexpr uint32_t kUnblockDisabled = 1u << 3;
inline constexpr uint32_t kInitialized = 1u << 4;
inline constexpr uint32_t kNeedsPadding = 1u << 5;
inline constexpr uint32_t kUnblockingPin = 1u << 6;
inline constexpr uint32_t kSoPin = 1u << 7;
}  // namespace pin_flags

// TokenFlags.
namespace token_flags {
inline constexpr uint32_t kReadOnly = 1u << 0;
inline constexpr uint32_t kLoginRequired = 1u << 1;
inline constexpr uint32_t kPrnGeneration = 1u << 2;
}  // namespace token_flags

enum class PinType : uint8_t {
    Bcd = 0,
    AsciiNumeric = 1,
    Utf8 = 2,
    HalfNibbleBcd = 3,
    Iso9564 = 4
};

// The kinds of directory entry the codec knows. Only RSA keys and X.509 certificates.
enum class ObjectClass : uint8_t { Pin, PrivateKey, PublicKey, Certificate };

struct PinAttributes {
    uint32_t flags = 0;
    PinType type = PinType::AsciiNumeric;
    int min_length = 0;
    int stored_length = 0;
    std::optional<int> max_length;
    int reference = 0;
    std::optional<uint8_t> pad_char;
    Bytes path;  // the directory the PIN belongs to; empty for a PIN of the master file
};

// One entry of an object directory. Which fields mean something depends on object_class.
struct Object {
    ObjectClass object_class = ObjectClass::PrivateKey;
    // CommonObjectAttributes
    std::string label;
    uint32_t flags = 0;
    Bytes auth_id;  // keys: the PIN that protects it; PINs: their unblocking PIN
    // Keys and certificates: the iD; PINs: their own authId.
    Bytes id;
    // Keys (CommonKeyAttributes and the RSA type attributes)
    uint32_t usage = 0;
    bool native = true;
    uint32_t access_flags = 0;
    std::optional<int> key_reference;
    uint32_t modulus_length = 0;
    // Certificates
    bool authority = false;
    // Keys and certificates: where the value lives.
    Bytes path;
    // PINs
    PinAttributes pin;
};

// One application template of EF.DIR.
struct Application {
    Bytes aid;
    std::string label;
    Bytes path;
    Bytes ddo;  // discretionary data, kept as found
};

struct TokenInfo {
    int version = 0;
    Bytes serial_number;
    std::string manufacturer;
    std::string label;
    uint32_t flags = 0;
};

// The choices of PKCS15Objects, numbered as their context tags.
enum class OdfKind : uint8_t {
    PrivateKeys = 0,
    PublicKeys = 1,
    TrustedPublicKeys = 2,
    SecretKeys = 3,
    Certificates = 4,
    TrustedCertificates = 5,
    UsefulCertificates = 6,
    DataObjects = 7,
    AuthObjects = 8,
};

struct OdfEntry {
    OdfKind kind = OdfKind::PrivateKeys;
    Bytes path;
};

}  // namespace pkcs15
