// What the built libraries export: the 36 entry points of the minidriver interface and DllMain,
// by undecorated name, natively and in both Windows DLLs (which import system DLLs only).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "test_env.h"

namespace romini_test {
namespace {

const std::set<std::string> kExports = {
    "CardAcquireContext",
    "CardDeleteContext",
    "CardQueryCapabilities",
    "CardDeleteContainer",
    "CardCreateContainer",
    "CardGetContainerInfo",
    "CardAuthenticatePin",
    "CardGetChallenge",
    "CardAuthenticateChallenge",
    "CardUnblockPin",
    "CardChangeAuthenticator",
    "CardDeauthenticate",
    "CardCreateDirectory",
    "CardDeleteDirectory",
    "CardCreateFile",
    "CardReadFile",
    "CardWriteFile",
    "CardDeleteFile",
    "CardEnumFiles",
    "CardGetFileInfo",
    "CardQueryFreeSpace",
    "CardQueryKeySizes",
    "CardSignData",
    "CardRSADecrypt",
    "CardConstructDHAgreement",
    "CardDeriveKey",
    "CardDestroyDHAgreement",
    "CspGetDHAgreement",
    "CardGetChallengeEx",
    "CardAuthenticateEx",
    "CardChangeAuthenticatorEx",
    "CardDeauthenticateEx",
    "CardGetContainerProperty",
    "CardSetContainerProperty",
    "CardGetProperty",
    "CardSetProperty",
    "DllMain",
};

// System DLLs a Windows build may import (compared without case).
const std::set<std::string> kSystemDlls = {"kernel32.dll", "msvcrt.dll", "winscard.dll",
                                           "crypt32.dll",  "user32.dll", "advapi32.dll",
                                           "ucrtbase.dll"};

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

struct PeInfo {
    std::set<std::string> exports;
    std::set<std::string> imports;
};

// Reads the export names and imported DLLs from `objdump -p`.
PeInfo ReadPe(const std::string& objdump, const std::string& dll) {
    int status = 0;
    std::string out = RunCommand(objdump + " -p '" + dll + "'", &status);
    EXPECT_EQ(status, 0) << out;
    PeInfo info;
    std::istringstream in(out);
    bool inNames = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("DLL Name:") != std::string::npos) {
            info.imports.insert(Lower(line.substr(line.find(':') + 2)));
        } else if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            inNames = true;
        } else if (inNames) {
            size_t close = line.find(']');
            if (line.find('[') == std::string::npos || close == std::string::npos) {
                inNames = false;
                continue;
            }
            info.exports.insert(line.substr(close + 2));
        }
    }
    return info;
}

void CheckWindowsDll(const std::string& objdump, const std::string& dir, PeInfo* pInfo) {
    std::string dll = dir + "/minidriver/ROMINI.dll";
    if (!std::filesystem::exists(dll)) GTEST_SKIP() << dll << " not built";
    *pInfo = ReadPe(objdump, dll);
    EXPECT_EQ(pInfo->exports, kExports);
    for (const std::string& import : pInfo->imports)
        EXPECT_TRUE(kSystemDlls.count(import) == 1 || import.rfind("api-ms-win-", 0) == 0)
            << "imports " << import;
}

TEST(RominiExports, WindowsX64) {
    PeInfo info;
    CheckWindowsDll("x86_64-w64-mingw32-objdump", ROMINI_MINGW_X64_DIR, &info);
}

TEST(RominiExports, WindowsX86) {
    PeInfo info;
    CheckWindowsDll("i686-w64-mingw32-objdump", ROMINI_MINGW_X86_DIR, &info);
}

TEST(RominiExports, BothWindowsBuildsExportTheSameSet) {
    std::string x64 = std::string(ROMINI_MINGW_X64_DIR) + "/minidriver/ROMINI.dll";
    std::string x86 = std::string(ROMINI_MINGW_X86_DIR) + "/minidriver/ROMINI.dll";
    if (!std::filesystem::exists(x64) || !std::filesystem::exists(x86))
        GTEST_SKIP() << "both Windows builds are needed";
    EXPECT_EQ(ReadPe("x86_64-w64-mingw32-objdump", x64).exports,
              ReadPe("i686-w64-mingw32-objdump", x86).exports);
}

TEST(RominiExports, NativeLibraryExportsTheEntryPointsAndHidesItsInternals) {
    void* lib = dlopen(ROMINI_NATIVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const std::string& name : kExports)
        EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    dlclose(lib);

    int status = 0;
    std::string symbols =
        RunCommand(std::string("nm -D --defined-only -C '") + ROMINI_NATIVE_LIBRARY + "'", &status);
    ASSERT_EQ(status, 0);
    for (const char* internal : {"LogMessage", "der_get_nth", "pkcs15_decode", "CardOSSignData",
                                 "AddCardContext", "GetKeyIndexByUsage"})
        EXPECT_EQ(symbols.find(internal), std::string::npos) << internal;
}

}  // namespace
}  // namespace romini_test
