// What the built libraries export: the 36 entry points of the minidriver interface and DllMain,
// by undecorated name, natively and in both Windows DLLs (which import system DLLs only).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "test_env.h"
#include "testing/ci.h"
#include "testing/pe_headers.h"

namespace romini_test {
namespace {

// The Windows tests compare a DLL's whole export list with this set, so an extra export fails them
// just as a missing one does. The native test only looks each name up. An entry point added to or
// dropped from the library must be changed here too.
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

struct PeInfo {
    std::set<std::string> exports;
    std::set<std::string> imports;
};

// A failed header read is recorded with EXPECT, since gtest's ASSERT macros return without a value
// and cannot be used in a function that returns one. The list of imported DLLs becomes a set,
// which drops duplicates.
PeInfo ReadPe(const std::string& objdump, const std::string& dll) {
    vxtest::PeHeaders headers = vxtest::read_pe_headers(objdump, dll);
    EXPECT_TRUE(headers.read) << dll;
    return {headers.exports, {headers.dlls.begin(), headers.dlls.end()}};
}

void CheckWindowsDll(const std::string& objdump, const std::string& dir, PeInfo* pInfo) {
    std::string dll = dir + "/minidriver/ROMINI.dll";
    if (!std::filesystem::exists(dll)) VXTEST_UNAVAILABLE(dll << " not built");
    *pInfo = ReadPe(objdump, dll);
    // Equality of the sets also catches decorated names: a stdcall export such as CardReadFile@20
    // in the 32-bit DLL would not equal the plain name.
    EXPECT_EQ(pInfo->exports, kExports);
    for (const std::string& import : pInfo->imports)
        EXPECT_TRUE(vxtest::is_system_dll(import)) << "imports " << import;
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
        VXTEST_UNAVAILABLE("both Windows builds are needed");
    // Compares the two builds with each other and not with kExports, so a difference between them
    // shows up directly.
    EXPECT_EQ(ReadPe("x86_64-w64-mingw32-objdump", x64).exports,
              ReadPe("i686-w64-mingw32-objdump", x86).exports);
}

TEST(RominiExports, NativeLibraryExportsTheEntryPointsAndHidesItsInternals) {
    // RTLD_NOW resolves undefined functions at load time, so an unresolved one fails here and not
    // at a later call. RTLD_LOCAL keeps the library's symbols out of the lookups of others.
    void* lib = dlopen(ROMINI_NATIVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const std::string& name : kExports)
        EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    dlclose(lib);

    int status = 0;
    // The -D option lists the dynamic symbol table, --defined-only leaves out what the library
    // imports, and -C demangles C++ names so that the plain text search below can find them.
    std::string symbols =
        RunCommand(std::string("nm -D --defined-only -C '") + ROMINI_NATIVE_LIBRARY + "'", &status);
    ASSERT_EQ(status, 0);
    for (const char* internal : {"LogMessage", "der_get_nth", "pkcs15_decode", "CardOSSignData",
                                 "AddCardContext", "GetKeyIndexByUsage"})
        EXPECT_EQ(symbols.find(internal), std::string::npos) << internal;
}

}  // namespace
}  // namespace romini_test
