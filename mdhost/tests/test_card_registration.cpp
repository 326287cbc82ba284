// How mdhost --registered finds the minidriver: ATR matching under a mask, and the card type
// search in the registry stand-in, where only binary ATR and mask values count.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mdhost/card_registration.h"
#include "testing/temp_environment.h"

namespace {

using mdhost::Bytes;

const Bytes kAtr = {0x3B, 0xF2, 0x18, 0x00, 0x02, 0xC1};

TEST(AtrMatches, ComparesWhereTheMaskIsSet) {
    struct Case {
        const char* what;
        Bytes typeAtr, mask;
        bool matches;
    } cases[] = {
        {"equal, full mask", kAtr, Bytes(6, 0xFF), true},
        {"a byte differs, full mask", {0x3B, 0xF2, 0x18, 0x00, 0x02, 0xC2}, Bytes(6, 0xFF), false},
        {"a byte differs where masked out",
         {0x3B, 0xF2, 0x18, 0x00, 0x02, 0x00},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
         true},
        {"a bit differs inside a partial mask byte",
         {0x3B, 0xF2, 0x18, 0x00, 0x02, 0xC3},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0},
         true},
        {"a bit differs under the mask",
         {0x3B, 0xF2, 0x18, 0x00, 0x02, 0xD1},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0},
         false},
        {"type ATR one byte longer",
         {0x3B, 0xF2, 0x18, 0x00, 0x02, 0xC1, 0x00},
         Bytes(7, 0),
         false},
        {"mask shorter than the ATR", kAtr, Bytes(5, 0xFF), false},
        {"no mask", kAtr, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mdhost::AtrMatches(kAtr, c.typeAtr, c.mask), c.matches) << c.what;
}

// Each test with its own registry file and system folder.
class RegisteredMinidriver : public ::testing::Test {
  protected:
    // A card type key with its values; ATR and mask of the given registry type.
    void AddCardType(const std::string& name, const Bytes& atr, const Bytes& mask, DWORD type,
                     const char* library) {
        const std::string path = "SOFTWARE\\Microsoft\\Cryptography\\Calais\\SmartCards\\" + name;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(key, "ATR", 0, type, atr.data(), (DWORD)atr.size()), 0);
        EXPECT_EQ(RegSetValueExA(key, "ATRMask", 0, type, mask.data(), (DWORD)mask.size()), 0);
        const std::string lib = library;
        EXPECT_EQ(RegSetValueExA(key, "80000001", 0, REG_SZ, (const BYTE*)lib.c_str(),
                                 (DWORD)lib.size() + 1),
                  0);
        RegCloseKey(key);
    }

    vxtest::TempEnvironment env_;
};

TEST_F(RegisteredMinidriver, TheMatchingBinaryCardTypeNamesTheLibraryInTheSystemFolder) {
    // In the registry's order: a string ATR with the same bytes (as a package without the
    // binary fix would write it), another card, then the match.
    AddCardType("A string", kAtr, Bytes(6, 0xFF), REG_SZ, "WRONG1.dll");
    AddCardType("B other", {0x3B, 0xD2, 0x18, 0x02, 0xC1, 0x0A}, Bytes(6, 0xFF), REG_BINARY,
                "WRONG2.dll");
    AddCardType("C match", kAtr, Bytes(6, 0xFF), REG_BINARY, "ROMINI.dll");
    const mdhost::CardRegistration found = mdhost::FindRegisteredMinidriver(kAtr);
    EXPECT_EQ(found.cardType, "C match");
    EXPECT_EQ(std::filesystem::path(found.library),
              std::filesystem::path(env_.system_dir("ROMINI.dll")));
}

TEST_F(RegisteredMinidriver, NoMatchingCardTypeIsAnError) {
    AddCardType("B other", {0x3B, 0xD2, 0x18, 0x02, 0xC1, 0x0A}, Bytes(6, 0xFF), REG_BINARY,
                "ROMINI.dll");
    AddCardType("C no library", kAtr, Bytes(6, 0xFF), REG_BINARY, "");
    EXPECT_THROW(mdhost::FindRegisteredMinidriver(kAtr), std::runtime_error);
}

TEST_F(RegisteredMinidriver, NoSmartCardsKeyIsAnError) {
    EXPECT_THROW(mdhost::FindRegisteredMinidriver(kAtr), std::runtime_error);
}

}  // namespace
