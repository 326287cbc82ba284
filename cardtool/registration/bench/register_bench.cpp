// Prints what registering a card with 3, 20 and 40 user certificates costs, first into an empty
// registry and then again (everything already there), each into a registry file of its own.
// Registration is linear in the number of certificates when the per-certificate figure stays
// flat; the goal is under 0.3 s for 40. Every registry change is written to disk and synced, so
// on a slow disk the syncs dominate: the optional argument names the folder for the registry
// files (default /tmp; /dev/shm shows the cost without the disk). A program that prints figures;
// not a test.
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "registration/register_certs.h"
#include "simcard/certificates.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vaultix::registration::CardFacts;
using vaultix::registration::CertFacts;

namespace {

// One CA and count user certificates, all for one key: each has its own ID and so its own
// container, as on a card holding count keys.
CardFacts cardWith(int count, const simcard::RsaKey& key) {
    CardFacts card;
    card.label = "Bench Card";
    card.serial = "0102030405060708";
    card.pins = {{"User PIN", 0}};
    const simcard::Certificate ca =
        simcard::make_ca_certificate(key, "Bench Root", nullptr, nullptr);
    card.certificates.push_back({ca.der(), true, {0x01}, "Bench Root"});
    for (int i = 0; i < count; ++i) {
        const std::string name = "Bench User " + std::to_string(i);
        const simcard::Certificate user = simcard::make_user_certificate(
            key, name, i % 2 ? simcard::KeyUse::Sign : simcard::KeyUse::Both, ca, key);
        card.certificates.push_back({user.der(),
                                     false,
                                     {0x45, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)},
                                     name});
    }
    return card;
}

struct Cost {
    double seconds = 0;     // wall clock
    double cpuSeconds = 0;  // this process's processor time: what a busy machine does not inflate
};

double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

Cost costToRegister(const CardFacts& card, int& errors) {
    const auto start = Clock::now();
    const double cpuStart = cpuNow();
    errors = vaultix::registration::registerCerts(card).errors;
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpuNow() - cpuStart};
}

}  // namespace

int main(int argc, char** argv) {
    std::string pattern =
        std::string(argc > 1 ? argv[1] : "/tmp") + "/vaultix-register-bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror(pattern.c_str());
        return 1;
    }
    const fs::path root = pattern;
    const simcard::RsaKey key = simcard::RsaKey::generate(2048);
    std::printf("%12s %22s %12s %22s %9s\n", "certificates", "first run (cpu)", "cpu/cert",
                "second run (cpu)", "registry");
    int status = 0;
    for (const int count : {3, 20, 40}) {
        const CardFacts card = cardWith(count, key);
        const fs::path registry = root / ("registry-" + std::to_string(count) + ".reg");
        setenv("VAULTIX_REGISTRY", registry.c_str(), 1);
        int errors = 0;
        int againErrors = 0;
        const Cost first = costToRegister(card, errors);
        const Cost second = costToRegister(card, againErrors);
        std::printf("%12d %9.3f s (%7.3f s) %9.2f ms %9.3f s (%7.3f s) %6ju KB\n", count,
                    first.seconds, first.cpuSeconds, first.cpuSeconds * 1000 / (count + 1),
                    second.seconds, second.cpuSeconds,
                    static_cast<uintmax_t>(fs::file_size(registry) / 1024));
        if (errors != 0 || againErrors != 0) {
            std::printf("  %d and %d error(s)\n", errors, againErrors);
            status = 1;
        }
    }
    fs::remove_all(root);
    return status;
}
