// vcard serve: the card of an image over the vpcd framing, to pcscd (--vpcd) or to whoever
// connects (--listen), until SIGTERM or SIGINT.
#include <csignal>
#include <iostream>

#include "serve.h"
#include "trace.h"
#include "simcard/virtual_card.h"
#include "vcard.h"

namespace vcard {
namespace {

// The one thing the signal handler and the serving call share. It is atomic because the handler
// can run between any two instructions of the serving code.
std::atomic<bool> g_stop{false};

// Does nothing but store the flag, since few operations are allowed inside a signal handler; the
// message about stopping is printed later by serve_command.
void on_signal(int) {
    g_stop = true;
}

// The zeroed struct leaves SA_RESTART unset, so a blocking system call such as accept can return
// with EINTR on a signal instead of resuming unnoticed.
void install_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

int serve_command(const Args& args) {
    ArgReader reader(args);
    std::string image, trace_file;
    std::optional<simcard::Endpoint> vpcd, listen;
    while (!reader.done()) {
        const std::string name = reader.option();
        if (name == "--image") {
            image = reader.value(name);
        } else if (name == "--trace") {
            trace_file = reader.value(name);
        } else if (name == "--vpcd") {
            vpcd = simcard::parse_endpoint(reader.optional_value(), simcard::kVpcdPort);
            if (!vpcd) throw UsageError{"--vpcd takes HOST:PORT"};
        } else if (name == "--listen") {
            listen = simcard::parse_endpoint(reader.value(name), 0);
            if (!listen) throw UsageError{"--listen takes HOST:PORT"};
        } else {
            throw UsageError{"unknown option " + name};
        }
    }
    if (image.empty()) throw UsageError{"--image IMAGE is required"};
    // Equal has_value() results mean both options or neither were given, so this one test refuses
    // both cases.
    if (vpcd.has_value() == listen.has_value()) throw UsageError{"give one of --vpcd and --listen"};
    auto card = simcard::VirtualCard::open(image);
    if (!trace_file.empty()) card->set_trace(std::make_shared<simcard::Trace>(trace_file));
    // Installed after the image is open: until here a signal keeps its default action and ends the
    // process at once, as nothing would look at g_stop yet.
    install_handlers();
    const bool served = vpcd ? simcard::serve_vpcd(*card, *vpcd, g_stop, std::cerr)
                             : simcard::serve_listen(*card, *listen, g_stop, std::cerr);
    if (!served) return 1;
    std::cerr << "vcard: stopped\n";
    return 0;
}

}  // namespace vcard
