/*
 * Lets tests talk to a card in hex text: run_steps sends each command through tx and compares
 * either the whole answer or, through sw_of, just its status word.
 */
#include "card_fixture.h"

#include "testing/run_program.h"

#include <cstdio>

namespace simcard::test {

std::string tx(platform::CardEndpoint& card, const std::string& command_hex) {
    auto command = from_hex(command_hex);
    EXPECT_TRUE(command) << command_hex;
    // Bad hex has already failed the expectation above; an empty command is sent in its place so
    // that the test can go on.
    return to_hex(card.transmit(command.value_or(Bytes{})));
}

std::string sw_of(const std::string& response_hex) {
    return response_hex.size() >= 4 ? response_hex.substr(response_hex.size() - 4) : "";
}

void run_steps(platform::CardEndpoint& card, std::initializer_list<Step> steps) {
    for (const auto& step : steps) {
        const std::string got = tx(card, step.command);
        const std::string expected = step.expected;
        // "*9000" accepts any data as long as the answer ends in 9000.
        if (expected[0] == '*')
            EXPECT_EQ(sw_of(got), expected.substr(1)) << step.what << ": " << got;
        else
            EXPECT_EQ(got, expected) << step.what;
    }
}

int run(const std::string& command, std::string* out) {
    int status = -1;
    std::string text = vxtest::run_command(command + " 2>&1", &status);
    if (out != nullptr) *out = std::move(text);
    return status;
}

}  // namespace simcard::test
