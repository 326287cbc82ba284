// The check both installer programs' Windows builds get: right machine type, and only system
// DLLs to import, so a program runs on a bare Windows without a compiler runtime beside it.
// Header-only: it uses GoogleTest and the build-tree locations of the test program itself.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testing/ci.h"
#include "testing/pe_headers.h"
#include "testing/wine_prefix.h"

namespace vxtest {

// Checks the x86 and x64 builds of `relative` (for example "pathsetup/pathsetup.exe") that
// exist; skips when neither does.
inline void expect_system_imports_only(const char* relative) {
    struct Build {
        const char* dir;
        const char* objdump;
        const char* format;
    };
    const Build builds[] = {
        {VAULTIX_MINGW_X86_DIR, "i686-w64-mingw32-objdump", "pei-i386"},
        {VAULTIX_MINGW_X64_DIR, "x86_64-w64-mingw32-objdump", "pei-x86-64"},
    };
    int checked = 0;
    for (const Build& build : builds) {
        const std::string program = windows_program(build.dir, relative);
        if (program.empty()) continue;
        SCOPED_TRACE(program);
        ++checked;
        PeHeaders headers = read_pe_headers(build.objdump, program);
        EXPECT_EQ(headers.format, build.format);
        EXPECT_FALSE(headers.dlls.empty());
        for (const std::string& dll : headers.dlls)
            EXPECT_TRUE(is_system_dll(dll)) << dll;
    }
    if (checked == 0) VXTEST_UNAVAILABLE("no Windows build of " << relative);
}

}  // namespace vxtest
