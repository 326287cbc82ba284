// Parse and write-back time for generated configuration files of 100 KB, 1 MB and 10 MB.
// Prints the times, the throughput and how the time grows with the size (linear is 10x).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "scconf/scconf.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An opensc.conf-like text: sections of values, nested blocks, comments and blank lines.
std::string generate(size_t size) {
    std::string text;
    // Size is tested only before a block is added, so the text can run past the target by up to
    // one block of about 500 bytes. The extra 1024 absorb that without a reallocation.
    text.reserve(size + 1024);
    for (int block = 0; text.size() < size; ++block) {
        text += "# reader driver block " + std::to_string(block) + "\n";
        text += "reader_driver drv" + std::to_string(block) + " {\n";
        for (int i = 0; i < 8; ++i) {
            // Each key gets two values, one bare and one quoted with spaces and backslashes, so
            // both forms are part of the measured parse.
            text += "\tkey" + std::to_string(i) + " = value" + std::to_string(i) + ", " +
                    "\"C:\\Program Files\\Kit " + std::to_string(block) + "\";\n";
        }
        // block % 10 keeps the last ATR byte at two digits, so names repeat every ten blocks. The
        // block number is pasted after 0x as decimal digits, which are also valid hexadecimal:
        // block 12 gives byte 02 and flags 0x12.
        text += "\tcard_atr 3b:d2:18:00:81:31:fe:58:c9:0" + std::to_string(block % 10) +
                " {\n\t\tname = \"CardOS M4\";\n\t\tflags = 0x" + std::to_string(block) +
                ";\n\t}\n}\n\n";
    }
    return text;
}

// The two minima are kept separately and may come from different rounds.
struct Timing {
    double parse_seconds;
    double write_seconds;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs three rounds and keeps the fastest, since other load on the machine can only add time.
// Every round parses into a new configuration, so no tree grows from one round to the next.
Timing measure(const fs::path& file, const fs::path& out) {
    // Far above any real time, so the first round always replaces it.
    Timing best{1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        scconf_config* config = scconf_new(file.c_str());
        auto start = Clock::now();
        if (scconf_parse(config) != 1)
            std::fprintf(stderr, "parse failed: %s\n", config->error_text);
        double parse = seconds_since(start);
        start = Clock::now();
        // This times the whole call, including the temporary file and its move into place, not
        // just producing the text.
        if (scconf_write(config, out.c_str()) != 0) std::fprintf(stderr, "write failed\n");
        double write = seconds_since(start);
        // Released after both times are taken, so freeing the tree is not measured.
        scconf_release(config);
        best.parse_seconds = std::min(best.parse_seconds, parse);
        best.write_seconds = std::min(best.write_seconds, write);
    }
    return best;
}

}  // namespace

int main() {
    // The process id keeps runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("scconf_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Each size must be ten times the one before, because the ratio lines below print "10x" as
    // fixed text.
    const std::vector<size_t> sizes = {100 * 1000, 1000 * 1000, 10 * 1000 * 1000};
    std::vector<Timing> timings;
    std::printf("%10s %12s %12s %12s %14s\n", "size", "parse ms", "write ms", "total ms",
                "parse MB/s");
    for (size_t size : sizes) {
        const fs::path file = dir / ("in_" + std::to_string(size) + ".conf");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before measure reads it.
        std::ofstream(file, std::ios::binary) << generate(size);
        Timing t = measure(file, dir / "out.conf");
        timings.push_back(t);
        // Uses the real file size, slightly over the nominal one, in units of 10^6 bytes. The
        // throughput divides by the parse time alone: 10 MB in 0.05 s prints 200.0.
        double megabytes = static_cast<double>(fs::file_size(file)) / 1e6;
        std::printf("%10zu %12.2f %12.2f %12.2f %14.1f\n", static_cast<size_t>(fs::file_size(file)),
                    t.parse_seconds * 1e3, t.write_seconds * 1e3,
                    (t.parse_seconds + t.write_seconds) * 1e3, megabytes / t.parse_seconds);
    }
    // Starts at 1 because each size is compared with the one before it. Totals of 4 ms and then 44
    // ms print 11.00x, within the goal.
    for (size_t i = 1; i < timings.size(); ++i) {
        double before = timings[i - 1].parse_seconds + timings[i - 1].write_seconds;
        double now = timings[i].parse_seconds + timings[i].write_seconds;
        std::printf("time ratio %zu -> %zu bytes: %.2fx for 10x the size (goal: at most 12x)\n",
                    sizes[i - 1], sizes[i], now / before);
    }
    fs::remove_all(dir);
    // The goal is only printed: a higher ratio does not change the exit code.
    return 0;
}
