// Prints, for the demo card and a card with eight user certificates: the time from the start
// to the certificate list (in process: context, reader list, connect, bind and listing; and
// the vaultix program started on the card image until it has printed the list), and the APDUs
// of the connect beside the bind minimum cardlib_bench prints (each PKCS#15 file selected
// once and read once). Goal: under 300 ms, APDUs at the minimum. With --pcsc the program is
// also timed through pcscd, the card served by `vcard serve --vpcd` in "Virtual PCD 00 00"
// (run it under the pcsc lock: flock /tmp/vaultix-pcsc.lock cardtool_bench --pcsc). Then the
// APDUs and bytes of the writes, beside the fewest the card allows (write_figures.h).
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cardtool/card_session.h"
#include "platform/virtual_reader.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "testing/cards.h"
#include "testing/counting_card.h"
#include "testing/temp_dir.h"
#include "testing/vpcd_card.h"
#include "write_figures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 10;
const char kReader[] = "Vaultix Bench Reader";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Context, readers, connect and listing, as VaultixTool does from its start; the median of
// kRuns. Fills the APDU counts of one connect and the bind minimum.
double timeInProcess(const simcard::CardModel& model, vxtest::ApduCounts* counts, int* minimum,
                     size_t* listed) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        auto card =
            std::make_shared<vxtest::CountingCard<>>(std::make_shared<simcard::VirtualCard>(model));
        platform::attach_virtual_reader(kReader, card);
        const auto start = Clock::now();
        cardtool::CardSession session;
        const cardtool::ReaderList readers = session.establishContext();
        const cardtool::CardListing listing = session.connectToCard(readers.current);
        times.push_back(msSince(start));
        *counts = card->counts();
        *listed = listing.items.size();
        if (session.p15card()) *minimum = 3 + session.p15card()->df_count;
        session.release();
        platform::detach_all_virtual_readers();
    }
    return median(times);
}

// The vaultix program with the reader options, from its start until it has printed the list.
double timeProgram(const std::string& program, const std::string& readerOptions) {
    std::vector<double> times;
    const std::string cmd = "'" + program + "' " + readerOptions + " list >/dev/null 2>&1";
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        const int raw = std::system(cmd.c_str());
        times.push_back(msSince(start));
        if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) return -1;
    }
    return median(times);
}

void report(const char* name, const simcard::CardModel& model, const std::string& program,
            const fs::path& dir, bool pcsc) {
    vxtest::ApduCounts c;
    int minimum = 0;
    size_t listed = 0;
    const double inProcess = timeInProcess(model, &c, &minimum, &listed);
    const fs::path image = dir / (std::string(name) + ".json");
    simcard::VirtualCard(model).attach_image(image);
    const double wholeProgram = timeProgram(program, "--image '" + image.string() + "'");
    std::printf("%-14s %zu certificates listed\n", name, listed);
    std::printf("  start to list, in process (median of %d)   %7.1f ms   (goal < 300 ms)\n", kRuns,
                inProcess);
    std::printf("  start to list, vaultix --image ... list     %7.1f ms   (goal < 300 ms)\n",
                wholeProgram);
    if (pcsc) {
        unsetenv("VAULTIX_PCSCLITE");
        vxtest::VpcdCard vpcd;
        if (const std::string why = vpcd.unavailable(); !why.empty()) {
            std::printf("  start to list, vaultix through pcscd: %s\n", why.c_str());
        } else if (!vpcd.start(VCARD_PROGRAM, image.string())) {
            std::printf("  start to list, vaultix through pcscd: the card did not appear in %s\n",
                        vxtest::VpcdCard::kReader);
        } else {
            std::printf(
                "  start to list, vaultix through pcscd          %7.1f ms   (goal < 300 ms)\n",
                timeProgram(program, std::string("--reader '") + vxtest::VpcdCard::kReader + "'"));
        }
        vpcd.stop();
        setenv("VAULTIX_PCSCLITE", "none", 1);
    }
    std::printf("  connect APDUs: SELECT %zu (min %d)  READ BINARY %zu (min %d)  other %zu\n",
                c.selects, minimum, c.reads, minimum, c.others());
}

}  // namespace

int main(int argc, char** argv) {
    setenv("VAULTIX_PCSCLITE", "none", 1);  // only the bench's own reader
    bool pcsc = false, commands = false;
    for (int i = 1; i < argc; ++i) {
        pcsc = pcsc || std::string(argv[i]) == "--pcsc";
        commands = commands || std::string(argv[i]) == "--apdus";
    }
    const std::string program = VAULTIX_PROGRAM;
    const vxtest::TempDir dir;
    std::printf("building the cards (key generation, not timed)...\n");
    const simcard::CardModel demo = simcard::build_card(simcard::demo_profile());
    const simcard::CardModel eight = vxtest::issuedCard(8);
    report("demo card", demo, program, dir.path(), pcsc);
    report("eight certs", eight, program, dir.path(), pcsc);
    return bench::printWriteFigures(commands) ? 0 : 1;
}
