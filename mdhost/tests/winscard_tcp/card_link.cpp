/*
 * Opens a TCP connection to a card and exchanges length-prefixed messages over it. The constructor
 * does all the connecting and reports failure only through ok(), so callers check that first.
 * Control codes, ATR requests and APDUs all go through SendFrame and ReceiveFrame, which rely on
 * SendAll and ReceiveAll to move whole buffers. Calls block until the data has moved or the socket
 * fails, and nothing here locks.
 */
#include "card_link.h"

#include <ws2tcpip.h>

#include <cstdlib>

namespace winscard_tcp {

CardLink::CardLink(const std::string& address) {
    const std::string::size_type colon = address.rfind(':');
    if (colon == std::string::npos) return;
    WSADATA wsa;
    // Remembered apart from the socket, because a later failure still leaves a WSACleanup due.
    m_started = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    if (!m_started) return;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    const unsigned long port = std::strtoul(address.c_str() + colon + 1, nullptr, 10);
    if (port == 0 || port > 65535) return;
    peer.sin_port = htons((u_short)port);
    if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr) != 1) return;
    m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_socket == INVALID_SOCKET) return;
    if (connect(m_socket, (const sockaddr*)&peer, sizeof peer) != 0) {
        closesocket(m_socket);
        // Makes ok() false and keeps the destructor from closing the socket twice.
        m_socket = INVALID_SOCKET;
    }
}

CardLink::~CardLink() {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    if (m_started) WSACleanup();
}

bool CardLink::Send(Control code) {
    const uint8_t byte = (uint8_t)code;
    return SendFrame(&byte, 1);
}

Bytes CardLink::Atr() {
    Bytes atr;
    // ReceiveFrame sizes the vector before filling it, so a broken read would otherwise leave a
    // non-empty ATR.
    if (!Send(Control::GetAtr) || !ReceiveFrame(&atr)) atr.clear();
    return atr;
}

bool CardLink::Exchange(const uint8_t* command, size_t size, Bytes* response) {
    // A 1-byte frame would be taken for a control code; no APDU is that short.
    if (size < 4) return false;
    return SendFrame(command, size) && ReceiveFrame(response);
}

bool CardLink::SendFrame(const uint8_t* data, size_t size) {
    if (size > 0xFFFF) return false;
    const char header[2] = {(char)(size >> 8), (char)(size & 0xFF)};
    return SendAll(header, 2) && SendAll((const char*)data, size);
}

bool CardLink::ReceiveFrame(Bytes* data) {
    unsigned char header[2];
    if (!ReceiveAll((char*)header, 2)) return false;
    // Header 01 05 gives 1 * 256 + 5 = 261 bytes.
    data->resize((size_t)header[0] << 8 | header[1]);
    return data->empty() || ReceiveAll((char*)data->data(), data->size());
}

bool CardLink::SendAll(const char* data, size_t size) {
    // TCP is a byte stream: one call may move only part of the buffer, so the loop continues from
    // where it stopped.
    while (ok() && size > 0) {
        const int sent = send(m_socket, data, (int)size, 0);
        if (sent <= 0) return false;
        data += sent;
        size -= (size_t)sent;
    }
    return ok();
}

bool CardLink::ReceiveAll(char* data, size_t size) {
    while (ok() && size > 0) {
        const int got = recv(m_socket, data, (int)size, 0);
        if (got <= 0) return false;
        data += got;
        size -= (size_t)got;
    }
    return ok();
}

}  // namespace winscard_tcp
