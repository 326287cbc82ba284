// The Windows builds of installfinish import system DLLs only.
#include <gtest/gtest.h>

#include "system_imports_check.h"

TEST(InstallFinishPe, BothWindowsBuildsImportSystemDllsOnly) {
    installer_test::expect_system_imports_only("installfinish/installfinish.exe");
}
