// The Windows builds of pathsetup: right machine type, and only system DLLs to import, so the
// program runs on a bare Windows without a compiler runtime beside it.
#include <gtest/gtest.h>

#include "pe_imports.h"
#include "wine_prefix.h"

namespace {

struct Build {
    const char* dir;
    const char* objdump;
    const char* format;
};

TEST(PathSetupPe, BothWindowsBuildsImportSystemDllsOnly) {
    const Build builds[] = {
        {VAULTIX_MINGW_X86_DIR, "i686-w64-mingw32-objdump", "pei-i386"},
        {VAULTIX_MINGW_X64_DIR, "x86_64-w64-mingw32-objdump", "pei-x86-64"},
    };
    int checked = 0;
    for (const Build& build : builds) {
        const std::string program =
            installer_test::windows_program(build.dir, "pathsetup/pathsetup.exe");
        if (program.empty()) continue;
        SCOPED_TRACE(program);
        ++checked;
        installer_test::PeHeaders headers = installer_test::read_pe_headers(build.objdump, program);
        EXPECT_EQ(headers.format, build.format);
        EXPECT_FALSE(headers.dlls.empty());
        for (const std::string& dll : headers.dlls) {
            EXPECT_TRUE(installer_test::is_system_dll(dll)) << dll;
        }
    }
    if (checked == 0) GTEST_SKIP() << "no Windows build of pathsetup";
}

}  // namespace
