// The log of a short session (acquire, delete) at the level this program was built with: at
// level 3 the entry, trace and error lines in order; at 666 nothing but hex dumps.
#include <sstream>

#include "card_fixture.h"

namespace romini_test {
namespace {

constexpr int kLevel = ROMINI_TEST_LOG_LEVEL;

std::vector<std::string> Lines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // text mode: CR LF
        lines.push_back(line);
    }
    return lines;
}

// "tag|message" of a log line, without the timestamp and the padding of the tag.
std::string TagAndMessage(const std::string& line) {
    size_t first = line.find('|');
    if (first == std::string::npos) return line;
    size_t tag = line.find_first_not_of(' ', first + 1);
    return line.substr(tag);
}

// Suite names carry the level: the same tests run in one program per level.
#define ROMINI_CAT2(a, b) a##b
#define ROMINI_CAT(a, b) ROMINI_CAT2(a, b)
#define SESSION_LOG_TEST ROMINI_CAT(RominiSessionLogL, ROMINI_TEST_LOG_LEVEL)

class SESSION_LOG_TEST : public CardTest {
  protected:
    SESSION_LOG_TEST() { env.EnableLog(); }
};

TEST_F(SESSION_LOG_TEST, AShortSession) {
    P15Card spec = BasicCard();
    ASSERT_EQ(Load(spec), kOk);
    ASSERT_EQ(host->Delete(), kOk);
    std::string log = env.ReadLog();
    // The chip serial is dumped without a header line, whatever the level.
    const std::string uidDump = "\r\n00000000: 01 02 03 04 05 06 \r\n\r\n";
    EXPECT_NE(log.find(uidDump), std::string::npos) << log;
    if (kLevel == 666) {
        EXPECT_EQ(log, uidDump);
        return;
    }
    ASSERT_EQ(kLevel, 3);
    const std::vector<std::string> expected = {
        "CardAcquireContext()|Enter API -> P:",
        "CardAcquireContext()|Context, handle:[0x",
        "AddCardContext|Enter API -> P:",
        "CardOSGetGetCardUID|Enter API...",
        "CardOSGetGetCardUID|Exit API...",
        "AddKeyUsage|Enter API -> P:",
        "AddKeyUsage|KU: One Match found.",
        "AddKeyUsage|KU: One Match found: Case 3",
        "AddKeyUsage|CDF [0]: Sig [2048], keyExch [0]",
        "AddCardContext|PINs [1] : CERTs [1] : PRKs [1]",
        "AddCardContext|pkcs15_clear_dirinfo",
        "AddCardContext|pkcs15_clear_tokeninfo",
        "AddCardContext|pkcs15_clear_odf",
        "AddCardContext|pkcs15_clear_aodf",
        "AddCardContext|pkcs15_clear_prkdf",
        "AddCardContext|pkcs15_clear_cdf",
        "AddCardContext|Exit API...",
        "CardAcquireContext()|Exit API: [0x0]",
        "CardDeleteContext()|Enter API -> P:",
        "CardDeleteContext()|Context:[0x",
        "DeleteCardContext|Enter API -> P:",
        "DeleteCardContext|Exit API...",
        "CardDeleteContext()|Exit API: [0x0]",
    };
    size_t next = 0;
    std::vector<std::string> lines = Lines(log);
    for (const std::string& line : lines) {
        if (next < expected.size() && TagAndMessage(line).rfind(expected[next], 0) == 0) ++next;
    }
    EXPECT_EQ(next, expected.size())
        << "missing: " << expected[std::min(next, expected.size() - 1)] << "\n"
        << log;
    EXPECT_NE(log.find("AddCardContext|Cert [1][ID: 0x45][AUTH: 0x00][L: 0x02BC][L: 0x02BC]"),
              std::string::npos);
    EXPECT_NE(log.find("AddCardContext|CACert [1][ID: 0x50][AUTH: 0x01]"), std::string::npos);
    EXPECT_NE(log.find("AddCardContext|PRK [1][ID: 0x45][REFERENCE: 0x02][KEYUSAGE: 0x204]"),
              std::string::npos);
}

TEST_F(SESSION_LOG_TEST, ARefusalWritesOneErrorLineThenTheExitLine) {
    Bytes atr = kAtr12;
    atr[3] ^= 0xFF;
    Insert(BasicCard(), atr);
    ASSERT_EQ(host->Acquire(), kUnknownCard);
    std::vector<std::string> lines = Lines(env.ReadLog());
    if (kLevel == 666) {
        EXPECT_TRUE(lines.empty());
        return;
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(TagAndMessage(lines[1]), "CardAcquireContext()|Unknown card");
    EXPECT_EQ(TagAndMessage(lines[2]), "CardAcquireContext()|Exit API: [0x8010000D]");
}

}  // namespace
}  // namespace romini_test
