// The minidriver's log read back as "tag|message" lines, for tests that check what was written.
#pragma once

#include <string>
#include <vector>

#include "test_env.h"

namespace romini_test {

// Every text line of the log as "tag|message": the timestamp and the tag's padding dropped,
// the process and thread identifiers of an entry line written as "P:* T:*". Hex dump rows and
// blank lines are left out.
std::vector<std::string> LogLines(const TempEnvironment& env);

// The last two lines of a refused entry point: its one error line and its exit line with the
// code, both under the entry point's tag. Empty strings when the log holds fewer lines.
struct Refusal {
    std::string error;
    std::string exit;
};
Refusal LastRefusal(const TempEnvironment& env);

// "tag|Exit API: [0x%X]" for a code.
std::string ExitLine(const std::string& tag, unsigned code);

}  // namespace romini_test
