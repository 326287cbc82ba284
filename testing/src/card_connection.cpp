/*
 * Holds one PC/SC context and one card handle, with zero meaning "not held" for both. A successful
 * open() has to come before transmit() or atr(), which use the handle as it is and report a failed
 * call as a test failure plus an empty result.
 */
#include "testing/card_connection.h"

#include <gtest/gtest.h>

namespace vxtest {

LONG CardConnection::open(const std::string& reader, DWORD scope) {
    // Opening again drops the earlier connection first, so its handles are not overwritten and
    // lost.
    close();
    LONG rc = SCardEstablishContext(scope, nullptr, nullptr, &context_);
    if (rc != SCARD_S_SUCCESS) {
        context_ = 0;
        return rc;
    }
    rc = SCardConnectA(context_, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &handle_,
                       &protocol_);
    if (rc != SCARD_S_SUCCESS) {
        // With the handle zeroed, close() skips the disconnect and releases just the context.
        handle_ = 0;
        close();
    }
    return rc;
}

void CardConnection::close() {
    // The card is left as it is, without a reset, and the disconnect comes before the release of
    // the context it belongs to.
    if (handle_ != 0) SCardDisconnect(handle_, SCARD_LEAVE_CARD);
    if (context_ != 0) SCardReleaseContext(context_);
    handle_ = 0;
    context_ = 0;
    protocol_ = 0;
}

CardConnection::Bytes CardConnection::transmit(const Bytes& command) {
    // Room for the largest answer the tests ask for (extended READ BINARY included).
    BYTE out[4096];
    // Buffer capacity going in, response length coming out.
    DWORD size = sizeof out;
    const LONG rc = SCardTransmit(handle_, SCARD_PCI_T1, command.data(),
                                  static_cast<DWORD>(command.size()), nullptr, out, &size);
    EXPECT_EQ(rc, SCARD_S_SUCCESS) << "SCardTransmit";
    if (rc != SCARD_S_SUCCESS || size > sizeof out) return {};
    return Bytes(out, out + size);
}

CardConnection::Bytes CardConnection::atr() {
    BYTE atr[SCARD_ATR_LENGTH];
    DWORD atr_size = sizeof atr, state = 0, protocol = 0, names = 0;
    const LONG rc = SCardStatusA(handle_, nullptr, &names, &state, &protocol, atr, &atr_size);
    EXPECT_EQ(rc, SCARD_S_SUCCESS) << "SCardStatus";
    if (rc != SCARD_S_SUCCESS || atr_size > sizeof atr) return {};
    return Bytes(atr, atr + atr_size);
}

}  // namespace vxtest
