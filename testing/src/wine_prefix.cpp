/*
 * Sets up a Wine prefix in a temporary directory through a script and keeps the variables it
 * prints, which every later command needs to reach that prefix. The registry helpers go through
 * run, which puts "wine" before the arguments, and judge success by the exit code. The destructor
 * shuts down the prefix's wineserver.
 */
#include "testing/wine_prefix.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace vxtest {

// The shell checks' set-up (testing/shell/wine_prefix.sh), run as a program: it prints the
// prefix's environment, one NAME=VALUE a line, then starts the prefix.
WinePrefix::WinePrefix() {
    RunResult started;
    try {
        started = run_program({VXTEST_WINE_PREFIX_SCRIPT, dir_.path().string()});
    } catch (const std::exception&) {
        // environment_ is still empty here, so the destructor has no server to stop.
        return;  // the set-up cannot be run at all
    }
    std::istringstream lines(started.output);
    for (std::string line; std::getline(lines, line);) {
        const std::string::size_type equals = line.find('=');
        // Splits at the first "=", so A=b=c gives the name A and the value b=c; lines without one
        // are skipped.
        if (equals != std::string::npos)
            environment_.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    ready_ = started.exit_code == 0;
}

WinePrefix::~WinePrefix() {
    if (!environment_.empty()) run_program({"wineserver", "-k"}, environment_);
}

RunResult WinePrefix::run(const std::vector<std::string>& argv) const {
    std::vector<std::string> command = {"wine"};
    command.insert(command.end(), argv.begin(), argv.end());
    return run_program(command, environment_);
}

std::optional<std::string> WinePrefix::reg_query(const std::string& key,
                                                 const std::string& value) const {
    RunResult result = run({"reg", "query", key, "/v", value});
    if (result.exit_code != 0) return std::nullopt;
    // The value's line: "    <name>    REG_SZ    <data>".
    std::istringstream lines(without_cr(result.output));
    for (std::string line; std::getline(lines, line);) {
        const std::string marker = value + "    REG_SZ";
        std::string::size_type at = line.find(marker);
        if (at == std::string::npos) continue;
        std::string data = line.substr(at + marker.size());
        // "    C:\x" becomes "C:\x". When nothing but spaces follows the type, the search gives
        // npos and erase empties the string, so an empty value returns "" and not nullopt.
        data.erase(0, data.find_first_not_of(' '));
        return data;
    }
    return std::nullopt;
}

bool WinePrefix::reg_add(const std::string& key, const std::string& value,
                         const std::string& data) const {
    // /f overwrites an existing value without asking for confirmation.
    return run({"reg", "add", key, "/v", value, "/t", "REG_SZ", "/d", data, "/f"}).exit_code == 0;
}

std::string WinePrefix::drive_c(const std::string& relative) const {
    return (dir_.path() / "prefix" / "drive_c" / relative).string();
}

std::string windows_program(const char* build_dir, const char* relative) {
    std::filesystem::path program = std::filesystem::path(build_dir) / relative;
    // An empty string tells the caller that the program has not been built.
    return std::filesystem::exists(program) ? program.string() : std::string();
}

}  // namespace vxtest
