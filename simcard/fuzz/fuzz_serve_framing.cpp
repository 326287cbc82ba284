// Arbitrary bytes as what a vpcd client sends to `vcard serve`: length-prefixed frames of
// control codes and APDUs, cut anywhere. Whatever arrives, the card's side of the stream must
// be whole frames, each an answer of at least two bytes (an ATR or a response ending in its
// status word), and the connection must end when the client's side does.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "serve.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "fixed_card.h"

namespace {

// Sends the input and collects every byte the server answers, until the server closes.
std::vector<uint8_t> exchange(int fd, const uint8_t* data, size_t size) {
    std::vector<uint8_t> received;
    size_t sent = 0;
    bool open = true;
    if (size == 0) ::shutdown(fd, SHUT_WR);
    while (open) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < size ? POLLOUT : 0)), 0};
        // libFuzzer's timer signal interrupts calls: EINTR is tried again.
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            __builtin_trap();
        }
        if (p.revents & (POLLIN | POLLHUP)) {
            uint8_t buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) __builtin_trap();
            received.insert(received.end(), buffer, buffer + n);
            open = n > 0;
        }
        if (sent < size && (p.revents & POLLOUT)) {
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) __builtin_trap();
            sent += static_cast<size_t>(n);
            if (sent == size) ::shutdown(fd, SHUT_WR);
        }
    }
    return received;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    simcard::VirtualCard card(vxfuzz::fixedCard());
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) __builtin_trap();
    std::atomic<bool> stop{false};
    std::thread server([&] {
        simcard::serve_connection(fds[1], card, stop);
        ::close(fds[1]);
    });
    const std::vector<uint8_t> received = exchange(fds[0], data, size);
    server.join();
    ::close(fds[0]);
    size_t at = 0;
    while (at < received.size()) {
        if (received.size() - at < 2) __builtin_trap();
        const size_t length = static_cast<size_t>(received[at] << 8 | received[at + 1]);
        at += 2;
        if (length < 2 || received.size() - at < length) __builtin_trap();
        at += length;
    }
    return 0;
}
