// Win32 paths onto this machine, and the system directory's name.
#include <gtest/gtest.h>
#include <string.h>

#include <optional>
#include <string>

#include "test_files_support.h"

using files_test::ScopedEnv;

namespace {

// Checks how Win32 paths become POSIX paths through platform::map_path, first with both locations
// given by environment variables and then with the defaults under HOME. Each ScopedEnv is created
// before the mapping calls that depend on it. The last test covers GetSystemDirectoryA, whose
// return value means different things on success and on a short buffer.
struct Mapping {
    const char* win32;
    const char* posix;
};

TEST(Paths, MapsDrivesAndTheSystemDirectory) {
    ScopedEnv drives("VAULTIX_DRIVES", "/drv");
    ScopedEnv system("VAULTIX_SYSTEM_DIR", "/sys32");
    // Drive letters are lowered, while the rest keeps its case. The system directory matches on
    // drive C alone, in any case and as a whole component, so system32x stays an ordinary folder.
    // Dot segments are kept, and relative paths just get their slashes turned.
    const Mapping cases[] = {
        {"C:\\SmartCardMinidriverTest\\ROMINI.LOG", "/drv/c/SmartCardMinidriverTest/ROMINI.LOG"},
        {"c:/Kit/conf/opensc.conf", "/drv/c/Kit/conf/opensc.conf"},
        {"D:\\", "/drv/d/"},
        {"E:", "/drv/e"},
        {"C:\\Windows\\system32\\opensc-tv.dll", "/sys32/opensc-tv.dll"},
        {"c:\\WINDOWS\\System32", "/sys32"},
        {"C:/Windows/system32/", "/sys32/"},
        {"C:\\Windows\\system32x\\a", "/drv/c/Windows/system32x/a"},
        {"D:\\Windows\\system32\\a", "/drv/d/Windows/system32/a"},
        {"C:\\Kit\\..\\Other\\.\\f", "/drv/c/Kit/../Other/./f"},
        {"conf\\opensc.conf", "conf/opensc.conf"},
        {"/already/posix", "/already/posix"},
        {"", ""},
    };
    for (const Mapping& m : cases)
        EXPECT_EQ(platform::map_path(m.win32), m.posix) << m.win32;
}

TEST(Paths, DefaultsWithoutTheVariables) {
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv drives("VAULTIX_DRIVES", std::nullopt);
    ScopedEnv system("VAULTIX_SYSTEM_DIR", "");
    EXPECT_EQ(platform::map_path("C:\\Windows\\system32\\x.dll"),
              "/home/someone/.vaultix/drives/c/Windows/system32/x.dll");
    EXPECT_EQ(platform::map_path("Z:\\f"), "/home/someone/.vaultix/drives/z/f");
}

TEST(Paths, SystemDirectoryFollowsTheWindowsSizeContract) {
    const char expected[] = "C:\\Windows\\system32";
    // sizeof counts the terminator, so length is 19: success returns 19, while a short buffer
    // returns 20, the size to allocate.
    const UINT length = sizeof expected - 1;
    char buf[MAX_PATH];
    EXPECT_EQ(GetSystemDirectoryA(buf, sizeof buf), length);
    EXPECT_STREQ(buf, expected);

    EXPECT_EQ(GetSystemDirectoryA(buf, length + 1), length) << "exactly enough room";
    memset(buf, 'z', sizeof buf);
    EXPECT_EQ(GetSystemDirectoryA(buf, length), length + 1) << "short: the size needed";
    EXPECT_EQ(buf[0], 'z') << "a short buffer is left alone";
    EXPECT_EQ(GetSystemDirectoryA(nullptr, 0), length + 1);
}

}  // namespace
