// CopyFileA and DeleteFileA, as the installation completion tool uses them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_files_support.h"

using files_test::readFile;
using files_test::writeFile;

namespace {

// Pairs each Windows path with its place on disk. Drive C is the folder "c" under drives(), but
// the system32 path leads to systemDir(), outside that drive folder.
class FilesCopy : public files_test::SandboxTest {
  protected:
    const char* kSource = "C:\\Kit\\install\\opensc-tv.dll";
    const char* kTarget = "C:\\Windows\\system32\\opensc-tv.dll";
    std::filesystem::path sourceOnDisk() const {
        return drives() / "c" / "Kit" / "install" / "opensc-tv.dll";
    }
    std::filesystem::path targetOnDisk() const { return systemDir() / "opensc-tv.dll"; }

    void SetUp() override {
        // Each test starts with the source present and an empty system folder, so a target exists
        // only where a test makes one.
        writeFile(sourceOnDisk(), "new library");
        std::filesystem::create_directories(systemDir());
    }

    DWORD copyError(const char* from, const char* to, BOOL failIfExists) {
        // The last error is cleared first, so a code left by an earlier call cannot pass for this
        // one's.
        SetLastError(0);
        EXPECT_FALSE(CopyFileA(from, to, failIfExists));
        return GetLastError();
    }

    // Counts direct entries, folders included, so a leftover temporary file shows up as one too
    // many.
    size_t filesIn(const std::filesystem::path& folder) const {
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(folder);
             it != std::filesystem::directory_iterator(); ++it) {
            ++n;
        }
        return n;
    }
};

TEST_F(FilesCopy, ReplacesTheDestinationWhole) {
    // The old text is longer, so overwriting without cutting the file would leave its tail behind.
    writeFile(targetOnDisk(), "old library, longer than the new one");
    // Entry 0 is the access time and entry 1 the write time. A moment far in the past cannot be
    // mistaken for the time of the copy.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, sourceOnDisk().c_str(), old, 0), 0);
    ASSERT_TRUE(CopyFileA(kSource, kTarget, FALSE));
    EXPECT_EQ(readFile(targetOnDisk()), "new library");
    EXPECT_EQ(filesIn(systemDir()), 1u) << "no temporary file is left";
    struct stat st;
    ASSERT_EQ(stat(targetOnDisk().c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << "the write time is copied, as on Windows";
}

TEST_F(FilesCopy, FailIfExists) {
    writeFile(targetOnDisk(), "old");
    EXPECT_EQ(copyError(kSource, kTarget, TRUE), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(readFile(targetOnDisk()), "old");
    // With the target gone, the same flag must let the copy through.
    std::filesystem::remove(targetOnDisk());
    ASSERT_TRUE(CopyFileA(kSource, kTarget, TRUE));
    EXPECT_EQ(readFile(targetOnDisk()), "new library");
    EXPECT_EQ(filesIn(systemDir()), 1u);
}

TEST_F(FilesCopy, MissingSourceOrFolders) {
    // A missing name in an existing folder is "file not found"; a missing folder, on the source or
    // the target side, is "path not found".
    EXPECT_EQ(copyError("C:\\Kit\\install\\missing.dll", kTarget, FALSE),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(copyError("C:\\Nowhere\\opensc-tv.dll", kTarget, FALSE),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(copyError(kSource, "C:\\Nowhere\\opensc-tv.dll", FALSE),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists(targetOnDisk()));
}

TEST_F(FilesCopy, UnwritableDestination) {
    // Below a regular file nothing can be created, whoever runs the test.
    EXPECT_EQ(copyError(kSource, "C:\\Kit\\install\\opensc-tv.dll\\x.dll", FALSE),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A folder in the destination's place cannot be replaced by a file.
    std::filesystem::create_directories(targetOnDisk());
    EXPECT_EQ(copyError(kSource, kTarget, FALSE), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The one entry is the folder itself, so the failed copy left no temporary file beside it.
    EXPECT_EQ(filesIn(systemDir()), 1u);
    // The checks above have already run for root too; only the permission part is left out.
    if (geteuid() == 0) GTEST_SKIP() << "folder permissions do not stop root";
    std::filesystem::remove(targetOnDisk());
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    ASSERT_EQ(chmod(systemDir().c_str(), 0500), 0);
    EXPECT_EQ(copyError(kSource, kTarget, FALSE), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FilesCopy, DeleteFile) {
    ASSERT_TRUE(DeleteFileA(kSource));
    EXPECT_FALSE(std::filesystem::exists(sourceOnDisk()));
    SetLastError(0);
    // The second delete finds the folder but no file, hence "file not found" and not "path not
    // found".
    EXPECT_FALSE(DeleteFileA(kSource));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteFileA("C:\\Kit"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "folders are refused";
}

}  // namespace
