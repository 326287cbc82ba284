#include "registration/container_name.h"

#include <algorithm>
#include <cstdio>

namespace vaultix::registration {

namespace {

constexpr size_t kPartMax = 30;
constexpr size_t kIdBytesMax = 15;
constexpr size_t kHintEnd = 97;  // key hint digits stop before this position
constexpr size_t kPinsExamined = 5;

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first kPartMax bytes without trailing spaces; `keep` characters always stay.
std::string cutPart(const std::string& text, size_t keep) {
    std::string part = cutUtf8(text, kPartMax);
    while (part.size() > keep && part.back() == ' ')
        part.pop_back();
    return part;
}

void appendHex(std::string& out, uint8_t byte) {
    static const char digits[] = "0123456789abcdef";
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

}  // namespace

std::string cutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Back to the lead byte of the character the cut falls into; stray continuation bytes (not
    // UTF-8 at all) are not walked past more than a character's length.
    for (size_t back = 0; end > 0 && back < 3 && isContinuationByte(text[end]); ++back)
        --end;
    if (end > 0 && isContinuationByte(text[end])) end = maxBytes;
    return text.substr(0, end);
}

std::string tokenName(const CardFacts& card) {
    const size_t examined = std::min(card.pins.size(), kPinsExamined);
    for (size_t i = 0; i < examined; ++i) {
        const PinFacts& pin = card.pins[i];
        if ((pin.flags & (kUnblockingPinFlag | kSoPinFlag)) != 0) continue;
        return cutUtf8(card.label + " (" + pin.label + ")", kTokenNameMax);
    }
    return cutUtf8(card.label, kTokenNameMax);
}

std::string containerName(const std::string& tokenName, const std::string& serial, const Bytes& id,
                          const Bytes& keyHint) {
    std::string name = cutPart(tokenName, 1);
    name += '-';
    name += cutPart(serial, 0);
    name += '-';
    for (size_t i = 0; i < id.size() && i < kIdBytesMax; ++i)
        appendHex(name, id[i]);
    name += '-';
    for (size_t i = 0; i < keyHint.size() && i < 20 && name.size() + 2 <= kHintEnd; ++i)
        appendHex(name, keyHint[i]);
    std::replace(name.begin(), name.end(), '\\', kBackslashReplacement);
    return name;
}

}  // namespace vaultix::registration
