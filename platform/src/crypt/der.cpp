/*
 * Converts OpenSSL objects to the raw bytes and texts that CryptoAPI structures use. An INTEGER is
 * encoded to DER, stripped of tag and length by derContents and then reversed; an OID is printed
 * in dotted form. Failures come back as nullopt.
 */
#include "crypt/der.h"

#include <algorithm>

#include <openssl/objects.h>

namespace vaultix::crypt {

namespace {

constexpr BYTE kHighTagNumber = 0x1F;
constexpr BYTE kLongLength = 0x80;
constexpr size_t kMaxLengthOctets = 4;

// Reads the length field at `pos`; advances `pos` past it.
std::optional<size_t> readLength(const Bytes& der, size_t& pos) {
    if (pos >= der.size()) return std::nullopt;
    const BYTE first = der[pos++];
    if ((first & kLongLength) == 0) return first;
    const size_t octets = first & 0x7F;
    // A count of 0 is the indefinite form, which DER forbids. The subtraction cannot wrap, as pos
    // is at most the size here.
    if (octets == 0 || octets > kMaxLengthOctets || der.size() - pos < octets) return std::nullopt;
    size_t length = 0;
    // Most significant octet first: 82 01 0A gives 1, then 0x10A, a length of 266.
    for (size_t i = 0; i < octets; ++i)
        length = (length << 8) | der[pos++];
    return length;
}

}  // namespace

std::optional<Bytes> derContents(const Bytes& der) {
    if (der.empty() || (der[0] & kHighTagNumber) == kHighTagNumber) return std::nullopt;
    size_t pos = 1;
    const auto length = readLength(der, pos);
    if (!length || der.size() - pos != *length) return std::nullopt;
    return Bytes(der.begin() + static_cast<ptrdiff_t>(pos), der.end());
}

std::optional<Bytes> integerLittleEndian(const ASN1_INTEGER* value) {
    const auto der = encodeDer(value, i2d_ASN1_INTEGER);
    if (!der) return std::nullopt;
    auto contents = derContents(*der);
    if (!contents) return std::nullopt;
    // Serial 128 is encoded as 02 02 00 80, so its contents 00 80 become 80 00.
    std::reverse(contents->begin(), contents->end());
    return contents;
}

std::optional<std::string> oidText(const ASN1_OBJECT* oid) {
    const int needed = OBJ_obj2txt(nullptr, 0, oid, 1);
    if (needed <= 0) return std::nullopt;
    // The returned length leaves out the terminator, which needs one more byte until the resize
    // below.
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    if (OBJ_obj2txt(text.data(), needed + 1, oid, 1) != needed) return std::nullopt;
    text.resize(static_cast<size_t>(needed));
    return text;
}

}  // namespace vaultix::crypt
