// SELECT, READ BINARY, GET DATA and the APDU envelope: a table of cases with status words.
#include "card_fixture.h"

namespace simcard::test {
namespace {

// GoogleTest builds a new fixture object for each test, so the current file set by one test does
// not carry over to the next.
class ReadCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        CardModel model = vxtest::demoCard();
        // 300 bytes (0x012C) is more than the 256 a short Le can ask for and more than one chunk
        // of 244, so one file serves both limits.
        Bytes data(300);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i);
        model.put_file({0x5015, 0x5099}, data);
        card = std::make_shared<VirtualCard>(std::move(model));
    }
    // Applies the same offset modulo 256 rule that SetUp uses to fill the file, so expected data
    // is computed without asking the card: bytes_hex(288, 12) gives 20 to 2B.
    std::string bytes_hex(size_t from, size_t count) {
        Bytes b;
        for (size_t i = from; i < from + count; ++i)
            b.push_back(static_cast<uint8_t>(i));
        return to_hex(b);
    }
    std::shared_ptr<VirtualCard> card;
};

TEST_F(ReadCommands, SelectCases) {
    // The steps share one card, so order matters. The last five walk the tree: to the MF, down to
    // 5015, to 5032 inside it, up to the MF, and up once more, where the same command now finds no
    // parent and gives 6A82.
    run_steps(*card, {
                         {"EF.DIR by path", "00A4080C022F00", "9000"},
                         {"leading 3F00 skipped", "00A4080C043F002F00", "9000"},
                         {"TokenInfo", "00A4080C0450155032", "*9000"},
                         {"TokenInfo with 3F00", "00A4080C063F0050155032", "9000"},
                         {"missing file", "00A4080C0450159999", "6A82"},
                         {"path through an EF", "00A4080C042F005015", "6A82"},
                         {"odd path", "00A4080C033F0050", "6A87"},
                         {"unknown P2", "00A4080202 2F00", "6A86"},
                         {"unknown P1", "00A4070C022F00", "6A86"},
                         {"by DF name", "00A4040C0CA000000063504B43532D3135", "9000"},
                         {"unknown DF name", "00A4040C03A00000", "6A82"},
                         {"MF by identifier", "00A4000C023F00", "9000"},
                         {"child by identifier", "00A4000C025015", "9000"},
                         {"relative path", "00A4090C025032", "9000"},
                         {"parent DF", "00A4030C", "9000"},
                         {"parent of the MF", "00A4030C", "6A82"},
                     });
}

TEST_F(ReadCommands, SelectWithFcpDescribesTheFile) {
    // The template's length 0E is 14 bytes: 80 02 012C is the size of 300, 82 01 01 the
    // descriptor, 83 02 5099 the identifier, and 8A 01 05 closes it; 9000 follows.
    EXPECT_EQ(tx(*card, "00A40800 04 50155099 00"), "620E8002012C820101830250998A01059000");
    EXPECT_EQ(tx(*card, "00A40800 02 5015 00").substr(0, 2), "62");
    const std::string key = tx(*card, "00A40804 04 50155101 00");
    EXPECT_NE(key.find("820109"), std::string::npos) << key;  // key file descriptor
    EXPECT_NE(key.find("A509830101840101850181"), std::string::npos) << key;
}

TEST_F(ReadCommands, ReadBinaryCases) {
    tx(*card, "00A4080C0450155099");
    // P1 P2 hold the offset: 0120 is 288, which leaves 12 bytes although Le asks for 256. 012C is
    // exactly the size and already gives 6B00. A P1 with its top bit set is no offset but a short
    // EF identifier. The c_str() pointers live until this whole statement ends, so run_steps must
    // not keep them.
    run_steps(*card, {
                         {"first 4 bytes", "00B0000004", (bytes_hex(0, 4) + "9000").c_str()},
                         {"Le 00 reads 256", "00B0000000", (bytes_hex(0, 256) + "9000").c_str()},
                         {"past the end returns what exists", "00B0012000",
                          (bytes_hex(288, 12) + "9000").c_str()},
                         {"extended Le", "00B000F4000100", (bytes_hex(244, 56) + "9000").c_str()},
                         {"offset at the end", "00B0012C04", "6B00"},
                         {"offset beyond the end", "00B07F0004", "6B00"},
                         {"short EF identifier", "00B0810004", "6A81"},
                         {"no Le", "00B00000", "6700"},
                         {"data field", "00B0000001AA04", "6700"},
                     });
    // Selecting a DF leaves no current EF, hence 6986; a key file can be current but is not
    // readable, hence 6981.
    tx(*card, "00A4080C025015");
    EXPECT_EQ(tx(*card, "00B0000004"), "6986");
    tx(*card, "00A4080C0450155101");
    EXPECT_EQ(tx(*card, "00B0000004"), "6981");
}

TEST_F(ReadCommands, ReadingInChunksOf244FindsTheEndLikeTheMinidriver) {
    tx(*card, "00A4080C0450155099");
    std::string all;
    // Offset 0 returns 244 bytes and offset 244 the remaining 56, which ends the loop. The 6B00
    // exit would be taken only if the size were a multiple of 244.
    for (size_t offset = 0;; offset += 244) {
        char cmd[16];
        std::snprintf(cmd, sizeof cmd, "00B0%04zXF4", offset);
        const std::string r = tx(*card, cmd);
        if (sw_of(r) != "9000") {
            EXPECT_EQ(r, "6B00");
            break;
        }
        all += r.substr(0, r.size() - 4);
        // A byte is two hex digits and the status word takes four, so a full chunk is 488 digits
        // before the status.
        if (r.size() - 4 < 244 * 2) break;
    }
    EXPECT_EQ(all, bytes_hex(0, 300));
}

TEST_F(ReadCommands, GetDataGivesTheChipSerialAtBytes10To15) {
    const std::string r = tx(*card, "00CA018100");
    ASSERT_EQ(sw_of(r), "9000");
    // 32 digits are 16 bytes, up to byte 15. Stopping here on a shorter answer keeps substr(20,
    // 12) inside the string.
    ASSERT_GE(r.size() - 4, 32u);
    EXPECT_EQ(r.substr(20, 12), "010203040506");
    run_steps(*card, {
                         {"other data object", "00CA9F7F00", "6A88"},
                         {"no Le is fine", "00CA0181", "*9000"},
                     });
}

TEST_F(ReadCommands, EnvelopeCases) {
    // No file is selected, yet the READ BINARY steps give class errors and not 6986, so the class
    // byte is judged before the current file.
    run_steps(*card, {
                         {"too short", "00A4", "6700"},
                         {"Lc larger than the data", "00A4080C043F00", "6700"},
                         {"extended Lc without its data", "00A4080C00000200", "6700"},
                         {"unknown instruction", "00FF000000", "6D00"},
                         {"proprietary class on an ISO command", "80B0000004", "6E00"},
                         {"chaining", "10B0000004", "6884"},
                         {"secure messaging", "0CB0000004", "6882"},
                         {"logical channel", "01B0000004", "6881"},
                         {"invalid class", "FFB0000004", "6E00"},
                         {"ISO class on a proprietary command", "0016000000", "6E00"},
                     });
}

TEST_F(ReadCommands, ResetForgetsTheCurrentFile) {
    tx(*card, "00A4080C0450155099");
    card->reset();
    EXPECT_EQ(tx(*card, "00B0000004"), "6986");
}

}  // namespace
}  // namespace simcard::test
