// Prints, for the demo card and a card with eight user certificates, the time from
// VaultixTool's start to its certificate list shown, and the APDUs of the connect. Each run is
// a fresh process (this program in its --run mode, which starts like VaultixTool --image: the
// application, the window, the readers from the 1 ms timer, then Connect), timed from the
// spawn until it reports the list painted. Goal: under 300 ms. Offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
// usage: vaultixtool_bench
#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "widget_part.h"
#include "main_window.h"
#include "platform/virtual_reader.h"
#include "simcard/card_image.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "testing/cards.h"
#include "testing/counting_card.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 10;

// The child: VaultixTool's start on the image, then Connect; one line on standard output
// once the list has been painted: "<certificates> <SELECT> <READ BINARY> <other>".
int runOnce(int argc, char** argv, const char* image) {
    QApplication app(argc, argv);
    auto card = std::make_shared<vxtest::CountingCard<>>(simcard::VirtualCard::open(image));
    platform::attach_virtual_reader("Vaultix Virtual Reader 0", card);
    MainWindow window;
    window.show();
    if (!QTest::qWaitFor([&] { return part<QPushButton>(window, "connButton")->isEnabled(); },
                         5000))
        return 1;
    card->resetCounts();
    part<QPushButton>(window, "connButton")->click();
    window.repaint();  // painted now, not at the next turn of the event loop
    const vxtest::ApduCounts& c = card->counts();
    std::printf("%d %zu %zu %zu\n", part<QTreeWidget>(window, "certListView")->topLevelItemCount(),
                c.selects, c.reads, c.others());
    std::fflush(stdout);
    return 0;
}

struct Run {
    double ms = -1;
    int certs = 0, selects = 0, reads = 0, others = 0;
};

// Spawns this program in --run mode and times it until its line arrives.
Run timeRun(const char* self, const std::string& image) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string arg0 = self, arg1 = "--run", arg2 = image;
    char* args[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Run r;
    char line[128] = {};
    size_t used = 0;
    while (spawned == 0 && used + 1 < sizeof line) {
        const ssize_t n = read(out[0], line + used, sizeof line - 1 - used);
        if (n <= 0) break;
        used += static_cast<size_t>(n);
        if (std::memchr(line, '\n', used)) {
            r.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    close(out[0]);
    if (spawned == 0) waitpid(pid, nullptr, 0);
    if (r.ms >= 0 &&
        std::sscanf(line, "%d %d %d %d", &r.certs, &r.selects, &r.reads, &r.others) != 4)
        r.ms = -1;
    return r;
}

void report(const char* self, const char* name, const simcard::CardModel& model,
            const fs::path& dir) {
    const fs::path image = dir / (std::string(name) + ".json");
    simcard::save_image(model, image);
    std::vector<double> times;
    Run last;
    for (int i = 0; i < kRuns; ++i) {
        last = timeRun(self, image.string());
        if (last.ms < 0) {
            std::printf("%-12s the run failed\n", name);
            return;
        }
        times.push_back(last.ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-12s %d certificates listed\n", name, last.certs);
    std::printf(
        "  VaultixTool start to list shown (median of %d, min %.1f, max %.1f)  %7.1f ms"
        "   (goal < 300 ms)\n",
        kRuns, times.front(), times.back(), times[times.size() / 2]);
    std::printf("  connect APDUs: SELECT %d  READ BINARY %d  other %d\n", last.selects, last.reads,
                last.others);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--run") == 0) return runOnce(argc, argv, argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: vaultixtool_bench\n");
        return 2;
    }
    // Only the bench's own reader, on a screen of its own, with registry and settings aside.
    const vxtest::TempDir dir;
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    setenv("VAULTIX_PCSCLITE", "none", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    setenv("VAULTIX_REGISTRY", (dir / "registry.reg").c_str(), 1);
    std::printf("building the cards (key generation, not timed)...\n");
    report(argv[0], "demo card", simcard::build_card(simcard::demo_profile()), dir.path());
    report(argv[0], "eight certs", vxtest::issuedCard(8), dir.path());
    return 0;
}
