// The card-as-files description and the register_card_files program: a round trip of the facts,
// registration in one process and the dump of another one seeing it, a bad description.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "card_files.h"
#include "registration/register_certs.h"
#include "registration_support.h"
#include "testing/cards.h"
#include "testing/temp_environment.h"

namespace {

using namespace registration_test;
using vaultix::registration::CardFacts;
using vaultix::registration::CertFacts;

// A signing key with its certificate and one root, read through the card library.
CardFacts sampleCard() {
    return bindAndRead(simcard::build_card(
        vxtest::testProfile({.keys = {simcard::KeyUse::Sign}, .labelled = false})));
}

// Returns the command's standard output; error output is not captured. The status is the one
// pclose gives, 0 only for a normal exit with code 0. If popen fails the status is left untouched,
// so callers preset a value that makes their own check fail.
std::string run(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

// Writes the facts as files and reads them back. The label and the extra PIN are changed first to
// cover text and flags the sample card does not supply.
TEST(CardFiles, RoundTripKeepsEveryFact) {
    vxtest::TempEnvironment registry;
    CardFacts card = sampleCard();
    card.label = "Dept\\Card  ";  // backslash and trailing spaces kept as they are
    card.pins.push_back({"PUK", 0x40});
    ASSERT_TRUE(vaultix::registration::writeCardFiles(card, registry.root().string()));
    CardFacts read;
    std::string error;
    ASSERT_TRUE(
        vaultix::registration::readCardFiles((registry.root() / "card.txt").string(), read, error))
        << error;
    EXPECT_EQ(read.label, card.label);
    EXPECT_EQ(read.serial, card.serial);
    // Sizes are asserted, not just expected, because the loop below indexes both lists.
    ASSERT_EQ(read.pins.size(), card.pins.size());
    for (size_t i = 0; i < card.pins.size(); ++i) {
        EXPECT_EQ(read.pins[i].label, card.pins[i].label);
        EXPECT_EQ(read.pins[i].flags, card.pins[i].flags);
    }
    ASSERT_EQ(read.certificates.size(), card.certificates.size());
    for (size_t i = 0; i < card.certificates.size(); ++i) {
        EXPECT_EQ(read.certificates[i].der, card.certificates[i].der);
        EXPECT_EQ(read.certificates[i].id, card.certificates[i].id);
        EXPECT_EQ(read.certificates[i].authority, card.certificates[i].authority);
    }
}

// Two separate runs of the program, so the dump can show only what the first run stored outside
// its own memory.
TEST(CardFiles, ProgramRegistersAndAnotherProcessSeesIt) {
    vxtest::TempEnvironment registry;
    const CardFacts card = sampleCard();
    ASSERT_TRUE(vaultix::registration::writeCardFiles(card, registry.root().string()));
    // Preset to a failure, so a command that could not be started does not pass as 0.
    int status = -1;
    const std::string description = (registry.root() / "card.txt").string();
    EXPECT_EQ(run(std::string(REGISTER_CARD_FILES) + " register " + description, &status),
              "Certificate registration done, 0 error(s)\n");
    EXPECT_EQ(status, 0);
    const std::string dump = run(std::string(REGISTER_CARD_FILES) + " dump", &status);
    EXPECT_EQ(status, 0);
    // One certificate in "MY" (with its property), one in "ROOT", nothing in "CA", one key.
    EXPECT_NE(dump.find("store MY\n certificate "), std::string::npos) << dump;
    // The property line belongs to a certificate entry; the search only asks that one appears
    // somewhere in the dump.
    EXPECT_NE(dump.find("  element 2 "), std::string::npos) << dump;
    // The ROOT heading directly after the CA heading is what proves CA empty.
    EXPECT_NE(dump.find("store CA\nstore ROOT\n certificate "), std::string::npos) << dump;
    // The container name starts with the token name and a dash; the rest depends on the serial,
    // key iD and hint and is not checked.
    EXPECT_NE(dump.find("\\pkcs11\\" + std::string("Vaultix card (User PIN)-")), std::string::npos)
        << dump;
    // Type 4 is REG_DWORD, and 80000000 are its four bytes lowest first: 0x80, a modulus of 128
    // bytes.
    EXPECT_NE(dump.find("\\SIG\n  KeyLen type 4 80000000\n"), std::string::npos) << dump;
}

// The first line is valid and the second names a certificate file that was never created, so the
// error must carry line number 2, counted from 1, and quote the line.
TEST(CardFiles, BadDescriptionLineIsNamed) {
    vxtest::TempEnvironment registry;
    const auto path = registry.root() / "card.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(path) << "label=Card\ncert=user 4 missing.der\n";
    CardFacts card;
    std::string error;
    EXPECT_FALSE(vaultix::registration::readCardFiles(path.string(), card, error));
    EXPECT_EQ(error, path.string() + ":2: cannot read \"cert=user 4 missing.der\"");
    // Preset to success, the opposite of the test above, because here a nonzero status is
    // expected.
    int status = 0;
    run(std::string(REGISTER_CARD_FILES) + " register " + path.string() + " 2>/dev/null", &status);
    EXPECT_NE(status, 0);
}

}  // namespace
