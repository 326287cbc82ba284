// PKCS#15 card layouts for the tests, written by hand in DER and loaded into a FileCard:
// EF.DIR 2F00 with one application at 3F00 5015, TokenInfo 5032, ODF 5031, AODF 4401,
// PrKDF 4402, CDF 4404, certificate files 4701.., key files 4B01...
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "cards.h"
#include "host.h"

namespace romini_test {

// PKCS#15 key usage flags (bit n as 1 << n).
constexpr uint32_t kUsageDecrypt = 0x002;
constexpr uint32_t kUsageSign = 0x004;
constexpr uint32_t kUsageSignRecover = 0x008;
constexpr uint32_t kUsageUnwrap = 0x020;
constexpr uint32_t kUsageDerive = 0x100;
constexpr uint32_t kUsageNonRepudiation = 0x200;
constexpr uint32_t kPinNeedsPadding = 0x20;
constexpr uint32_t kPinLocal = 0x02;

struct P15Pin {
    uint32_t flags = kPinLocal | kPinNeedsPadding;
    uint8_t minLength = 4;
    uint8_t storedLength = 8;
    std::optional<uint8_t> maxLength = 8;
    uint32_t reference = 0x01;
    uint8_t padChar = 0xFF;
    Bytes path = {0x3F, 0x00, 0x50, 0x15};  // empty: a global PIN
    std::string label = "User PIN";
};

struct P15Cert {
    Bytes id;
    Bytes der;
    bool authority = false;
    Bytes path;  // empty: the next free 3F00 5015 47xx
};

struct P15Key {
    Bytes id;
    uint32_t usage = kUsageSign;
    uint32_t reference = 0x01;
    uint32_t modulusBits = 2048;
    Bytes path;       // empty: the next free 3F00 5015 4Bxx
    bool rsa = true;  // false: an entry of another key type
};

struct P15Card {
    Bytes atr = kAtr12;
    Bytes uid = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    std::vector<P15Pin> pins = {P15Pin{}};
    std::vector<P15Cert> certs;
    std::vector<P15Key> keys;
    bool odfHasAuthObjects = true;
    size_t cdfZeroPadding = 0;
    size_t prkdfZeroPadding = 0;

    // The directory files as the card holds them.
    Bytes EfDir() const;
    Bytes TokenInfo() const;
    Bytes Odf() const;
    Bytes Aodf() const;
    Bytes Cdf() const;
    Bytes Prkdf() const;
    Bytes CertPath(size_t i) const;
    Bytes KeyPath(size_t i) const;

    std::shared_ptr<FileCard> Build() const;
};

// Paths of the directory files.
extern const Bytes kPathEfDir, kPathTokenInfo, kPathOdf, kPathAodf, kPathPrkdf, kPathCdf;

}  // namespace romini_test
