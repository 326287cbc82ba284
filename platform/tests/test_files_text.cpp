// platform_fopen: Windows text mode turns "\n" into CR LF on disk and back; 'b' is plain.
#include <gtest/gtest.h>
#include <errno.h>

#include <string>

#include "test_files_support.h"

using files_test::readFile;
using files_test::writeFile;

namespace {

// Checks newline translation by looking at one log file from two sides: append and readAll go
// through platform_fopen with the Win32 path in kLog, while readFile and writeFile handle the raw
// bytes at logOnDisk. Tests that write through platform_fopen create the log's folder beforehand,
// because opening for append does not create it; Failures depends on that folder being absent.
class FilesText : public files_test::SandboxTest {
  protected:
    const char* kLog = "C:\\SmartCardMinidriverTest\\ROMINI.LOG";
    std::filesystem::path logOnDisk() const {
        return drives() / "c" / "SmartCardMinidriverTest" / "ROMINI.LOG";
    }

    void append(const char* mode, const std::string& text) {
        FILE* f = platform_fopen(kLog, mode);
        // A fatal assertion leaves append alone, not the calling test, which goes on to its own
        // comparison of the bytes on disk.
        ASSERT_NE(f, nullptr) << mode;
        fputs(text.c_str(), f);
        EXPECT_EQ(fclose(f), 0);
    }

    std::string readAll(const char* mode) {
        FILE* f = platform_fopen(kLog, mode);
        EXPECT_NE(f, nullptr) << mode;
        // ASSERT macros need a void function, so a failed open is recorded by EXPECT and then left
        // by hand before fread can get a null stream.
        if (f == nullptr) return {};
        std::string out;
        char buf[1000];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
        return out;
    }
};

TEST_F(FilesText, TextAppendWritesCrLf) {
    std::filesystem::create_directories(logOnDisk().parent_path());
    append("a", "Enter API -> P:00000001\nline two\n");
    append("at", "third\n");
    append("ab", "binary\n");
    EXPECT_EQ(readFile(logOnDisk()), "Enter API -> P:00000001\r\nline two\r\nthird\r\nbinary\n");
}

TEST_F(FilesText, TextReadsCrLfAsNewline) {
    // A CR LF that straddles the stream's read chunks, a lone CR and a CR at the very end.
    std::string disk =
        std::string(4095, 'x') + "\r\n" + std::string(5000, 'y') + "\r\n" + "lone\rcr\r\n\r\nend\r";
    // The first CR sits at offset 4095 and its LF at 4096, so a reader taking 4096 bytes at a time
    // gets the pair in two separate reads.
    writeFile(logOnDisk(), disk);
    std::string expected =
        std::string(4095, 'x') + "\n" + std::string(5000, 'y') + "\n" + "lone\rcr\n\nend\r";
    EXPECT_EQ(readAll("r"), expected);
    EXPECT_EQ(readAll("rt"), expected);
    EXPECT_EQ(readAll("rb"), disk);
}

TEST_F(FilesText, FlushAndRewindWork) {
    std::filesystem::create_directories(logOnDisk().parent_path());
    FILE* f = platform_fopen(kLog, "w+");
    ASSERT_NE(f, nullptr);
    fputs("one\ntwo\n", f);
    ASSERT_EQ(fflush(f), 0);
    EXPECT_EQ(readFile(logOnDisk()), "one\r\ntwo\r\n") << "fflush reaches the file";
    // The position is at the end after the writes, and an update stream needs a flush or a
    // reposition before it may switch from writing to reading.
    rewind(f);
    char line[16];
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "one\n");
    fclose(f);
}

TEST_F(FilesText, Failures) {
    errno = 0;
    EXPECT_EQ(platform_fopen(kLog, "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform_fopen(kLog, "a"), nullptr) << "the log's folder is never created";
    EXPECT_EQ(platform_fopen(kLog, "q"), nullptr);
    EXPECT_EQ(platform_fopen(nullptr, "r"), nullptr);
}

}  // namespace
