// CardReadFile: every file answered from the state record, the argument checks in their order,
// the key file names, and the file functions that refuse.
#include <cstring>
#include <string>

#include "entry_cards.h"
#include "log_lines.h"
#include "md_files.h"

namespace romini_test {
namespace {

// Reads files through CardReadFile from a loaded card with two containers and compares the bytes,
// the refusals and the host's memory blocks. SetUp loads the card and notes how many blocks are
// live; Read then hands a test a copy of the content and frees the block the call allocated. Tests
// that need the raw outputs, such as the size after a failed allocation, call the entry point
// themselves.
class RominiReadFile : public CardTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(Load(TwoContainerCard()), kOk);
        // Loading may leave blocks live, so the leak check compares against this number and not
        // against zero.
        liveAfterLoad = HostAllocator::LiveBlocks();
    }
    size_t liveAfterLoad = 0;

    // Reads a file; on success the content is copied out and the host block freed.
    DWORD Read(const char* dir, const char* file, Bytes* out = nullptr, DWORD flags = 0) {
        PBYTE pb = nullptr;
        DWORD cb = 0;
        DWORD rc = CardReadFile(&host->Data(), (LPSTR)dir, (LPSTR)file, flags, &pb, &cb);
        if (rc == kOk) {
            if (out != nullptr) out->assign(pb, pb + cb);
            HostAllocator::Free(pb);
        } else {
            // A failed call must hand out no block, which is why the pointer starts as null and
            // nothing is freed here.
            EXPECT_EQ(pb, nullptr);
        }
        return rc;
    }
};

// Case i breaks its own argument and, before it, those of every later case: the refusal must
// name case i's argument, which only holds when the checks run in this order.
TEST_F(RominiReadFile, ArgumentChecksInOrder) {
    // The defaults describe a read that succeeds, "cardid" in the root; the two bools stand for
    // null output pointers.
    struct Args {
        const char* dir = nullptr;
        const char* file = "cardid";
        DWORD flags = 0;
        bool nullData = false;
        bool nullLength = false;
    };
    struct Case {
        void (*change)(Args&);
        const char* line;
    };
    // Names of nine characters, "mscpmscpm" and "cmapfile1", are refused as parameters, while
    // eight-character names such as "cmapfile" pass this check.
    const Case cases[] = {
        {[](Args& a) { a.file = nullptr; }, "Invalid parameter [pszFileName]"},
        {[](Args& a) { a.nullData = true; }, "Invalid parameter [ppbData]"},
        {[](Args& a) { a.nullLength = true; }, "Invalid parameter [pcbData]"},
        {[](Args& a) { a.dir = ""; }, "Invalid parameter [pszDirectoryName]"},
        {[](Args& a) { a.dir = "mscpmscpm"; }, "Invalid parameter [pszDirectoryName]"},
        {[](Args& a) { a.file = "cmapfile1"; }, "Invalid parameter [pszFileName]"},
        {[](Args& a) { a.flags = 1; }, "Invalid parameter [dwFlags]"},
    };
    env.EnableLog();
    auto read = [&](const Args& a, PBYTE* pb) {
        DWORD cb = 0;
        return CardReadFile(&host->Data(), (LPSTR)a.dir, (LPSTR)a.file, a.flags,
                            a.nullData ? nullptr : pb, a.nullLength ? nullptr : &cb);
    };
    const size_t n = sizeof cases / sizeof cases[0];
    for (size_t i = 0; i < n; ++i) {
        Args a;
        // Applies the changes from the last case down to i, so case i has the final word on a
        // field that two cases set. With i = 3, dir is first "mscpmscpm" and then "".
        for (size_t j = n; j-- > i;)
            cases[j].change(a);
        env.ClearLog();
        PBYTE pb = nullptr;
        EXPECT_EQ(read(a, &pb), kInvalidParameter) << cases[i].line;
        const Refusal r = LastRefusal(env);
        EXPECT_EQ(r.error, std::string("CardReadFile()|") + cases[i].line) << i;
        EXPECT_EQ(r.exit, ExitLine("CardReadFile()", kInvalidParameter)) << i;
        EXPECT_EQ(pb, nullptr);
    }
    // An empty file name is refused with the same line as a null one; it does not count as a
    // missing file.
    Args emptyName;
    emptyName.file = "";
    PBYTE pb = nullptr;
    EXPECT_EQ(read(emptyName, &pb), kInvalidParameter);
    EXPECT_EQ(LastRefusal(env).error, "CardReadFile()|Invalid parameter [pszFileName]");

    // Names that pass the checks but name nothing.
    const struct {
        // Names are case-sensitive and belong to one directory: "cmapfile" is not found in the
        // root, nor "cardid" in "mscp". An unknown directory has its own code, whatever the file
        // name.
        const char* dir;
        const char* file;
        DWORD expected;
    } missing[] = {
        {"MSCP", "cmapfile", (DWORD)SCARD_E_DIR_NOT_FOUND},
        {"other", "cardid", (DWORD)SCARD_E_DIR_NOT_FOUND},
        {nullptr, "cmapfile", kFileNotFound},
        {nullptr, "CARDID", kFileNotFound},
        {"mscp", "cardid", kFileNotFound},
    };
    for (const auto& c : missing) {
        Args a;
        a.dir = c.dir;
        a.file = c.file;
        env.ClearLog();
        EXPECT_EQ(read(a, &pb), c.expected) << (c.dir ? c.dir : "(null)") << "/" << c.file;
        const Refusal r = LastRefusal(env);
        // Both codes log the same error text, so only the exit line tells a missing directory from
        // a missing file.
        EXPECT_EQ(r.error, "CardReadFile()|File not found") << c.file;
        EXPECT_EQ(r.exit, ExitLine("CardReadFile()", c.expected)) << c.file;
        EXPECT_EQ(pb, nullptr);
    }
    // The output pointers are null as well, yet the log names pCardData, so the context is checked
    // before them.
    EXPECT_EQ(CardReadFile(nullptr, nullptr, (LPSTR) "cardid", 0, nullptr, nullptr),
              kInvalidParameter);
    EXPECT_EQ(LastRefusal(env).error, "CardReadFile()|Invalid parameter [pCardData]");
    EXPECT_EQ(HostAllocator::LiveBlocks(), liveAfterLoad);
}

TEST_F(RominiReadFile, RootFilesComeFromTheRecord) {
    Bytes cardid, cardcf, cardapps;
    ASSERT_EQ(Read(nullptr, "cardid", &cardid), kOk);
    ASSERT_EQ(Read(nullptr, "cardcf", &cardcf), kOk);
    ASSERT_EQ(Read(nullptr, "cardapps", &cardapps), kOk);
    // The six bytes 01 to 06 are filled up with FF to 16; the same six digits pairs appear in the
    // container names of the map.
    EXPECT_EQ(cardid, Hex("01 02 03 04 05 06 FF FF FF FF FF FF FF FF FF FF"));
    EXPECT_EQ(cardcf, Bytes(6, 0));
    // The ASCII letters "mscp" padded with zeros to eight bytes.
    EXPECT_EQ(cardapps, Hex("6D 73 63 70 00 00 00 00"));
}

TEST_F(RominiReadFile, ContainerMapOfTwoContainers) {
    Bytes map;
    ASSERT_EQ(Read("mscp", "cmapfile", &map), kOk);
    // 32 records of 86 bytes make 2752; the file always has room for all of them, however few
    // containers the card has.
    ASSERT_EQ(map.size(), 2752u);
    ASSERT_EQ(sizeof(CONTAINER_MAP_RECORD), 86u);
    for (int i = 0; i < 2; ++i) {
        // The record is read byte by byte at fixed offsets, so the layout itself is tested and not
        // just the struct.
        const uint8_t* rec = map.data() + i * 86;
        std::string name;
        // The name takes 40 UTF-16 units, low byte first, and ends at the first zero unit.
        for (int c = 0; c < 40 && (rec[2 * c] | rec[2 * c + 1]) != 0; ++c) {
            EXPECT_EQ(rec[2 * c + 1], 0);
            name += (char)rec[2 * c];
        }
        EXPECT_EQ(name, i == 0 ? "CT_010203040506_00" : "CT_010203040506_01");
        // Bit 0 marks a valid container and bit 1 the default one, so the first has 3 and the
        // second 1.
        EXPECT_EQ(rec[80], i == 0 ? 3 : 1);
        EXPECT_EQ(rec[81], 0);
        // Key sizes in bits, low byte first: 00 04 reads as 1024. A container here has either a
        // signature or an exchange key, and the other size is 0.
        const int sig = rec[82] | rec[83] << 8, kx = rec[84] | rec[85] << 8;
        EXPECT_EQ(sig, i == 0 ? 1024 : 0);
        EXPECT_EQ(kx, i == 0 ? 0 : 1024);
    }
    EXPECT_EQ(Bytes(map.begin() + 2 * 86, map.end()), Bytes(30 * 86, 0));
}

TEST_F(RominiReadFile, EmptyCardHasAnAllZeroMap) {
    P15Card spec;
    // Replaces the card from SetUp with one that has no containers; the map must keep its full
    // size.
    ASSERT_EQ(Load(spec), kOk);
    Bytes map;
    ASSERT_EQ(Read("mscp", "cmapfile", &map), kOk);
    EXPECT_EQ(map, Bytes(2752, 0));
}

TEST_F(RominiReadFile, KeyFileNames) {
    // Built the same way as the card SetUp loaded, so its certificates serve as the expected
    // content.
    const P15Card spec = TwoContainerCard();
    struct Case {
        const char* name;
        DWORD expected;
        int cert;  // certificate served, -1 for none
    };
    // "ksc" goes with a signature key and "kxc" with an exchange key, so container 0 answers only
    // to the first and container 1 only to the second. The rest fail on an index without a
    // container, on digits that are not hexadecimal, on the wrong length or on an unknown prefix.
    const Case cases[] = {
        {"ksc00", kOk, 0},
        {"kxc01", kOk, 1},
        {"kxc00", kFileNotFound, -1},
        {"ksc01", kFileNotFound, -1},
        {"ksc02", kFileNotFound, -1},
        {"ksc1F", kFileNotFound, -1},
        {"kscZZ", kFileNotFound, -1},
        {"ksc0", kFileNotFound, -1},
        {"ksc000", kFileNotFound, -1},
        {"kyc00", kFileNotFound, -1},
    };
    for (const Case& c : cases) {
        Bytes content;
        EXPECT_EQ(Read("mscp", c.name, &content), c.expected) << c.name;
        if (c.cert >= 0) {
            EXPECT_EQ(content, spec.certs[c.cert].der) << c.name;
        }
    }
}

TEST(RominiKeyFileIndex, HexadecimalEitherCase) {
    // 1F is 1 * 16 + 15 = 31. Only the name is parsed here, so an index without a container still
    // comes back, and -1 means the digits are not hexadecimal.
    EXPECT_EQ(KeyFileIndex("ksc1F"), 31);
    EXPECT_EQ(KeyFileIndex("ksc1f"), 31);
    EXPECT_EQ(KeyFileIndex("kxc0a"), 10);
    EXPECT_EQ(KeyFileIndex("kscZZ"), -1);
    EXPECT_EQ(KeyFileIndex("kxcZZ"), -1);
}

TEST_F(RominiReadFile, AllocationFailureKeepsTheSize) {
    // Starts as non-null so that the null afterwards proves the call cleared it, while the size
    // still reports the 16 bytes of "cardid".
    PBYTE pb = (PBYTE)1;
    DWORD cb = 0;
    HostAllocator::FailAllocationForTest(0);
    EXPECT_EQ(CardReadFile(&host->Data(), nullptr, (LPSTR) "cardid", 0, &pb, &cb), kNoMemory);
    EXPECT_EQ(pb, nullptr);
    EXPECT_EQ(cb, 16u);
}

TEST_F(RominiReadFile, RootStoreIsPkcs7) {
    Bytes store;
    ASSERT_EQ(Read("mscp", "msroots", &store), kOk);
    std::string path = env.Root() + "/msroots.p7b";
    WriteFile(path, std::string(store.begin(), store.end()));
    // Starts at -1 so that a status that was never set cannot pass for success.
    int status = -1;
    std::string printed =
        RunCommand("openssl pkcs7 -inform DER -print_certs -noout -in " + path, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(printed.find("CN = Root"), std::string::npos) << printed;
}

TEST_F(RominiReadFile, ServingTouchesNoCard) {
    // Drops the commands sent while SetUp loaded the card, so the zero below counts only the
    // reads.
    card->ResetCounters();
    for (const char* file : {"cardid", "cardcf", "cardapps"})
        ASSERT_EQ(Read(nullptr, file), kOk);
    ASSERT_EQ(Read("mscp", "cmapfile"), kOk);
    ASSERT_EQ(Read("mscp", "ksc00"), kOk);
    EXPECT_EQ(card->Commands(), 0u);
}

// Runs without a card: null arguments still give "unsupported", so no argument is checked first.
TEST(RominiFileRefusals, WritingFunctionsRefuseWhateverTheArguments) {
    EXPECT_EQ(CardCreateDirectory(nullptr, nullptr, InvalidDirAc), kUnsupported);
    EXPECT_EQ(CardDeleteDirectory(nullptr, nullptr), kUnsupported);
    EXPECT_EQ(CardCreateFile(nullptr, nullptr, nullptr, 0, InvalidAc), kUnsupported);
    EXPECT_EQ(CardGetFileInfo(nullptr, nullptr, nullptr, nullptr), kUnsupported);
    EXPECT_EQ(CardWriteFile(nullptr, nullptr, nullptr, 0, nullptr, 0), kUnsupported);
    EXPECT_EQ(CardDeleteFile(nullptr, nullptr, nullptr, 0), kUnsupported);
    EXPECT_EQ(CardEnumFiles(nullptr, nullptr, nullptr, nullptr, 0), kUnsupported);
}

}  // namespace
}  // namespace romini_test
