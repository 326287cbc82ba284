/*
 * Runs objdump -p and picks the format, imports and exports out of its text, line by line. Imports
 * are recognised wherever they appear, while export names count only between the name table's
 * heading and the first line without brackets. DLL names are lowered both here and in
 * is_system_dll(), so case never decides a match.
 */
#include "testing/pe_headers.h"

#include <algorithm>
#include <sstream>

#include "testing/run_program.h"

namespace vxtest {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The carriage return is dropped from the end only; text of spaces and tabs alone gives an empty
// string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}  // namespace

PeHeaders read_pe_headers(const std::string& objdump, const std::string& program) {
    PeHeaders headers;
    const RunResult run = run_program({objdump, "-p", program});
    // Output is parsed even after a failure, so callers check this flag to tell failure from an
    // empty result.
    headers.read = run.exit_code == 0;
    std::istringstream lines(run.output);
    bool in_names = false;
    for (std::string line; std::getline(lines, line);) {
        if (auto at = line.find("file format ");
            at != std::string::npos && headers.format.empty()) {
            // The 12 skips "file format " itself, as the 10 below skips "DLL Name: ".
            headers.format = trimmed(line.substr(at + 12));
        } else if (auto dll = line.find("DLL Name: "); dll != std::string::npos) {
            headers.dlls.push_back(lower(trimmed(line.substr(dll + 10))));
        } else if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            // The heading has brackets of its own; taking it in this branch keeps it out of the
            // exports.
            in_names = true;
        } else if (in_names) {
            // Lines of the name table look like "\t[   0] CardAcquireContext".
            const auto close = line.find(']');
            if (line.find('[') == std::string::npos || close == std::string::npos) {
                in_names = false;
                continue;
            }
            headers.exports.insert(trimmed(line.substr(close + 1)));
        }
    }
    return headers;
}

bool is_system_dll(const std::string& dll) {
    static const char* const kSystem[] = {"kernel32.dll", "advapi32.dll", "msvcrt.dll",
                                          "user32.dll",   "winscard.dll", "crypt32.dll",
                                          "ucrtbase.dll"};
    const std::string name = lower(dll);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (name.rfind("api-ms-win-", 0) == 0) return true;
    return std::find(std::begin(kSystem), std::end(kSystem), name) != std::end(kSystem);
}

}  // namespace vxtest
