/*
 * Reads the log file back and strips what varies between runs, so that tests can compare whole
 * lines with fixed text.
 */
#include "log_lines.h"

#include <cstdio>
#include <regex>
#include <sstream>

namespace romini_test {

std::vector<std::string> LogLines(const TempEnvironment& env) {
    static const std::regex ids("P:[0-9A-F]{8} T:[0-9A-F]{8}");
    std::vector<std::string> lines;
    std::istringstream in(env.ReadLog());
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // text mode: CR LF
        // Only the first bar is cut at, so the bar between tag and message survives. Lines with no
        // bar, or only spaces after it, are dropped.
        const size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        const size_t tag = line.find_first_not_of(' ', bar + 1);
        if (tag == std::string::npos) continue;
        lines.push_back(std::regex_replace(line.substr(tag), ids, "P:* T:*"));
    }
    return lines;
}

Refusal LastRefusal(const TempEnvironment& env) {
    const std::vector<std::string> lines = LogLines(env);
    if (lines.size() < 2) return {};
    return {lines[lines.size() - 2], lines.back()};
}

std::string ExitLine(const std::string& tag, unsigned code) {
    // The longest result is 14 characters of prefix, 8 hex digits, the bracket and the terminator,
    // 24 in all.
    char text[32];
    std::snprintf(text, sizeof text, "|Exit API: [0x%X]", code);
    return tag + text;
}

}  // namespace romini_test
