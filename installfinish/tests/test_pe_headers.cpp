// The Windows builds of installfinish import system DLLs only.
#include <gtest/gtest.h>

#include "testing/system_imports_check.h"

TEST(InstallFinishPe, BothWindowsBuildsImportSystemDllsOnly) {
    vxtest::expect_system_imports_only("installfinish/installfinish.exe");
}
