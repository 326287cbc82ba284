// The Windows builds of pathsetup import system DLLs only.
#include <gtest/gtest.h>

#include "system_imports_check.h"

TEST(PathSetupPe, BothWindowsBuildsImportSystemDllsOnly) {
    installer_test::expect_system_imports_only("pathsetup/pathsetup.exe");
}
