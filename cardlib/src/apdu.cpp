// APDU framing over SCardTransmit and the status-word table.
#include <cstring>

#include "internal.h"

namespace cardlib {
namespace {

// A status word matches a row when its bits under mask equal sw, so sw must be zero wherever mask
// is.
struct SwCode {
    uint16_t sw;
    uint16_t mask;
    int code;
};

// First match wins; masks let 63 Cx and 6C xx share one row.
constexpr SwCode kSwCodes[] = {
    {0x63C0, 0xFFF0, SC_ERROR_PIN_CODE_INCORRECT},
    {0x6700, 0xFFFF, SC_ERROR_WRONG_LENGTH},
    {0x6981, 0xFFFF, SC_ERROR_NOT_ALLOWED},
    {0x6982, 0xFFFF, SC_ERROR_SECURITY_STATUS_NOT_SATISFIED},
    {0x6983, 0xFFFF, SC_ERROR_AUTH_METHOD_BLOCKED},
    {0x6985, 0xFFFF, SC_ERROR_NOT_ALLOWED},
    {0x6986, 0xFFFF, SC_ERROR_NOT_ALLOWED},
    {0x6A80, 0xFFFF, SC_ERROR_INCORRECT_PARAMETERS},
    {0x6A82, 0xFFFF, SC_ERROR_FILE_NOT_FOUND},
    {0x6A84, 0xFFFF, SC_ERROR_NOT_ENOUGH_MEMORY_ON_CARD},
    {0x6A86, 0xFFFF, SC_ERROR_INCORRECT_PARAMETERS},
    {0x6A87, 0xFFFF, SC_ERROR_INCORRECT_PARAMETERS},
    {0x6A88, 0xFFFF, SC_ERROR_OBJECT_NOT_FOUND},
    {0x6A89, 0xFFFF, SC_ERROR_FILE_ALREADY_EXISTS},
    {0x6B00, 0xFFFF, SC_ERROR_INCORRECT_PARAMETERS},
    {0x6D00, 0xFFFF, SC_ERROR_INS_NOT_SUPPORTED},
    {0x6E00, 0xFFFF, SC_ERROR_CLASS_NOT_SUPPORTED},
};

// Pairs a PC/SC return value with the library code it becomes; compared whole, without a mask.
struct ScardCode {
    LONG rv;
    int code;
};

// An unavailable reader and an invalid handle both count as a removed card, since either way the
// connection is gone for the caller.
constexpr ScardCode kScardCodes[] = {
    {SCARD_W_REMOVED_CARD, SC_ERROR_CARD_REMOVED},
    {SCARD_E_NO_SMARTCARD, SC_ERROR_CARD_NOT_PRESENT},
    {SCARD_W_RESET_CARD, SC_ERROR_CARD_RESET},
    {SCARD_E_NO_READERS_AVAILABLE, SC_ERROR_NO_READERS_FOUND},
    {SCARD_E_READER_UNAVAILABLE, SC_ERROR_CARD_REMOVED},
    {SCARD_E_NO_MEMORY, SC_ERROR_OUT_OF_MEMORY},
    {SCARD_E_INVALID_HANDLE, SC_ERROR_CARD_REMOVED},
};

// Up to three bytes of a length field.
struct LengthField {
    uint8_t bytes[3] = {};
    size_t size = 0;
};

// Short form is one byte, extended form two bytes big-endian. The 00 marker that announces
// extended form goes only before the first length field of the APDU: n = 300 gives 00 01 2C as the
// first field and 01 2C as a later one.
LengthField length_field(size_t n, bool extended, bool first_extended) {
    LengthField f;
    if (!extended) {
        f.bytes[f.size++] = static_cast<uint8_t>(n);
        return f;
    }
    if (first_extended) f.bytes[f.size++] = 0x00;
    f.bytes[f.size++] = static_cast<uint8_t>(n >> 8);
    f.bytes[f.size++] = static_cast<uint8_t>(n);
    return f;
}

// The fields around the data of a case 1-4 APDU: header and Lc before, Le after.
struct Framing {
    uint8_t header[4];
    LengthField lc, le;
    size_t size(size_t data) const { return 4 + lc.size + data + le.size; }
};

Framing framing(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, size_t data, size_t le) {
    Framing f{{cla, ins, p1, p2}, {}, {}};
    // One decision covers both fields, because an APDU cannot mix short and extended lengths. With
    // 10 data bytes and le 300, Lc becomes 00 00 0A and Le 01 2C.
    const bool extended = data > 255 || le > 256;
    // A length of zero leaves its field out altogether. Without Lc, Le is the first length field
    // and carries the marker itself.
    if (data > 0) f.lc = length_field(data, extended, true);
    // Le 256 (short) and 65536 (extended) are encoded as zeros.
    if (le > 0) f.le = length_field(le & (extended ? 0xFFFF : 0xFF), extended, data == 0);
    return f;
}

}  // namespace

Bytes build_apdu(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data, size_t le) {
    const Framing f = framing(cla, ins, p1, p2, data.size(), le);
    Bytes apdu;
    apdu.reserve(f.size(data.size()));
    apdu.insert(apdu.end(), f.header, f.header + 4);
    apdu.insert(apdu.end(), f.lc.bytes, f.lc.bytes + f.lc.size);
    apdu.insert(apdu.end(), data.begin(), data.end());
    apdu.insert(apdu.end(), f.le.bytes, f.le.bytes + f.le.size);
    return apdu;
}

// Encodes exactly as build_apdu does, but keeps the assembled command in a Secret because its data
// is one.
Secret build_secret_apdu(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const Secret& data,
                         size_t le) {
    const Framing f = framing(cla, ins, p1, p2, data.size(), le);
    Secret apdu;
    // With the full size reserved first, the appends need not grow the buffer and move secret
    // bytes.
    apdu.reserve(f.size(data.size()));
    apdu.append(f.header, 4);
    apdu.append(f.lc.bytes, f.lc.size);
    apdu.append(data.data(), data.size());
    apdu.append(f.le.bytes, f.le.size);
    return apdu;
}

// For failures only: SCARD_S_SUCCESS has no row and would come back as SC_ERROR_TRANSMIT_FAILED.
int scard_to_error(LONG rv) {
    for (const auto& e : kScardCodes)
        if (e.rv == rv) return e.code;
    return SC_ERROR_TRANSMIT_FAILED;
}

// 0x63C2 masked with 0xFFF0 is 0x63C0, a wrong PIN. The low digit is lost here, so a caller that
// wants it must read the status word itself.
int sw_to_error(uint16_t sw) {
    for (const auto& e : kSwCodes)
        if ((sw & e.mask) == e.sw) return e.code;
    return SC_ERROR_CARD_CMD_FAILED;
}

// Success means only that a status word arrived, even one reporting an error; command judges it.
// On failure out keeps its earlier contents.
int transmit(sc_card_t* card, std::span<const uint8_t> apdu, Response& out) {
    if (!sc_card_valid(card)) return SC_ERROR_CARD_REMOVED;
    auto* state = static_cast<CardState*>(card->internal);
    // Room for the 65536 data bytes an extended Le can ask for, plus the status word.
    Bytes rbuf(65536 + 2);
    DWORD rlen = static_cast<DWORD>(rbuf.size());
    LONG rv = SCardTransmit(state->handle, SCARD_PCI_T1, apdu.data(),
                            static_cast<DWORD>(apdu.size()), nullptr, rbuf.data(), &rlen);
    if (rv != SCARD_S_SUCCESS) return scard_to_error(rv);
    // Guards the rlen - 2 below, which would wrap around on a shorter answer.
    if (rlen < 2 || rlen > rbuf.size()) return SC_ERROR_TRANSMIT_FAILED;
    out.sw = static_cast<uint16_t>((rbuf[rlen - 2] << 8) | rbuf[rlen - 1]);
    out.data.assign(rbuf.begin(), rbuf.begin() + (rlen - 2));
    SecureZeroMemory(rbuf.data(), rlen);  // responses may carry deciphered secrets
    return SC_SUCCESS;
}

int command(sc_card_t* card, std::span<const uint8_t> apdu, Response& out) {
    const int sent = transmit(card, apdu, out);
    const int r = sent < 0 ? sent : out.ok() ? SC_SUCCESS : sw_to_error(out.sw);
    // Failed exchanges are reported too. When nothing was received the status word is passed as 0,
    // since out.sw may still hold an older one.
    note_exchange(card, apdu, sent < 0 ? 0 : out.sw, r);
    return r;
}

}  // namespace cardlib
