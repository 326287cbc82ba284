// The trace masks the data of the commands that carry secrets and nothing else.
#include <sstream>

#include "card_fixture.h"
#include "trace.h"

namespace simcard::test {
namespace {

// Checks the trace at two levels: masked_command alone on a table of commands, then a card that
// writes its exchanges into a string stream. Each masked byte becomes two asterisks, while the
// header, the length and a trailing expected-length byte stay readable; commands with no data, or
// too short for a header, come out unchanged.
TEST(Trace, MasksSecretDataOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"002000810431323334", "0020008104********"},
        {"00200081", "00200081"},
        {"0024008108313233343535353500", "0024008108****************00"},
        {"002C00810D3132333435363738 3535353535", "002C00810D**************************"},
        {"80DA0000000003AABBCC", "80DA0000000003******"},
        {"00A4080C025015", "00A4080C025015"},
        {"002A9E9A04AABBCCDD04", "002A9E9A04AABBCCDD04"},
        {"0020", "0020"},
    };
    for (const auto& [command, masked] : cases)
        EXPECT_EQ(masked_command(from_hex(command).value()), masked) << command;
}

TEST(Trace, OneLinePerExchangeWithTiming) {
    std::ostringstream out;
    VirtualCard card(vxtest::demoCard());
    card.set_trace(std::make_shared<Trace>(out));
    tx(card, "00A4080C025015");
    tx(card, "002000810431323334");
    card.reset();
    const std::string text = out.str();
    // The elapsed time differs from run to run, so only the text around it is compared.
    EXPECT_NE(text.find("#1 t="), std::string::npos) << text;
    EXPECT_NE(text.find("us > 00A4080C025015 < 9000 SELECT\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#2 "), std::string::npos) << text;
    EXPECT_NE(text.find("> 0020008104******** < 9000 VERIFY\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# reset\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace simcard::test
