// The card image: round trip, persistence of every change, damaged images refused and never
// overwritten, changes by another process picked up at reset.
#include <algorithm>
#include <fstream>
#include <vector>

#include "card_fixture.h"
#include "simcard/card_image.h"

namespace simcard::test {
namespace {

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Compares two nodes and then their children in order. The size checks are ASSERTs because the
// loops index both vectors; a failure there leaves only the current call, so the other branches
// are still compared.
void expect_same_tree(const FileNode& a, const FileNode& b) {
    EXPECT_EQ(a.fid, b.fid);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.df_name, b.df_name);
    EXPECT_EQ(a.data, b.data);
    ASSERT_EQ(a.pins.size(), b.pins.size());
    for (size_t i = 0; i < a.pins.size(); ++i) {
        EXPECT_TRUE(a.pins[i].value.equals(b.pins[i].value.bytes()));
        EXPECT_EQ(a.pins[i].tries_left, b.pins[i].tries_left);
        EXPECT_EQ(a.pins[i].unblock_reference, b.pins[i].unblock_reference);
        EXPECT_EQ(a.pins[i].unblocking, b.pins[i].unblocking);
    }
    EXPECT_EQ(a.key.reference, b.key.reference);
    EXPECT_EQ(a.key.usage, b.key.usage);
    EXPECT_EQ(a.key.auth_pin, b.key.auth_pin);
    // Nodes without a key have nothing to encode. Where there is one, its public half stands for
    // the pair.
    if (!a.key.key.empty()) {
        EXPECT_EQ(a.key.key.public_der(), b.key.key.public_der());
    }
    ASSERT_EQ(a.children.size(), b.children.size());
    for (size_t i = 0; i < a.children.size(); ++i)
        expect_same_tree(a.children[i], b.children[i]);
}

TEST(CardImage, RoundTripKeepsEverything) {
    TempDir dir;
    save_image(vxtest::demoCard(), dir / "card.json");
    const CardModel back = load_image(dir / "card.json");
    EXPECT_EQ(back.atr, vxtest::demoCard().atr);
    EXPECT_EQ(back.serial, vxtest::demoCard().serial);
    expect_same_tree(back.mf, vxtest::demoCard().mf);
    const auto perms = std::filesystem::status(dir / "card.json").permissions();
    // The image holds PINs and private keys, so other users of the system must not be able to read
    // it.
    EXPECT_EQ(perms & std::filesystem::perms::others_read, std::filesystem::perms::none);
}

TEST(CardImage, EveryChangeIsSavedAtOnce) {
    TempDir dir;
    // The temporary card exists only to write the file; everything after this line works from the
    // file.
    VirtualCard(vxtest::demoCard()).attach_image(dir / "card.json");
    {
        // The block destroys this card before the file is opened again, so what the second card
        // knows can only have come from disk.
        auto card = VirtualCard::open(dir / "card.json");
        tx(*card, "00A4080C025015");
        EXPECT_EQ(tx(*card, "002000810439393939"), "63C2");
        EXPECT_EQ(tx(*card, "002000810431323334"), "9000");
        // P1 01 carries just the new PIN, 5555, with no old one; the right PIN was verified one
        // step earlier.
        EXPECT_EQ(tx(*card, "0024018104 35353535"), "9000");
        // Leaves two things to find after reopening: the changed PIN and a counter at 2 of 3.
        EXPECT_EQ(tx(*card, "002000810439393939"), "63C2");
    }
    auto card = VirtualCard::open(dir / "card.json");
    tx(*card, "00A4080C025015");
    // VERIFY without data asks for the counter and does not use up a try, so the right PIN can
    // still be checked next.
    EXPECT_EQ(tx(*card, "00200081"), "63C2");
    EXPECT_EQ(tx(*card, "002000810435353535"), "9000");
}

TEST(CardImage, DamagedImagesAreRefusedWithAReasonAndLeftAsTheyAre) {
    TempDir dir;
    save_image(vxtest::demoCard(), dir / "good.json");
    const std::string good = read_text(dir / "good.json");
    // Damages one spot of a good image, the first match. The expectation guards against a change
    // in the file's wording, after which a case would no longer test what it names.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string content;
        const char* reason;
    };
    // Each case breaks one thing, and reason is a piece of the message it must produce. In the
    // last one the 64 brackets sit inside the image's own object, which makes 65 levels, one more
    // than allowed.
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() / 2), "not valid JSON"},
        {"empty", "", "not valid JSON"},
        {"another format", "{\"format\": \"x\"}", "not a Vaultix card image"},
        {"newer schema", replace("\"schema\": 1", "\"schema\": 2"), "schema 2"},
        {"bad hex", replace("\"serial\": \"010203040506\"", "\"serial\": \"01020304050G\""),
         "serial"},
        {"short serial", replace("\"serial\": \"010203040506\"", "\"serial\": \"0102\""), "serial"},
        {"tries above the maximum", replace("\"tries_left\": 3", "\"tries_left\": 9"),
         "tries_left"},
        {"damaged key", replace("MII", "XXX"), "pem"},
        {"unknown file type", replace("\"type\": \"ef\"", "\"type\": \"xx\""), "file type"},
        {"arrays nested 40,000 deep", std::string(40000, '['), "nested deeper than 64 levels"},
        {"deep value in a good image",
         replace("\"schema\": 1",
                 "\"schema\": 1, \"x\": " + std::string(64, '[') + std::string(64, ']')),
         "nested deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        const auto file = dir / "bad.json";
        write_text(file, c.content);
        try {
            VirtualCard::open(file);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const ImageError& e) {
            // The message has to name the file as well as the reason, so that a user with several
            // images knows which one is meant.
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
                << c.what << ": " << e.what();
        }
        // Refusing an image must not rewrite it, or the data that might still be recovered would
        // be lost.
        EXPECT_EQ(read_text(file), c.content) << c.what;
    }
    EXPECT_THROW(load_image(dir / "missing.json"), ImageError);
}

// Nesting is bounded, not forbidden: brackets inside strings do not count, and an image that
// stays within the bound still loads.
TEST(CardImage, NestingWithinTheBoundLoads) {
    TempDir dir;
    save_image(vxtest::demoCard(), dir / "good.json");
    std::string text = read_text(dir / "good.json");
    // The 100 brackets in the note are text, and the escaped quote must not end that string early.
    // The 63 real brackets inside the image's object reach exactly 64 levels, the deepest that is
    // accepted.
    const std::string extra = "\"schema\": 1, \"note\": \"" + std::string(100, '[') + "\\\"{\", " +
                              "\"x\": " + std::string(63, '[') + std::string(63, ']');
    // 11 is the length of the text being replaced, quotes included.
    text.replace(text.find("\"schema\": 1"), 11, extra);
    write_text(dir / "card.json", text);
    EXPECT_EQ(load_image(dir / "card.json").serial, vxtest::demoCard().serial);
}

TEST(CardImage, ResetPicksUpAnotherProcessesChangeAndNeverOverwritesDamage) {
    TempDir dir;
    const auto file = dir / "card.json";
    VirtualCard(vxtest::demoCard()).attach_image(file);
    // Opened before the writer makes its change, so this card starts with the old PIN in memory.
    auto reader = VirtualCard::open(file);
    {
        auto writer = VirtualCard::open(file);  // stands for the card management tool
        tx(*writer, "00A4080C025015");
        // P1 00 sends the old PIN 1234 followed by the new one, 6666.
        tx(*writer, "002400810831323334 36363636");
    }
    reader->reset();
    tx(*reader, "00A4080C025015");
    EXPECT_EQ(tx(*reader, "002000810436363636"), "9000");

    write_text(file, "{ damaged");
    reader->reset();
    // The PIN is the right one, yet the card answers 6F00: the failed reload makes it refuse
    // commands before they are carried out, so nothing is saved over the damaged file.
    EXPECT_EQ(tx(*reader, "002000810436363636"), "6F00");
    EXPECT_EQ(read_text(file), "{ damaged");
}

// When the image cannot be saved (here its folder is gone), a command that would change the
// card fails as on a card whose memory fails, and the card stays as it was, also in memory:
// PIN tries are not lost, a PIN is not verified by a reset counter that was not stored.
TEST(CardImage, ChangeThatCannotBeSavedFailsAndChangesNothing) {
    struct Case {
        const char* what;
        std::vector<const char*> before;  // run while the image can be saved
        const char* command;              // answered 65 81 while it cannot
        const char* status_after;         // VERIFY without data, image back in place
    };
    // In the last column 63C3 and 63C2 are the tries left, 6983 is a blocked PIN and 9000 a PIN
    // still verified. The right PIN after a wrong one would put the counter back to 3; as that
    // cannot be stored, it stays at 2 and the PIN counts as not verified. The unblock case first
    // uses up all three tries, then sends the PUK and a new PIN, and the PIN must stay blocked.
    const Case cases[] = {
        {"wrong PIN", {}, "002000810439393939", "63C3"},
        {"right PIN after a wrong one", {"002000810439393939"}, "002000810431323334", "63C2"},
        {"PIN change", {}, "00240081083132333435353535", "63C3"},
        {"unblock with a new PIN",
         {"002000810439393939", "002000810439393939", "002000810439393939"},
         "002C00810C313233343536373835353535",
         "6983"},
        {"file update", {"002000810431323334", "00A4080C0450155032"}, "00D6000001AA", "9000"},
        {"file creation", {"002000810431323334"}, "00E000000D620B80020010820101830260AA", "9000"},
        {"file deletion", {"002000810431323334"}, "00E40000025032", "9000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::create_directory(dir / "cards");
        const auto image = dir / "cards" / "card.json";
        VirtualCard(vxtest::demoCard()).attach_image(image);
        auto card = VirtualCard::open(image);
        tx(*card, "00A4080C025015");
        for (const char* step : c.before)
            tx(*card, step);
        // Taken after the preparing steps, since those change the image themselves.
        const std::string stored = read_text(image);

        // Moving the folder away makes saving fail while the file itself stays intact, so it can
        // be put back unchanged.
        std::filesystem::rename(dir / "cards", dir / "away");
        EXPECT_EQ(tx(*card, c.command), "6581");
        std::filesystem::rename(dir / "away", dir / "cards");

        EXPECT_EQ(read_text(image), stored);
        // Writing the card's memory out in the image format lets one text comparison cover the
        // whole model.
        save_image(card->snapshot(), dir / "memory.json");
        EXPECT_EQ(read_text(dir / "memory.json"), stored);
        EXPECT_EQ(tx(*card, "00200081"), c.status_after);
    }
}

// Once the image can be saved again, the same command works and is stored.
TEST(CardImage, WrongPinCountsAgainOnceTheImageCanBeSaved) {
    TempDir dir;
    std::filesystem::create_directory(dir / "cards");
    const auto image = dir / "cards" / "card.json";
    VirtualCard(vxtest::demoCard()).attach_image(image);
    auto card = VirtualCard::open(image);
    tx(*card, "00A4080C025015");
    std::filesystem::rename(dir / "cards", dir / "away");
    EXPECT_EQ(tx(*card, "002000810439393939"), "6581");
    // Neither failed attempt may use a try. The first one that can be stored therefore answers
    // 63C2, 3 less 1; had the others counted, fewer would be left.
    EXPECT_EQ(tx(*card, "002000810439393939"), "6581");
    std::filesystem::rename(dir / "away", dir / "cards");
    EXPECT_EQ(tx(*card, "002000810439393939"), "63C2");
    EXPECT_EQ(load_image(image).find(layout::kApp)->pin(1)->tries_left, 2);
}

TEST(CardImage, NoTemporaryFilesAreLeftBehind) {
    TempDir dir;
    VirtualCard(vxtest::demoCard()).attach_image(dir / "card.json");
    auto card = VirtualCard::open(dir / "card.json");
    tx(*card, "00A4080C025015");
    for (int i = 0; i < 5; ++i)
        tx(*card, "002000810431323334");
    // A wrong PIN lowers the counter, so at least one save happens after opening.
    tx(*card, "002000810439393939");
    // The image and the lock beside it that its users take turns on.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, std::vector<std::string>({"card.json", "card.json.lock"}));
}

}  // namespace
}  // namespace simcard::test
