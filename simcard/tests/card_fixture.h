// Shared by the card tests: APDU exchange by hex text, and temporary folders. The card they
// start from is testing/'s vxtest::demoCard() (its profile vxtest::testProfile()): a 1024-bit
// signing key (id 45, reference 1), a 1024-bit decryption key (id 46, reference 2), a 1024-bit
// CA, PIN "1234" (3 tries) and PUK "12345678" (10 tries) in DF 5015, serial 01 02 03 04 05 06.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "testing/cards.h"
#include "testing/temp_dir.h"

namespace simcard::test {

// One exchange: the command in hex (spaces allowed), the response in hex.
std::string tx(platform::CardEndpoint& card, const std::string& command_hex);
// The status word of a response in hex.
std::string sw_of(const std::string& response_hex);

struct Step {
    const char* what;
    const char* command;   // hex
    const char* expected;  // the full response in hex, or "*" followed by the status word
};
// Runs the steps in order on the card, each checked against its expectation.
void run_steps(platform::CardEndpoint& card, std::initializer_list<Step> steps);

// A fresh folder under the system's temporary folder, removed at the end of the test.
using vxtest::TempDir;

// Runs a shell command; its exit status, and its output in *out when given.
int run(const std::string& command, std::string* out = nullptr);

}  // namespace simcard::test
