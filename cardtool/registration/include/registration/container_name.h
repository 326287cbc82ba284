// The names registration gives a card's key: the token name and the container name that the
// key-provider property and the provider's registry area share.
#pragma once

#include <string>

#include "registration/card_facts.h"

namespace vaultix::registration {

constexpr size_t kTokenNameMax = 49;
constexpr size_t kContainerNameMax = 99;
constexpr unsigned kUnblockingPinFlag = 0x40;
constexpr unsigned kSoPinFlag = 0x80;
// A backslash would split the container name into nested registry keys; the card controls its
// labels, so each one becomes this character in the container name.
constexpr char kBackslashReplacement = '_';

// The longest start of text of at most maxBytes bytes that does not end inside a UTF-8
// character: names and stored texts are cut by bytes, and a split letter would give the
// key-provider property (read as UTF-8) a name other than the registry key's.
std::string cutUtf8(const std::string& text, size_t maxBytes);

// "<card label> (<PIN label>)" with the first of up to 5 authentication objects that is neither
// an unblocking nor an SO PIN, else the card's label alone; at most 49 bytes, cut on a
// character boundary.
std::string tokenName(const CardFacts& card);

// The four parts joined by "-": the token name (its first 30 bytes, trailing spaces removed but
// the first character kept), the serial (first 30 bytes, trailing spaces removed), both cut on
// a character boundary, the
// first 15 bytes of the ID and as many key hint bytes as fit before position 97 (at most 20),
// both in lower-case hex. At most 99 characters, no backslash.
std::string containerName(const std::string& tokenName, const std::string& serial, const Bytes& id,
                          const Bytes& keyHint);

}  // namespace vaultix::registration
