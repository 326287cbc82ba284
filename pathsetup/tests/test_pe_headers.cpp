// The Windows builds of pathsetup import system DLLs only.
#include <gtest/gtest.h>

#include "testing/system_imports_check.h"

TEST(PathSetupPe, BothWindowsBuildsImportSystemDllsOnly) {
    vxtest::expect_system_imports_only("pathsetup/pathsetup.exe");
}
