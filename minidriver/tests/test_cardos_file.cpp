// GET DATA, SELECT FILE and READ BINARY against a scripted card: exact command bytes, status
// mapping, and how the end of a file is found.
#include "cardos.h"
#include "scripted_fixture.h"

namespace romini_test {
namespace {

Bytes Filled(size_t n, uint8_t first = 0) {
    Bytes b(n);
    // The cast wraps at 256, so a long pattern repeats every 256 bytes. That is no multiple of
    // 244, so the chunks of a long file start differently: 00, then F4, then E8. A chunk stored in
    // the wrong place shows up in the comparison.
    for (size_t i = 0; i < n; ++i)
        b[i] = (uint8_t)(first + i);
    return b;
}

Bytes WithSw(Bytes data, uint16_t sw = 0x9000) {
    // The status word follows the data with its high byte first, as a card sends it: 0x9000
    // becomes 90 00.
    data.push_back((uint8_t)(sw >> 8));
    data.push_back((uint8_t)sw);
    return data;
}

Bytes ReadBinary(size_t offset, size_t le) {
    // The offset is split over P1 and P2, high byte first: 1464 is 0x05B8 and gives 05 B8. Le is a
    // single byte here, so a chunk length has to stay below 256.
    return {0x00, 0xB0, (uint8_t)(offset >> 8), (uint8_t)offset, (uint8_t)le};
}

const Bytes kSelect2F00 = Hex("00 A4 08 0C 02 2F 00");

class RominiCardOsFile : public ScriptedCardTest {
  protected:
    // Every test, whatever it asserts besides: the card got exactly the scripted commands, in
    // order, and none of the script was left over.
    void TearDown() override { ExpectScriptFollowed(); }
};

TEST_F(RominiCardOsFile, GetDataTakesTheSerialFromBytes10To15) {
    // The data runs A0, A1 and so on, so the serial has to come out as AA to AF. Neither the zeros
    // in uid nor a copy from a neighbouring offset can pass for it.
    Bytes data = Filled(20, 0xA0);
    card->Expect(Hex("00 CA 01 81 00"), WithSw(data));
    BYTE uid[6] = {};
    EXPECT_EQ(CardOSGetGetCardUID(reader.Card(), uid, sizeof uid), kOk);
    EXPECT_EQ(Bytes(uid, uid + 6), Bytes(data.begin() + 10, data.begin() + 16));
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsFile, GetDataRefusesShortAnswersAndErrors) {
    // Fifteen bytes end at index 14, and the serial needs index 15. The answer is refused although
    // its status word is 90 00.
    card->Expect(Hex("00 CA 01 81 00"), WithSw(Filled(15)));
    card->Expect(Hex("00 CA 01 81 00"), Hex("6A 88"));
    BYTE uid[6] = {};
    EXPECT_EQ(CardOSGetGetCardUID(reader.Card(), uid, sizeof uid), kUnexpected);
    EXPECT_EQ(CardOSGetGetCardUID(reader.Card(), uid, sizeof uid), kUnexpected);
    // Nothing is scripted for these three calls, so a command sent before the arguments are
    // checked would fail the test.
    EXPECT_EQ(CardOSGetGetCardUID(0, uid, sizeof uid), kInvalidParameter);
    EXPECT_EQ(CardOSGetGetCardUID(reader.Card(), uid, 5), kInvalidParameter);
    EXPECT_EQ(CardOSGetGetCardUID(reader.Card(), nullptr, 6), kInvalidParameter);
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsFile, SelectMapsStatusWords) {
    const struct {
        const char* sw;
        DWORD expected;
    } cases[] = {
        {"90 00", kOk}, {"6A 82", kFileNotFound}, {"69 82", kUnexpected}, {"61 10", kUnexpected}};
    // The path goes out whole, with the leading 3F 00 counted in Lc: four bytes, Lc 04.
    const Bytes path = Hex("3F 00 50 15");
    for (const auto& c : cases) {
        // Only 90 00 counts as success. Even 61 10, which in ISO 7816-4 announces more data, maps
        // to kUnexpected.
        card->Expect(Hex("00 A4 08 0C 04 3F 00 50 15"), Hex(c.sw));
        EXPECT_EQ(CardOSSelectFile(reader.Card(), (DWORD)path.size(), path.data()), c.expected)
            << c.sw;
    }
    EXPECT_EQ(CardOSSelectFile(reader.Card(), 0, path.data()), kInvalidParameter);
    EXPECT_EQ(CardOSSelectFile(reader.Card(), 2, nullptr), kInvalidParameter);
    EXPECT_EQ(CardOSSelectFile(0, 2, path.data()), kInvalidParameter);
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsFile, ReadsAFileOf244BytesUntilTheNextReadFails) {
    Bytes file = Filled(244);
    // A full chunk of 244 (0xF4) bytes does not show whether the file goes on, so a second read at
    // offset 244 must follow. Its 6B 00 ends the file, and the call still returns kOk.
    card->Expect(kSelect2F00, Hex("90 00"))
        .Expect(ReadBinary(0, 0xF4), WithSw(file))
        .Expect(ReadBinary(244, 0xF4), Hex("6B 00"));
    Bytes out(10000);
    DWORD cb = (DWORD)out.size();
    const Bytes part = Hex("2F 00");
    EXPECT_EQ(CardOSReadFile(reader.Card(), 0, nullptr, 2, part.data(), &cb, out.data()), kOk);
    EXPECT_EQ(cb, 244u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 244), file);
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsFile, ReadsOnlyTheCapacity) {
    // Le is the smaller of 244 and the room left, here 4. Once the buffer is full no further read
    // follows, so none is scripted.
    card->Expect(kSelect2F00, Hex("90 00")).Expect(ReadBinary(0, 4), WithSw(Filled(4)));
    BYTE out[4];
    DWORD cb = sizeof out;
    const Bytes part = Hex("2F 00");
    EXPECT_EQ(CardOSReadFile(reader.Card(), 0, nullptr, 2, part.data(), &cb, out), kOk);
    EXPECT_EQ(cb, 4u);
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsFile, ReadsA1500ByteCertificateIn244ByteChunksAndA36ByteTail) {
    Bytes cert = Filled(1500);
    const Bytes path = Hex("3F 00 50 15"), file = Hex("47 01");
    card->Expect(Hex("00 A4 08 0C 06 3F 00 50 15 47 01"), Hex("90 00"));
    // Six chunks of 244 make 1464 bytes and leave 36 for the tail. The buffer is full after the
    // tail, so no seventh full-size read is expected.
    for (size_t offset = 0; offset < 1500; offset += 244) {
        size_t n = std::min<size_t>(244, 1500 - offset);
        card->Expect(ReadBinary(offset, n),
                     WithSw(Bytes(cert.begin() + (long)offset, cert.begin() + (long)(offset + n))));
    }
    Bytes out(1500);
    DWORD cb = 1500;
    EXPECT_EQ(CardOSReadFile(reader.Card(), 4, path.data(), 2, file.data(), &cb, out.data()), kOk);
    EXPECT_EQ(cb, 1500u);
    EXPECT_EQ(out, cert);
    // The tail starts at 1464, which is 05 B8, and asks for 36 bytes, which is 24.
    EXPECT_EQ(card->Received().back(), Hex("00 B0 05 B8 24"));
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsFile, AShortChunkEndsTheFile) {
    // Ten bytes where 244 were asked for mean the end of the file, so there is no read at offset
    // 10.
    card->Expect(kSelect2F00, Hex("90 00")).Expect(ReadBinary(0, 0xF4), WithSw(Filled(10)));
    Bytes out(1000);
    DWORD cb = 1000;
    const Bytes part = Hex("2F 00");
    EXPECT_EQ(CardOSReadFile(reader.Card(), 0, nullptr, 2, part.data(), &cb, out.data()), kOk);
    EXPECT_EQ(cb, 10u);
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsFile, AFailingFirstReadGivesAnEmptyFile) {
    card->Expect(kSelect2F00, Hex("90 00")).Expect(ReadBinary(0, 0xF4), Hex("69 82"));
    Bytes out(1000);
    DWORD cb = 1000;
    const Bytes part = Hex("2F 00");
    // A refused read ends the file at any offset, even at 0. The caller gets kOk, and only cb
    // tells it that nothing was read.
    EXPECT_EQ(CardOSReadFile(reader.Card(), 0, nullptr, 2, part.data(), &cb, out.data()), kOk);
    EXPECT_EQ(cb, 0u);
}

TEST_F(RominiCardOsFile, MoreDataThanTheCapacityIsRefused) {
    // The card returns 8 bytes to a request for 4. Storing them would run past out, so the call
    // has to compare the answer with the room left before it copies.
    card->Expect(kSelect2F00, Hex("90 00")).Expect(ReadBinary(0, 4), WithSw(Filled(8)));
    Bytes out(4);
    DWORD cb = 4;
    const Bytes part = Hex("2F 00");
    EXPECT_EQ(CardOSReadFile(reader.Card(), 0, nullptr, 2, part.data(), &cb, out.data()),
              kUnexpected);
}

TEST_F(RominiCardOsFile, AFailedSelectionIsAnInvalidParameter) {
    // CardOSSelectFile turns 6A 82 into kFileNotFound, but CardOSReadFile does not pass that on:
    // its callers see kInvalidParameter for a failed selection.
    card->Expect(kSelect2F00, Hex("6A 82"));
    Bytes out(100);
    DWORD cb = 100;
    const Bytes part = Hex("2F 00");
    EXPECT_EQ(CardOSReadFile(reader.Card(), 0, nullptr, 2, part.data(), &cb, out.data()),
              kInvalidParameter);
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsFile, BadPathsAreRefusedWithoutCardTraffic) {
    // With the two bytes of part, 254 bytes make 256, one more than Lc can hold. The first call
    // takes only 3 bytes of the same buffer, to get an odd length.
    Bytes longPath(254, 0x41), part = Hex("2F 00"), out(16);
    DWORD cb = 16;
    // Odd lengths, and a combined path that one byte of Lc cannot carry.
    EXPECT_EQ(CardOSReadFile(reader.Card(), 3, longPath.data(), 2, part.data(), &cb, out.data()),
              kInvalidParameter);
    EXPECT_EQ(CardOSReadFile(reader.Card(), 0, nullptr, 1, part.data(), &cb, out.data()),
              kInvalidParameter);
    EXPECT_EQ(CardOSReadFile(reader.Card(), 254, longPath.data(), 2, part.data(), &cb, out.data()),
              kInvalidParameter);
    EXPECT_EQ(CardOSReadFile(reader.Card(), 0, nullptr, 2, nullptr, &cb, out.data()),
              kInvalidParameter);
    EXPECT_EQ(CardOSReadFile(reader.Card(), 0, nullptr, 2, part.data(), &cb, nullptr),
              kInvalidParameter);
    EXPECT_EQ(CardOSReadFile(0, 0, nullptr, 2, part.data(), &cb, out.data()), kInvalidParameter);
    EXPECT_TRUE(card->Received().empty());
}

TEST_F(RominiCardOsFile, TheLongestCombinedPathIsSent) {
    // 252 + 2 = 254 = 0xFE. A total of 255 would still fit in Lc, but it would need an odd length
    // in one part, so 254 is the longest path that can be sent.
    Bytes path(252, 0x41), part = Hex("2F 00"), out(16);
    Bytes select = Hex("00 A4 08 0C FE");
    select.insert(select.end(), path.begin(), path.end());
    select.insert(select.end(), part.begin(), part.end());
    // The capacity equals the 16 bytes returned, so one read completes the file.
    card->Expect(select, Hex("90 00")).Expect(ReadBinary(0, 16), WithSw(Filled(16)));
    DWORD cb = 16;
    EXPECT_EQ(CardOSReadFile(reader.Card(), 252, path.data(), 2, part.data(), &cb, out.data()),
              kOk);
    ExpectScriptFollowed();
}

}  // namespace
}  // namespace romini_test
