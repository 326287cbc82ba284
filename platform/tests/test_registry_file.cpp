// A damaged registry file gives an error, never a crash, and is never overwritten.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "test_files_support.h"

using files_test::KeyPtr;
using files_test::readFile;
using files_test::writeFile;

namespace {

// Feeds the registry code files that it did not write itself and checks what the API returns. Some
// tests write fixed or randomly damaged text with writeFile and then call the registry functions,
// which must answer with a known code. The last test swaps the file between two reads in the same
// process, to show that a copy held in memory is not used once the file has changed.
class RegistryFile : public files_test::SandboxTest {};

// Shared by the damaged rows so that parsing gets past the header and reaches the line that each
// row is about.
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

struct Damage {
    const char* what;
    std::string text;
};

const std::vector<Damage>& damagedFiles() {
    // Most rows are a valid header and key followed by one bad line, so the rest of the file
    // cannot be the cause of the error. Rows with NUL bytes pass an explicit length, such as 8 for
    // the UTF-16 one, because a plain literal would stop at the first NUL. The long key name has
    // 256 characters, one more than the registry's limit of 255.
    static const std::vector<Damage> cases = {
        {"other header", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"},
        {"no header", "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"},
        {"UTF-16 file", std::string("\xFF\xFEW\0i\0n\0", 8)},
        {"value before any key", kHeader + "\"a\"=dword:00000001\n"},
        {"unknown hive", kHeader + "[HKEY_NOWHERE\\SOFTWARE]\n"},
        {"unclosed key", kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE\n"},
        {"empty key name", kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\\x]\n"},
        {"key name too long", kHeader + "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\n"},
        {"deletion entry", kHeader + "[-HKEY_LOCAL_MACHINE\\SOFTWARE]\n"},
        {"value deletion", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=-\n"},
        {"unterminated name", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a=\"b\"\n"},
        {"unterminated text", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=\"b\n"},
        {"unknown escape", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=\"b\\n\"\n"},
        {"text after text", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=\"b\"c\n"},
        {"dword too long", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=dword:000000001\n"},
        {"dword not hex", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=dword:0000000g\n"},
        {"dword empty", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=dword:\n"},
        {"bad byte", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=hex:01,1g\n"},
        {"byte too long", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=hex:100\n"},
        {"empty byte", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=hex:01,,02\n"},
        {"type not hex", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=hex(z):01\n"},
        {"type too long", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=hex(123456789):01\n"},
        {"type unclosed", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=hex(2:01\n"},
        {"continuation at end", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=hex:01,\\\n"},
        {"no equals sign", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\" dword:00000001\n"},
        {"unknown data", kHeader + "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=qword:1\n"},
        {"stray line", kHeader + "[HKEY_LOCAL_MACHINE\\S]\nhello\n"},
        {"binary garbage", std::string("\x00\x01\x02\xff", 4)},
    };
    return cases;
}

TEST_F(RegistryFile, DamagedFilesAreReportedAndKept) {
    for (const Damage& d : damagedFiles()) {
        SCOPED_TRACE(d.what);
        writeFile(registryFile(), d.text);
        HKEY key = nullptr;
        // Most of these files have no key S, yet the answer is corruption and not a missing key,
        // so the file is judged as a whole before the lookup.
        EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "S", &key), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "New", &key), ERROR_REGISTRY_CORRUPT);
        DWORD value = 1;
        // Writes straight to a predefined key, with no open or create beforehand, and to a hive
        // the damaged rows do not mention. The damage still has to stop the save.
        EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "v", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(readFile(registryFile()), d.text) << "a damaged file is never overwritten";
    }
}

TEST_F(RegistryFile, EmptyOrMissingFileIsAnEmptyRegistry) {
    HKEY key = nullptr;
    // The code refers to the missing key. A file that does not exist is no error in itself, and
    // the create call further down succeeds from an empty one.
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE", &key), ERROR_FILE_NOT_FOUND);
    writeFile(registryFile(), "");
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE", &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE", &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Random damage to a file holding every kind of line: whatever the result, no crash, no
// out-of-bounds access (the sanitizer build watches), and only the codes a reader can expect.
TEST_F(RegistryFile, RandomDamageNeverCrashes) {
    const std::string good =
        kHeader +
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TavroVaultix]\n"
        "\"InstallDir\"=\"C:\\\\Kit \\\"x\\\"\"\n"
        "@=\"default\"\n"
        "\"Flags\"=dword:00000003\n"
        "\"KeyHint\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,\\\n"
        "  12,13,14\n"
        "\"TokenID\"=hex(2):41,42,00\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TavroVaultix\\Sub]\n"
        "\"Multi\"=hex(7):61,00,00\n";
    // A fixed seed and plain remainders, without library distributions, give the same 1000 texts
    // on every run, so a failing round can be repeated.
    std::mt19937 rng(20240611);
    const LONG allowed[] = {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA,
                            ERROR_NO_MORE_ITEMS, ERROR_REGISTRY_CORRUPT};
    auto expectAllowed = [&](LONG rc) {
        EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), rc), std::end(allowed)) << rc;
    };
    for (int round = 0; round < 1000; ++round) {
        std::string text = good;
        int edits = 1 + static_cast<int>(rng() % 4);
        // Truncating at offset 0 empties the text, and the next remainder would then divide by
        // zero, so the loop stops early.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            size_t at = rng() % text.size();
            switch (rng() % 4) {
                case 0:
                    text.resize(at);
                    break;
                case 1:
                    text[at] = static_cast<char>(rng() % 256);
                    break;
                case 2:
                    // The literal has 12 characters and index 12 is its terminating NUL, so a zero
                    // byte is one of the 13 possible insertions. The others are mostly characters
                    // that the format gives a meaning.
                    text.insert(at, 1, "\\\"[]=,:\n\r@;("[rng() % 13]);
                    break;
                default:
                    // Removes 1 to 8 bytes; erase stops at the end of the text, so a position near
                    // the end needs no check.
                    text.erase(at, 1 + rng() % 8);
                    break;
            }
        }
        writeFile(registryFile(), text);
        HKEY key = nullptr;
        LONG rc = RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\TavroVaultix", &key);
        expectAllowed(rc);
        // Many edits make the file unreadable or rename the key. There is then no handle to query,
        // and the returned code was the whole test.
        if (rc != ERROR_SUCCESS) continue;
        KeyPtr owned(key);
        // Smaller than some of the values on purpose: undamaged, KeyHint has 20 bytes and
        // InstallDir needs 11 with its terminator, so both give ERROR_MORE_DATA.
        BYTE data[8];
        for (const char* name : {"InstallDir", "", "Flags", "KeyHint", "TokenID"}) {
            DWORD size = sizeof data;
            expectAllowed(RegQueryValueExA(key, name, nullptr, nullptr, data, &size));
        }
        char name[16];
        // On input this is the room in name including the terminator. "Sub" fits, while a key name
        // lengthened by the damage may give ERROR_MORE_DATA, which is allowed.
        DWORD length = sizeof name;
        expectAllowed(RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    }
}

}  // namespace

// A process keeps the registry it last read or wrote; every way the file changes behind it is
// seen by its next call.
TEST_F(RegistryFile, ChangesFromOutsideAreSeen) {
    const auto setOne = [](const char* name, DWORD value) {
        HKEY key = nullptr;
        if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vx", &key) != ERROR_SUCCESS) return false;
        KeyPtr owned(key);
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                              sizeof value) == ERROR_SUCCESS;
    };
    // "a" as this process reads it; none when the key is missing.
    const auto readOne = []() -> std::optional<DWORD> {
        HKEY key = nullptr;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vx", &key) != ERROR_SUCCESS) return {};
        KeyPtr owned(key);
        DWORD value = 0;
        DWORD size = sizeof value;
        // A missing value also reads as none, as does any other failed query, so the result alone
        // does not tell these apart from a missing key.
        if (RegQueryValueExA(key, "a", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS) {
            return {};
        }
        return value;
    };
    const auto fileWith = [](DWORD value) {
        char text[128];
        // Matches byte for byte what this process saves for the same value, parent key and blank
        // lines included. The %08x gives 1 and 2 the same width, so the two files have equal size
        // and the size cannot give the change away.
        snprintf(text, sizeof text,
                 "%s[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vx]\n"
                 "\"a\"=dword:%08x\n\n",
                 kHeader.c_str(), static_cast<unsigned>(value));
        return std::string(text);
    };
    // Old enough to be kept when read, as a file written long ago.
    const auto backdate = [this] {
        // Sets access and modification time to one fixed moment in the past. The rewrite that
        // follows gets a current time, so the two versions differ in time though not in size.
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, registryFile().c_str(), old, 0), 0);
    };
    struct OutsideChange {
        const char* what;
        std::function<void()> before;  // makes the version this process keeps
        std::function<void()> change;  // sets "a" to 2 behind its back
        std::optional<DWORD> seen;     // what the process reads afterwards; none: no key
    };
    const std::vector<OutsideChange> cases = {
        {"another process saves", [&] { ASSERT_TRUE(setOne("a", 1)); },
         [&] {
             const pid_t pid = fork();
             // The child starts with a copy of the registry this process holds, and its save
             // changes the file but not the parent's memory. A status of 0 means a normal exit
             // with code 0.
             if (pid == 0) _exit(setOne("a", 2) ? 0 : 1);
             int status = -1;
             ASSERT_EQ(waitpid(pid, &status, 0), pid);
             ASSERT_EQ(status, 0);
         },
         2},
        {"replaced by rename, same size", [&] { ASSERT_TRUE(setOne("a", 1)); },
         [&] {
             // The new file is made in the same folder, so the rename stays within one file system
             // and replaces the registry in a single step.
             const std::filesystem::path next = root() / "next.reg";
             writeFile(next, fileWith(2));
             // Confirms that the kept version and its replacement really have the same layout, on
             // which the equal size depends.
             ASSERT_EQ(readFile(registryFile()), fileWith(1));  // as this process wrote it
             std::filesystem::rename(next, registryFile());
         },
         2},
        {"rewritten in place, same size",
         [&] {
             writeFile(registryFile(), fileWith(1));
             backdate();
         },
         [&] { writeFile(registryFile(), fileWith(2)); }, 2},
        {"removed", [&] { ASSERT_TRUE(setOne("a", 1)); },
         [&] { std::filesystem::remove(registryFile()); }, std::nullopt},
    };
    for (const OutsideChange& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a file, so nothing from the case before it reaches the next.
        std::filesystem::remove(registryFile());
        c.before();
        // This read is part of the setup: it makes the process hold version 1 before the change.
        // It also catches a failed before step, since an assertion inside a lambda leaves just the
        // lambda.
        ASSERT_EQ(readOne(), std::optional<DWORD>(1));
        c.change();
        EXPECT_EQ(readOne(), c.seen);
    }
}
