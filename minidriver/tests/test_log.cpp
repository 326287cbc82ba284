// The log writers at the level this program was built with (ROMINI_TEST_LOG_LEVEL): which
// message types reach the file, the line layout, truncation, and the hex dump layout. The file
// is written in text mode, so every line end is CR LF on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "md_log.h"
#include "test_env.h"

namespace romini_test {
namespace {

constexpr int kLevel = ROMINI_TEST_LOG_LEVEL;

bool Selected(int type) {
    return kLevel == 3 ? type <= 2 : type == kLevel;
}

// Suite names carry the level: the same tests run in one program per level.
#define ROMINI_CAT2(a, b) a##b
#define ROMINI_CAT(a, b) ROMINI_CAT2(a, b)
#define LOG_TEST ROMINI_CAT(RominiLogL, ROMINI_TEST_LOG_LEVEL)
#define LOG_NO_FOLDER ROMINI_CAT(RominiLogNoFolderL, ROMINI_TEST_LOG_LEVEL)

class LOG_TEST : public ::testing::Test {
  protected:
    LOG_TEST() { env.EnableLog(); }
    TempEnvironment env;
};

TEST_F(LOG_TEST, TheLevelIsTheBuildsOwn) {
    EXPECT_EQ(LogLevel(), kLevel);
}

TEST_F(LOG_TEST, EachLevelSelectsItsTypes) {
    for (int type = 0; type <= 3; ++type)
        LogMessage(type, "Gate", "type %d", type);
    std::string log = env.ReadLog();
    for (int type = 0; type <= 3; ++type) {
        bool written = log.find("|type " + std::to_string(type) + "\r\n") != std::string::npos;
        EXPECT_EQ(written, Selected(type) && type <= 2) << "type " << type;
    }
}

TEST_F(LOG_TEST, ALineHasTimestampPaddedTagAndMessage) {
    if (!Selected(MD_LOG_ERROR)) GTEST_SKIP() << "errors are not written at this level";
    LogMessage(MD_LOG_ERROR, "CardReadFile()", "Invalid parameter [%s]", "pcbData");
    LogMessage(MD_LOG_ERROR, "ATagThatIsLongerThanThirtyCharacters()", "long");
    LogMessage(MD_LOG_ERROR, nullptr, "no tag, no line");
    std::string log = env.ReadLog();
    const std::regex line(
        "\\d\\d/\\d\\d/\\d{4} - \\d\\d:\\d\\d:\\d\\d\\|                CardReadFile\\(\\)\\|"
        "Invalid parameter \\[pcbData\\]\r\n"
        "\\d\\d/\\d\\d/\\d{4} - "
        "\\d\\d:\\d\\d:\\d\\d\\|ATagThatIsLongerThanThirtyCharacters\\(\\)\\|"
        "long\r\n");
    EXPECT_TRUE(std::regex_match(log, line)) << log;
}

TEST_F(LOG_TEST, AMessageIsCutAt2047Characters) {
    if (!Selected(MD_LOG_ERROR)) GTEST_SKIP() << "errors are not written at this level";
    std::string message(3000, 'x');
    LogMessage(MD_LOG_ERROR, "Cut", "%s", message.c_str());
    std::string log = env.ReadLog();
    size_t start = log.rfind('|') + 1;
    EXPECT_EQ(log.size() - start, 2047u + 2u);  // the message and CR LF
}

TEST_F(LOG_TEST, HexDumpsAreWrittenAtEveryLevel) {
    BYTE bytes[17];
    for (int i = 0; i < 17; ++i)
        bytes[i] = (BYTE)i;
    LogHexDump(17, bytes);
    EXPECT_EQ(env.ReadLog(),
              "\r\n00000000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
              "\r\n00000010: 10 \r\n\r\n");
    env.ClearLog();
    LogHexDump(0, bytes);
    LogHexDump(-5, bytes);
    LogHexDump(4, nullptr);
    EXPECT_EQ(env.ReadLog(), "\r\n\r\n\r\n\r\n");
}

TEST(LOG_NO_FOLDER, NothingIsWrittenAndNothingCreated) {
    TempEnvironment env;
    LogMessage(MD_LOG_ERROR, "Tag", "message");
    LogMessage(MD_LOG_TRACE, "Tag", "message");
    BYTE b = 1;
    LogHexDump(1, &b);
    EXPECT_FALSE(std::filesystem::exists(env.Root() + "/drives/c/SmartCardMinidriverTest"));
}

}  // namespace
}  // namespace romini_test
