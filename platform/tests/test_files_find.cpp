// FindFirstFileA / FindNextFileA / FindClose.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_files_support.h"

using files_test::writeFile;

namespace {

class FilesFind : public files_test::SandboxTest {
  protected:
    std::filesystem::path install() const { return drives() / "k" / "install"; }

    // Every name a search returns, in order; empty when it finds nothing.
    std::vector<std::string> names(const char* pattern, DWORD* error = nullptr) {
        // The first match arrives with the handle itself, so it is stored before the loop asks for
        // more. The error is written only when the search cannot start.
        WIN32_FIND_DATAA data;
        HANDLE h = FindFirstFileA(pattern, &data);
        if (h == INVALID_HANDLE_VALUE) {
            if (error != nullptr) *error = GetLastError();
            return {};
        }
        std::vector<std::string> out{data.cFileName};
        while (FindNextFileA(h, &data))
            out.emplace_back(data.cFileName);
        // The last error is read before FindClose, which could change it. Any other code would
        // mean that the search broke off early.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(h));
        return out;
    }
};

uint64_t ticks(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

TEST_F(FilesFind, DescribesAPresentFile) {
    writeFile(install() / "opensc-tv.dll", std::string(1234, 'd'));
    struct stat st;
    ASSERT_EQ(stat((install() / "opensc-tv.dll").c_str(), &st), 0);

    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA("K:\\install\\opensc-tv.dll", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "opensc-tv.dll");
    EXPECT_EQ(data.nFileSizeLow, 1234u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    // FILETIME counts 100-nanosecond steps from 1601, and 11644473600 seconds lie between that and
    // 1970. A write time of 1 s and 250 ns gives 11644473601 * 10000000 + 2, the last 50 ns being
    // cut off.
    uint64_t expected = (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ULL) * 10000000ULL +
                        static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
    EXPECT_EQ(ticks(data.ftLastWriteTime), expected);
    EXPECT_FALSE(FindNextFileA(h, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    // The first close ended the handle, so a second one must be refused as invalid.
    EXPECT_FALSE(FindClose(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // The result carries the spelling on disk, not that of the pattern.
    EXPECT_EQ(names("K:\\install\\OPENSC-TV.DLL"), std::vector<std::string>{"opensc-tv.dll"})
        << "names are matched without case, as on Windows";
}

TEST_F(FilesFind, MissingFileOrFolder) {
    std::filesystem::create_directories(install());
    DWORD error = 0;
    EXPECT_TRUE(names("K:\\install\\pkcs15init-tv.dll", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A wildcard without matches gives the same error as a missing plain name, as long as the
    // folder exists.
    EXPECT_TRUE(names("K:\\install\\*.dll", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(names("K:\\nowhere\\pkcs15init-tv.dll", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(names("K:\\nowhere\\*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Wildcards are allowed only in the last part of the path; in a folder name they make the name
    // invalid.
    EXPECT_TRUE(names("K:\\in*\\a.dll", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(FilesFind, PatternsMatchLikeWindows) {
    // Brackets are ordinary characters in Windows patterns, unlike in shell ones, where [x] would
    // stand for the letter x.
    for (const char* name : {"b.dll", "A.DLL", "c.txt", "noext", "[x].dll"}) {
        writeFile(install() / name, "x");
    }
    std::filesystem::create_directories(install() / "d.dll");
    // Without write permission the file has to show the read-only attribute checked at the end.
    chmod((install() / "c.txt").c_str(), 0444);

    // The expected order ignores case by comparing lower-case letters: "[" is 0x5B and "a" is
    // 0x61, so "[x].dll" comes first. By raw bytes "A.DLL" (0x41) would lead. The folder d.dll
    // matches like a file.
    EXPECT_EQ(names("K:\\install\\*.dll"),
              (std::vector<std::string>{"[x].dll", "A.DLL", "b.dll", "d.dll"}));
    EXPECT_EQ(names("K:\\install\\?.TXT"), std::vector<std::string>{"c.txt"});
    EXPECT_EQ(names("K:\\install\\[x]*"), std::vector<std::string>{"[x].dll"});
    std::vector<std::string> all = names("K:\\install\\*.*");
    // On Windows *.* also matches names without a dot, so "noext" must be among the results.
    EXPECT_NE(std::find(all.begin(), all.end(), "noext"), all.end());

    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA("K:\\install\\d.dll", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    FindClose(h);
    h = FindFirstFileA("K:\\install\\c.txt", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes,
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    FindClose(h);
}

}  // namespace
