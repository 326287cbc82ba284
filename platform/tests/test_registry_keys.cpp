// Registry keys: creation with intermediate keys, opening, enumeration, deletion, deleted keys,
// case, hives, names and the file's default place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_files_support.h"

using files_test::KeyPtr;
using files_test::readFile;
using files_test::ScopedEnv;

namespace {

// Fixture for the key tests, adding nothing to the sandbox base. The helpers below wrap creating,
// opening, setting and listing, so a test mostly compares return codes, then checks the outcome
// through a second route: another open, an enumeration or the text of registryFile(). Handles
// travel as KeyPtr owners, and a created key outlives the handle that created it.
class RegistryKeys : public files_test::SandboxTest {};

// Creates or opens the path with full access and hands the handle to an owner. A failure is
// recorded without stopping the test. Callers that ignore the result drop the owner at the end of
// the statement, which leaves the key itself in place.
KeyPtr createKey(HKEY root, const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, disposition),
              ERROR_SUCCESS)
        << path;
    return KeyPtr(key);
}

LONG openKey(HKEY root, const char* path, KeyPtr& out) {
    // Start from a non-null marker, so the check below can tell a failed open that cleared the
    // handle from one that never wrote to it.
    HKEY key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(1));
    LONG rc = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key);
    // Whatever the owner held before is replaced, by null after a failure, so a test can pass the
    // same KeyPtr to several opens.
    out.reset(rc == ERROR_SUCCESS ? key : nullptr);
    if (rc != ERROR_SUCCESS) {
        EXPECT_EQ(key, nullptr) << "a failed open hands out no handle";
    }
    return rc;
}

// Stores the four bytes of the value as they lie in memory.
LONG setDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

// Names of the direct children, in the order the enumeration gives them. The index grows until
// ERROR_NO_MORE_ITEMS; another error is recorded and also ends the loop, so a failing call can't
// keep it running.
std::vector<std::string> subkeysOf(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // The length goes in as capacity and comes out as the name's length, so it is set again on
        // each pass. Left at 5 after "Alpha", it would be too small for the next name.
        DWORD length = sizeof name;
        LONG rc = RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(rc, ERROR_SUCCESS);
        if (rc != ERROR_SUCCESS) break;
        EXPECT_EQ(length, strlen(name)) << "the length excludes the terminator";
        names.emplace_back(name);
    }
    return names;
}

TEST_F(RegistryKeys, CreateMakesParentsAndReportsDisposition) {
    DWORD disposition = 0;
    createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\TavroVaultix\\OpenSC", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // The same path again: the reused variable must change from created to opened.
    createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\TavroVaultix\\OpenSC", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    KeyPtr parent;
    // The middle key was never created by name, so opening it proves that the first call made the
    // parents.
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\TavroVaultix", parent), ERROR_SUCCESS);

    // A closing backslash names the same key, as registration writes its paths.
    createKey(HKEY_CURRENT_USER, "Software\\TavroVaultix\\CSP\\pkcs11\\c1\\KEYEX\\", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    KeyPtr leaf;
    EXPECT_EQ(openKey(HKEY_CURRENT_USER, "Software\\TavroVaultix\\CSP\\pkcs11\\c1\\KEYEX", leaf),
              ERROR_SUCCESS);

    // Relative to an opened key.
    KeyPtr child = createKey(parent.get(), "Sub\\Deeper", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // Opened from the hive's root, which shows that the relative path was placed under the parent
    // key. The lower case spelling finds it too.
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "software\\tavrovaultix\\sub\\deeper", leaf),
              ERROR_SUCCESS);
}

TEST_F(RegistryKeys, OpenMissingAndOpenSelf) {
    KeyPtr key;
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", key), ERROR_FILE_NOT_FOUND);
    KeyPtr vx = createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vx");
    ASSERT_EQ(setDword(vx.get(), "n", 7), ERROR_SUCCESS);

    // Null and an empty string both open the key itself. Reading back the 7 set through the first
    // handle proves that the new handle names the same key.
    for (const char* self : {static_cast<const char*>(nullptr), ""}) {
        HKEY again = nullptr;
        ASSERT_EQ(RegOpenKeyA(vx.get(), self, &again), ERROR_SUCCESS);
        // Owned before the next assertion, which would otherwise leave the test with the handle
        // still open.
        KeyPtr owned(again);
        DWORD value = 0;
        DWORD size = sizeof value;
        ASSERT_EQ(
            RegQueryValueExA(again, "n", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(value, 7u);
    }
    // A hive opened with a null path gives back the predefined handle itself, and closing that
    // handle succeeds.
    HKEY root = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, nullptr, &root), ERROR_SUCCESS);
    EXPECT_EQ(root, HKEY_CURRENT_USER);
    EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE", nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryKeys, EnumerationIsSortedAndBounded) {
    KeyPtr area = createKey(HKEY_CURRENT_USER, "Software\\TavroVaultix\\CSP\\pkcs11");
    // Made in the order gamma, Alpha, beta, so the sorted result can't be mere creation order.
    for (const char* name : {"gamma", "Alpha", "beta"})
        createKey(area.get(), name);
    // A grandchild must not show up in the list, and making it must not list beta twice.
    createKey(area.get(), "beta\\Nested");
    EXPECT_EQ(subkeysOf(area.get()), (std::vector<std::string>{"Alpha", "beta", "gamma"}));

    char name[8];
    DWORD length = 5;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExA(area.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    // An exact fit: the capacity counts the terminator, 6 for "Alpha", while the length that comes
    // back, 5, doesn't.
    length = 6;
    // Filled beforehand, so the empty class name is seen to be written and its length to drop from
    // 4 to 0.
    char cls[4] = "xyz";
    DWORD clsLength = sizeof cls;
    FILETIME written = {0, 0};
    ASSERT_EQ(RegEnumKeyExA(area.get(), 0, name, &length, nullptr, cls, &clsLength, &written),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "Alpha");
    EXPECT_EQ(length, 5u);
    EXPECT_STREQ(cls, "");
    EXPECT_EQ(clsLength, 0u);
    EXPECT_NE(written.dwHighDateTime, 0u) << "keys report the registry's last save";
    // The last call left 5 here, so the full capacity of 8 is put back. Three children have the
    // indexes 0 to 2, which makes 3 the first one past the end.
    length = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(area.get(), 3, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryKeys, NamesIgnoreCaseAndKeepTheFirstSpelling) {
    createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vx\\MixedCase");
    DWORD disposition = 0;
    // All three parts differ in case from the first call, yet no new key is made.
    createKey(HKEY_LOCAL_MACHINE, "software\\VX\\MIXEDCASE", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    KeyPtr vx;
    ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "Software\\vx", vx), ERROR_SUCCESS);
    EXPECT_EQ(subkeysOf(vx.get()), std::vector<std::string>{"MixedCase"});
    // The file keeps the spelling of the call that created the keys, not that of the later create
    // or open.
    EXPECT_NE(readFile(registryFile()).find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vx\\MixedCase]"),
              std::string::npos);
}

TEST_F(RegistryKeys, DeleteKeyRules) {
    KeyPtr card = createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Cards\\CardOS 43B");
    ASSERT_EQ(setDword(card.get(), "x", 1), ERROR_SUCCESS);
    // Deletion doesn't take children along: Cards still holds one, so it is refused here and
    // succeeds at the end of the test, once the child is gone.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Cards"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Cards\\Missing"), ERROR_FILE_NOT_FOUND);
    // Neither the value x nor the handle still open in card prevents the deletion.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\cards\\cardos 43b"), ERROR_SUCCESS);
    KeyPtr gone;
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Cards\\CardOS 43B", gone),
              ERROR_FILE_NOT_FOUND);

    // The open handle now names a deleted key.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(card.get(), "x", nullptr, nullptr, nullptr, &size),
              ERROR_KEY_DELETED);
    EXPECT_EQ(setDword(card.get(), "x", 2), ERROR_KEY_DELETED);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyA(card.get(), "Child", &child), ERROR_KEY_DELETED);
    // The owner gives the handle up first, so it is closed once and the result can be checked.
    // Closing works although the key is deleted.
    EXPECT_EQ(RegCloseKey(card.release()), ERROR_SUCCESS);

    // An empty name means the hive itself, which can't be deleted, while null is a bad parameter.
    // Opening treats the two alike.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Cards"), ERROR_SUCCESS);
}

TEST_F(RegistryKeys, HivesAreSeparate) {
    KeyPtr user = createKey(HKEY_CURRENT_USER, "Software\\Vx");
    ASSERT_EQ(setDword(user.get(), "who", 1), ERROR_SUCCESS);
    KeyPtr machine;
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "Software\\Vx", machine), ERROR_FILE_NOT_FOUND);
    // These roots have sections of their own in the file, HKEY_CLASSES_ROOT included, instead of
    // being shown as part of another hive.
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_USERS}) {
        KeyPtr k = createKey(root, "Vx");
        ASSERT_EQ(setDword(k.get(), "n", 2), ERROR_SUCCESS);
    }
    const std::string text = readFile(registryFile());
    for (const char* section :
         {"[HKEY_CURRENT_USER\\Software\\Vx]", "[HKEY_CLASSES_ROOT\\Vx]", "[HKEY_USERS\\Vx]"}) {
        EXPECT_NE(text.find(section), std::string::npos) << section;
    }
}

TEST_F(RegistryKeys, BadNamesAreRefused) {
    // One character more than the longest name accepted, 255, which the last line of this test
    // creates.
    const std::string tooLong(256, 'k');
    HKEY key = nullptr;
    // An empty part in the middle, a leading backslash, a name that is too long and a line break.
    // The file gives a key one header line, which a line break would split. Only a closing
    // backslash is accepted, as the creation test shows.
    for (const std::string& path :
         {std::string("a\\\\b"), std::string("\\a"), tooLong, std::string("two\nlines")}) {
        EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key), ERROR_INVALID_PARAMETER)
            << path;
    }
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, tooLong.c_str(), &key), ERROR_INVALID_PARAMETER);
    createKey(HKEY_LOCAL_MACHINE, std::string(255, 'k').c_str());
}

TEST_F(RegistryKeys, DefaultFileIsInTheHomeFolder) {
    // Without this variable the registry falls back to a file under the home folder.
    ScopedEnv noRegistry("VAULTIX_REGISTRY", std::nullopt);
    createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vx");
    const std::filesystem::path folder = root() / "home" / ".vaultix";
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the folder and the file in it
    // are open to their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((folder / "registry.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    KeyPtr key;
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vx", key), ERROR_SUCCESS);
}

}  // namespace
