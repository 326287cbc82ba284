// Every status word the card answers, in one place.
#pragma once

#include <cstdint>

namespace simcard::sw {

inline constexpr uint16_t kOk = 0x9000;
inline constexpr uint16_t kMemoryFailure = 0x6581;
inline constexpr uint16_t kWrongLength = 0x6700;
inline constexpr uint16_t kLogicalChannelNotSupported = 0x6881;
inline constexpr uint16_t kSecureMessagingNotSupported = 0x6882;
inline constexpr uint16_t kChainingNotSupported = 0x6884;
inline constexpr uint16_t kIncompatibleFileStructure = 0x6981;
inline constexpr uint16_t kSecurityStatusNotSatisfied = 0x6982;
inline constexpr uint16_t kAuthenticationBlocked = 0x6983;
inline constexpr uint16_t kConditionsNotSatisfied = 0x6985;
inline constexpr uint16_t kNoCurrentEf = 0x6986;
inline constexpr uint16_t kWrongData = 0x6A80;
inline constexpr uint16_t kFunctionNotSupported = 0x6A81;
inline constexpr uint16_t kFileNotFound = 0x6A82;
inline constexpr uint16_t kNotEnoughMemory = 0x6A84;
inline constexpr uint16_t kIncorrectP1P2 = 0x6A86;
inline constexpr uint16_t kLcInconsistent = 0x6A87;
inline constexpr uint16_t kReferencedDataNotFound = 0x6A88;
inline constexpr uint16_t kFileExists = 0x6A89;
inline constexpr uint16_t kWrongOffset = 0x6B00;
inline constexpr uint16_t kInsNotSupported = 0x6D00;
inline constexpr uint16_t kClaNotSupported = 0x6E00;
inline constexpr uint16_t kNoPreciseDiagnosis = 0x6F00;

// 63 Cx: a wrong PIN or unblocking code, x tries left (0 to 15).
constexpr uint16_t tries_left(int tries) {
    return static_cast<uint16_t>(0x63C0 | (tries < 0 ? 0 : tries > 15 ? 15 : tries));
}

// A short text for the trace and for messages ("file not found" ...).
const char* describe(uint16_t status);

}  // namespace simcard::sw
