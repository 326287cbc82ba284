// The vpcd framing over blocking sockets, polled so that a stop request is seen within a
// fifth of a second.
#include "serve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace simcard {
namespace {

constexpr int kPollMs = 200;

enum Control : uint8_t { kPowerOff = 0, kPowerOn = 1, kReset = 2, kGetAtr = 4 };

// Sole owner of one descriptor, with -1 for none, so a failed socket() or accept4() result can be
// stored as it is and tested with valid().
class Socket {
  public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Socket& operator=(Socket&& o) noexcept {
        // The descriptor held before moves into the source object and is closed when that one is
        // destroyed.
        std::swap(fd_, o.fd_);
        return *this;
    }
    Socket(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Waits until the socket is readable; false when stop was requested or the wait failed.
bool wait_readable(int fd, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, kPollMs);
        // A hang-up or socket error also makes poll return a positive count, so true means only
        // that the next call will not block; recv or accept4 then reports the failure.
        if (rc > 0) return true;
        // A timeout (0) or an interrupted wait goes round again, which is where stop gets looked
        // at.
        if (rc < 0 && errno != EINTR) return false;
    }
    return false;
}

// vpcd writes a frame's length and its data as two segments; with a delayed ACK for the first,
// Nagle's algorithm on its side holds the second back for about 40 ms. Quick ACK is a mode
// the kernel leaves on its own, so it is asked for again after every read.
void quick_ack(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// Collects exactly size bytes however TCP splits them. On false, out may already hold part of the
// data, so the caller has to give up the connection. A size of 0 succeeds at once without touching
// out.
bool read_exact(int fd, uint8_t* out, size_t size, const std::atomic<bool>& stop) {
    while (size > 0) {
        if (!wait_readable(fd, stop)) return false;
        const ssize_t n = ::recv(fd, out, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        quick_ack(fd);
        out += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool write_frame(int fd, const std::vector<uint8_t>& payload) {
    // The length goes high byte first, so 300 bytes give 01 2C, and payload has to fit the 65535
    // that two bytes can express. Header and data share one buffer so that they are not sent as
    // two small writes.
    std::vector<uint8_t> frame = {static_cast<uint8_t>(payload.size() >> 8),
                                  static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would end the process.
        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::optional<sockaddr_in> address_of(const Endpoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port);
    // A dotted address needs no lookup. Other names go to the resolver, limited to IPv4 so that
    // the cast of the first result to sockaddr_in holds.
    if (::inet_pton(AF_INET, e.host.c_str(), &a.sin_addr) == 1) return a;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(e.host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    a.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return a;
}

void no_delay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void pause(const std::atomic<bool>& stop) {
    // Half a second in slices of 100 ms, so a stop request cuts the pause short.
    for (int i = 0; i < 5 && !stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

void serve_connection(int fd, platform::CardEndpoint& card, const std::atomic<bool>& stop) {
    std::vector<uint8_t> message;
    for (;;) {
        uint8_t head[2];
        if (!read_exact(fd, head, 2, stop)) return;
        // Head bytes 01 02 announce 258 bytes. A length of 0 passes the read below and gets no
        // answer.
        message.resize(static_cast<size_t>(head[0] << 8 | head[1]));
        if (!read_exact(fd, message.data(), message.size(), stop)) return;
        if (message.size() == 1) {
            switch (message[0]) {
                case kPowerOff:
                case kPowerOn:
                case kReset:
                    // All three codes come down to a reset and send nothing back; only the ATR
                    // request is answered.
                    card.reset();
                    break;
                case kGetAtr:
                    if (!write_frame(fd, card.atr())) return;
                    break;
                default:
                    break;
            }
        } else if (!message.empty() && !write_frame(fd, card.transmit(message))) {
            return;
        }
    }
}

std::optional<Endpoint> parse_endpoint(const std::string& text, uint16_t default_port) {
    Endpoint e;
    e.port = default_port;
    // The last colon separates the port. Without a colon the default port stays, and ":5000" keeps
    // the default host.
    const auto colon = text.rfind(':');
    const std::string host = colon == std::string::npos ? text : text.substr(0, colon);
    if (!host.empty()) e.host = host;
    if (colon != std::string::npos) {
        const std::string port = text.substr(colon + 1);
        // At most five digits reach stoul, so it cannot throw; 99999 is the largest value it can
        // return, and the range check then refuses anything above 65535. "HOST:" with no port is
        // refused too.
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const unsigned long v = std::stoul(port);
        if (v > 65535) return std::nullopt;
        e.port = static_cast<uint16_t>(v);
    }
    return e;
}

bool serve_vpcd(platform::CardEndpoint& card, const Endpoint& vpcd, const std::atomic<bool>& stop,
                std::ostream& log) {
    auto address = address_of(vpcd);
    if (!address) {
        log << "vcard: cannot resolve " << vpcd.host << '\n';
        return false;
    }
    // Limits the waiting message to one per outage, although connecting is tried about twice a
    // second; a successful connection arms it again.
    bool said_waiting = false;
    while (!stop) {
        Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (s.valid() &&
            ::connect(s.get(), reinterpret_cast<sockaddr*>(&*address), sizeof *address) == 0) {
            no_delay(s.get());
            log << "vcard: connected to vpcd at " << vpcd.host << ':' << vpcd.port << std::endl;
            said_waiting = false;
            serve_connection(s.get(), card, stop);
            // Whatever way the connection ended, the next one must not inherit its state: in a
            // VirtualCard, reset clears the security state, verified PINs included.
            card.reset();
            if (!stop) log << "vcard: vpcd connection closed, reconnecting" << std::endl;
        } else if (!said_waiting) {
            log << "vcard: waiting for vpcd at " << vpcd.host << ':' << vpcd.port << std::endl;
            said_waiting = true;
        }
        pause(stop);
    }
    return true;
}

bool serve_listen(platform::CardEndpoint& card, const Endpoint& where,
                  const std::atomic<bool>& stop, std::ostream& log,
                  void (*on_listening)(uint16_t port)) {
    auto address = address_of(where);
    Socket server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(server.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The order matters: address is tested before it is dereferenced for bind, and listen runs
    // only on a bound socket.
    if (!address || !server.valid() ||
        ::bind(server.get(), reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(server.get(), 1) != 0) {
        log << "vcard: cannot listen on " << where.host << ':' << where.port << '\n';
        return false;
    }
    // With port 0 the system chooses the port at bind, so the real one is read back for the log
    // and the callback.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(server.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    log << "vcard: listening on " << where.host << ':' << ntohs(bound.sin_port) << std::endl;
    if (on_listening) on_listening(ntohs(bound.sin_port));
    while (!stop) {
        // False means stop or a failed poll; the loop condition tells them apart.
        if (!wait_readable(server.get(), stop)) continue;
        Socket client(::accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.valid()) continue;
        no_delay(client.get());
        serve_connection(client.get(), card, stop);
        card.reset();
    }
    return true;
}

}  // namespace simcard
