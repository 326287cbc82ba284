// The provider's registry area: loading what is there, adding and writing keys, the refusals,
// and a key whose values could not all be written.
#include <gtest/gtest.h>

#include <cstring>

#include "registration/registry_cache.h"
#include "registration_support.h"
#include "testing/temp_environment.h"

namespace {

using namespace registration_test;
using vaultix::registration::KeyRecord;
using vaultix::registration::RegistryCache;

// The area name given to load, "pkcs11", is the last part of this path.
const std::string kArea = "Software\\TavroVaultix\\CSP\\pkcs11";

// The initializers are positional and must follow the field order of KeyRecord. keySpec is stored
// as "KeyUsage" and also picks the subkey: 1 goes to "KEYEX", 2 to "SIG".
KeyRecord record(uint32_t keySpec) {
    return KeyRecord{256, keySpec, 3, Bytes{0x45}, Bytes(20, 0xAB), "0102", "Card (User PIN)"};
}

class RegistryCacheTest : public ::testing::Test {
  protected:
    vxtest::TempEnvironment registry;
};

TEST_F(RegistryCacheTest, WritesTheSevenValuesInOneKeyPerKeyType) {
    RegistryCache cache;
    ASSERT_EQ(cache.load("pkcs11"), ERROR_SUCCESS);
    EXPECT_EQ(cache.add("Container", record(1)), ERROR_SUCCESS);
    // The same container again with the other key type: it gets a second subkey and the first one
    // stays.
    EXPECT_EQ(cache.add("Container", record(2)), ERROR_SUCCESS);
    EXPECT_EQ(subkeysOf(kArea + "\\Container"), (std::vector<std::string>{"KEYEX", "SIG"}));
    const auto values = valuesOf(kArea + "\\Container\\SIG");
    ASSERT_TRUE(values);
    const std::map<std::string, RegValue> expected = {
        {"KeyLen", dword(256)},
        {"KeyUsage", dword(2)},
        {"Flags", dword(3)},
        {"KeyID", {REG_BINARY, {0x45}}},
        {"KeyHint", {REG_BINARY, Bytes(20, 0xAB)}},
        {"TokenID", text("0102")},
        {"TokenName", text("Card (User PIN)")},
    };
    // Comparing the whole map makes a missing, changed or additional value fail.
    EXPECT_EQ(*values, expected);
}

TEST_F(RegistryCacheTest, SameKeyTypeIsRefusedAndNothingIsWritten) {
    RegistryCache cache;
    ASSERT_EQ(cache.load("pkcs11"), ERROR_SUCCESS);
    ASSERT_EQ(cache.add("Container", record(2)), ERROR_SUCCESS);
    const std::string before = vxtest::read_file(registry.registry_file());
    KeyRecord other = record(2);
    // A different length, so that overwriting the stored key would show in the registry file. The
    // key type alone decides the refusal, not the contents.
    other.keyLength = 128;
    EXPECT_EQ(cache.add("Container", other), NTE_EXISTS);
    EXPECT_EQ(vxtest::read_file(registry.registry_file()), before);
    // find gives null for an unknown container, so this has to stop the test before the pointer is
    // used.
    ASSERT_NE(cache.find("Container"), nullptr);
    EXPECT_EQ(cache.find("Container")->keys.size(), 1u);
    EXPECT_EQ(cache.find("container"), nullptr);  // names compare with case
}

TEST_F(RegistryCacheTest, AFreshCacheLoadsCompleteKeysOnly) {
    {
        // The block ends this cache, so what the later one knows can come only from the registry.
        RegistryCache cache;
        ASSERT_EQ(cache.load("pkcs11"), ERROR_SUCCESS);
        ASSERT_EQ(cache.add("Complete", record(1)), ERROR_SUCCESS);
        ASSERT_EQ(cache.add("Partial", record(2)), ERROR_SUCCESS);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, (kArea + "\\Partial\\SIG").c_str(), &key),
              ERROR_SUCCESS);
    // Taking away one of the seven values leaves the key as an interrupted write would.
    ASSERT_EQ(RegDeleteValueA(key, "TokenName"), ERROR_SUCCESS);
    RegCloseKey(key);

    RegistryCache cache;
    ASSERT_EQ(cache.load("pkcs11"), ERROR_SUCCESS);
    ASSERT_NE(cache.find("Complete"), nullptr);
    ASSERT_EQ(cache.find("Complete")->keys.size(), 1u);
    EXPECT_EQ(cache.find("Complete")->keys[0].tokenName, "Card (User PIN)");
    EXPECT_EQ(cache.find("Complete")->keys[0].keyHint, Bytes(20, 0xAB));
    // The container is still listed because its registry key exists, but the incomplete key is
    // left out. That is why adding it again below is not refused with NTE_EXISTS.
    ASSERT_NE(cache.find("Partial"), nullptr);
    EXPECT_TRUE(cache.find("Partial")->keys.empty());
    EXPECT_EQ(cache.add("Complete", record(1)), NTE_EXISTS);
    EXPECT_EQ(cache.add("Partial", record(2)), ERROR_SUCCESS);  // written again, whole
    EXPECT_EQ(valuesOf(kArea + "\\Partial\\SIG")->size(), 7u);
}

TEST_F(RegistryCacheTest, AKeyMissingAValueIsAnErrorAndIsDropped) {
    // The cache writes its values through this function, so a single one can be made to fail by
    // name while the others reach the registry.
    RegistryCache failing([](HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
        // The cast gives both returns the type LONG, which the lambda needs for its return type to
        // be deduced.
        if (std::strcmp(name, "KeyHint") == 0) return static_cast<LONG>(ERROR_ACCESS_DENIED);
        return RegSetValueExA(key, name, 0, type, data, size);
    });
    ASSERT_EQ(failing.load("pkcs11"), ERROR_SUCCESS);
    EXPECT_EQ(failing.add("Container", record(2)), ERROR_ACCESS_DENIED);
    // The failed key must not stay in memory, or the cache would report a key that the registry
    // holds only in part.
    EXPECT_EQ(failing.find("Container"), nullptr);
    // Four values show that writing stopped at "KeyHint": going on with the others would have left
    // six.
    EXPECT_EQ(valuesOf(kArea + "\\Container\\SIG")->size(), 4u);  // what got written stays

    // A new cache over the same registry finds the incomplete key, does not count it as present
    // and writes it again in full.
    RegistryCache next;
    ASSERT_EQ(next.load("pkcs11"), ERROR_SUCCESS);
    EXPECT_EQ(next.add("Container", record(2)), ERROR_SUCCESS);
    EXPECT_EQ(valuesOf(kArea + "\\Container\\SIG")->size(), 7u);
}

TEST_F(RegistryCacheTest, TooLongPathIsRefusedAndLongAreaNameBecomesDefault) {
    RegistryCache cache;
    // An area name of 211 characters is replaced instead of refused. load also creates the area
    // key, since "default" is there before anything is added.
    ASSERT_EQ(cache.load(std::string(211, 'a').c_str()), ERROR_SUCCESS);
    EXPECT_EQ(subkeysOf("Software\\TavroVaultix\\CSP"), std::vector<std::string>{"default"});
    // base (25) + "\default\" (9) + name + "\SIG\" (5) + 50 must stay within 260.
    EXPECT_EQ(cache.add(std::string(171, 'c'), record(2)), ERROR_SUCCESS);
    // With 171 characters the sum is 25 + 9 + 171 + 5 + 50 = 260, just allowed; one more makes
    // 261.
    EXPECT_EQ(cache.add(std::string(172, 'c'), record(2)), NTE_FAIL);
}

TEST_F(RegistryCacheTest, ThirdKeyOfAContainerIsRefused) {
    RegistryCache cache;
    ASSERT_EQ(cache.load("pkcs11"), ERROR_SUCCESS);
    ASSERT_EQ(cache.add("Container", record(1)), ERROR_SUCCESS);
    ASSERT_EQ(cache.add("Container", record(2)), ERROR_SUCCESS);
    // Key type 3 matches neither stored key, so this is not the NTE_EXISTS case: a container holds
    // at most two keys.
    EXPECT_EQ(cache.add("Container", record(3)), NTE_SYS_ERR);
}

}  // namespace

namespace {

// Containers and key subkeys past any count are loaded: a key already there is never written
// again, however many containers or subkeys come before it.
TEST_F(RegistryCacheTest, EveryContainerAndKeySubkeyIsLoaded) {
    // 104 containers without keys before "Container 1104" in name order.
    auto createKey = [](const std::string& path) {
        HKEY key = nullptr;
        // A failure here leaves only the lambda, not the test.
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &key), ERROR_SUCCESS);
        RegCloseKey(key);
    };
    // The names run from 1000 to 1103. Having four digits throughout, they sort as text in the
    // same order as their numbers, and 1104 comes last.
    for (int i = 0; i < 104; ++i)
        createKey(kArea + "\\Container " + std::to_string(1000 + i));
    // 25 subkeys that are no keys, before "KEYEX" and "SIG" in name order.
    for (int i = 0; i < 25; ++i)
        createKey(kArea + "\\Container 1104\\A" + std::to_string(10 + i));
    {
        RegistryCache cache;
        ASSERT_EQ(cache.load("pkcs11"), ERROR_SUCCESS);
        ASSERT_EQ(cache.add("Container 1104", record(1)), ERROR_SUCCESS);
        ASSERT_EQ(cache.add("Container 1104", record(2)), ERROR_SUCCESS);
    }
    RegistryCache cache;
    ASSERT_EQ(cache.load("pkcs11"), ERROR_SUCCESS);
    ASSERT_NE(cache.find("Container 1104"), nullptr);
    // The 25 other subkeys have no values and do not count as keys, yet loading must get past them
    // to reach these two.
    EXPECT_EQ(cache.find("Container 1104")->keys.size(), 2u);
    const std::string before = vxtest::read_file(registry.registry_file());
    EXPECT_EQ(cache.add("Container 1104", record(1)), NTE_EXISTS);
    EXPECT_EQ(cache.add("Container 1104", record(2)), NTE_EXISTS);
    // NTE_EXISTS alone would not show that the stored values were left untouched.
    EXPECT_EQ(vxtest::read_file(registry.registry_file()), before);
}

}  // namespace
