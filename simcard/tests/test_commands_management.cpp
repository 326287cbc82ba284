// CREATE FILE, DELETE FILE, LIST FILES, UPDATE BINARY and PUT KEY: the writes of the card
// management library.
#include <openssl/x509.h>

#include "card_fixture.h"

namespace simcard::test {
namespace {

// Gives two digits only up to 255. Longer lengths must be split into a high and a low byte by the
// caller, as the PUT KEY commands do.
std::string hex_length(size_t n) {
    char b[24];  // room for any size_t
    std::snprintf(b, sizeof b, "%02zX", n);
    return b;
}

// 62 { 82 01 01, 83 02 fid, 80 02 size }
std::string ef_fcp(const char* fid, const char* size) {
    // The length 0B is fixed at 11 bytes (3 + 4 + 4), so fid and size must each be exactly four
    // hex digits. The whole template is 13 bytes.
    return std::string("620B820101") + "8302" + fid + "8002" + size;
}

// Builds a short command, so the template must stay below 256 bytes. The length comes from the
// string, spaces included: one space is lost in the division (49 characters give 24 bytes), but
// two would make Lc one too large.
std::string create(const std::string& fcp) {
    return "00E00000" + hex_length(fcp.size() / 2) + fcp;
}

Bytes private_key_der(const RsaKey& key) {
    unsigned char* der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer itself and returns its length. The
    // bytes are copied out before OPENSSL_free releases the buffer, which belongs to this
    // function.
    const int n = i2d_PrivateKey(key.get(), &der);
    Bytes out(der, der + n);
    OPENSSL_free(der);
    return out;
}

TEST(ManagementCommands, BlankCardCreatesWritesListsAndDeletes) {
    CardModel blank;
    blank.atr = atrs::kCardOs12;
    blank.serial = Bytes(6, 0x11);
    VirtualCard card(std::move(blank));
    // One continuous story in which each step relies on the state left by those before it. A
    // created file becomes current, so the first write needs no SELECT. The EF has 0x10 bytes: two
    // bytes at 0E end exactly at 16 and fit, two at 0F would end at 17 and give 6A84, and offset
    // 11 lies outside and gives 6B00. Deleting the current EF leaves 5015 as the current DF, which
    // is why the empty listing works without a new SELECT.
    run_steps(card, {
                        {"create DF 5015 with a name",
                         create("6210820138830250158407A0000000635015").c_str(), "9000"},
                        {"the new DF is current: create an EF in it",
                         create(ef_fcp("4401", "0010")).c_str(), "9000"},
                        {"write into the new EF", "00D6000003AABBCC", "9000"},
                        {"read it back", "00B0000010", "AABBCC000000000000000000000000009000"},
                        {"write at an offset", "00D6000E02DDEE", "9000"},
                        {"write past the end", "00D6000F02DDEE", "6A84"},
                        {"offset beyond the end", "00D6001101DD", "6B00"},
                        {"no data", "00D60000", "6700"},
                        {"same identifier again", create(ef_fcp("4401", "0010")).c_str(), "6A89"},
                        {"second EF", create(ef_fcp("4402", "0004")).c_str(), "9000"},
                        {"ISO class on LIST FILES", "0016000000", "6E00"},
                        {"select the DF", "00A4080C025015", "9000"},
                        {"list", "8016000000", "440144029000"},
                        {"delete by identifier", "00E40000024401", "9000"},
                        {"list after delete", "8016000000", "44029000"},
                        {"delete again", "00E40000024401", "6A82"},
                        {"select the EF", "00A4080C0450154402", "9000"},
                        {"delete the current EF", "00E40000", "9000"},
                        {"the deleted EF is no longer current", "00B0000004", "6986"},
                        {"empty listing", "8016000000", "9000"},
                        {"MF cannot be deleted", "00A4080C023F00", "9000"},
                        {"delete with nothing current", "00E40000", "6986"},
                        {"delete the DF from the MF", "00E40000025015", "9000"},
                        {"DF gone", "00A4080C025015", "6A82"},
                    });
}

TEST(ManagementCommands, FcpRefusals) {
    CardModel blank;
    blank.atr = atrs::kCardOs12;
    blank.serial = Bytes(6, 0x11);
    VirtualCard card(std::move(blank));
    // Because the templates are refused, identifier 4401 can be used again without running into
    // 6A89. A size of 8000 gives 6A84, while CardCapacityIsEnforced creates files of 7FFF. In the
    // P1 P2 case the template is well formed, with hex_length(13) as its true length, so only the
    // header can be at fault.
    run_steps(card,
              {
                  {"not a template 62", "00E00000058201018302", "6A80"},
                  {"EF without size", create("6207820101830244 01").c_str(), "6A80"},
                  {"MF identifier", create(ef_fcp("3F00", "0010")).c_str(), "6A80"},
                  {"larger than a file can be", create(ef_fcp("4401", "8000")).c_str(), "6A84"},
                  {"unknown descriptor", create("620B820102830244018002 0010").c_str(), "6A80"},
                  {"key file without key template", create("6207820109830251 01").c_str(), "6A80"},
                  {"P1 P2 not zero", ("00E00100" + hex_length(13) + ef_fcp("4401", "0010")).c_str(),
                   "6A86"},
                  {"no data", "00E00000", "6700"},
              });
}

TEST(ManagementCommands, ImportedKeyWorksAfterPutKey) {
    CardModel blank;
    blank.atr = atrs::kCardOs12;
    blank.serial = Bytes(6, 0x11);
    VirtualCard card(std::move(blank));
    // 1024 bits are 128 bytes, matching the size 0080 declared in the key file's template below.
    const RsaKey key = RsaKey::generate(1024);
    const std::string der = to_hex(private_key_der(key));
    // 62 { 82 01 09, 83 02 5101, 80 02 0080, A5 { 83 01 01, 84 01 03, 85 01 00 } }
    const std::string key_fcp = "6216820109830251018002 0080A509830101840103850100";
    // The new key file is current at once, so the read, the write and PUT KEY all address it
    // without a SELECT. The garbage attempt must leave it usable for the real key. The DER form is
    // longer than 255 bytes, so PUT KEY uses an extended length, a 00 and then two bytes: 608
    // would be sent as 00 02 60. MSE then finds the key by reference 1, which the template set
    // with 83 01 01.
    run_steps(card, {
                        {"create key file", create(key_fcp).c_str(), "9000"},
                        {"key file cannot be read", "00B0000004", "6981"},
                        {"key file cannot be written", "00D6000001AA", "6981"},
                        {"PUT KEY garbage", "80DA000003010203", "6A80"},
                        {"PUT KEY",
                         ("80DA0000" + std::string("00") + hex_length(der.size() / 2 >> 8) +
                          hex_length((der.size() / 2) & 0xFF) + der)
                             .c_str(),
                         "9000"},
                        {"MSE", "002201B603830101", "9000"},
                    });
    // The block is one byte 00 and 127 bytes 11, together the 0x80 bytes of the modulus. The
    // leading 00 keeps its value below the modulus. It has no PKCS #1 padding, and the card is
    // still expected to sign it.
    EXPECT_EQ(sw_of(tx(card, "002A9E9A80" + std::string(2, '0') + std::string(254, '1') + "80")),
              "9000");
    // Comparing public halves shows that the stored key is the imported one, not merely that some
    // key signed. The file sits directly under the MF because no DF was selected before its
    // creation.
    EXPECT_EQ(card.snapshot().mf.child(0x5101)->key.key.public_der(), key.public_der());
}

TEST(ManagementCommands, PutKeyRefusals) {
    CardModel blank;
    blank.atr = atrs::kCardOs12;
    blank.serial = Bytes(6, 0x11);
    VirtualCard card(std::move(blank));
    const std::string der = to_hex(private_key_der(RsaKey::generate(1024)));
    // The shift and the mask split the byte count into the two bytes of an extended Lc. The same
    // valid command is reused in all the steps, so each refusal comes from the file that is
    // current and not from the data.
    const std::string put =
        "80DA000000" + hex_length(der.size() / 2 >> 8) + hex_length((der.size() / 2) & 0xFF) + der;
    // The last key file declares 0100, which is 256 bytes or 2048 bits, while the key has 128
    // bytes; the sizes must agree.
    run_steps(card,
              {
                  {"no current file", put.c_str(), "6986"},
                  {"create EF", create(ef_fcp("4401", "0010")).c_str(), "9000"},
                  {"PUT KEY into an EF", put.c_str(), "6981"},
                  {"key file declared for 2048 bits",
                   create("6216820109830251018002 0100A509830101840103850100").c_str(), "9000"},
                  {"a 1024-bit key does not fit", put.c_str(), "6A80"},
              });
}

TEST(ManagementCommands, WritesNeedTheUserPin) {
    VirtualCard card(vxtest::demoCard());
    const std::string fcp = ef_fcp("4405", "0010");
    // The demo card asks for the PIN where the blank cards above did not. Verifying reference 2
    // (P2 82) succeeds but opens no write; reference 1 does, and its right survives selecting 5015
    // again. It does not reach the MF, where CREATE FILE still gives 6982.
    run_steps(card, {
                        {"select application", "00A4080C025015", "9000"},
                        {"create without PIN", create(fcp).c_str(), "6982"},
                        {"delete without PIN", "00E40000024404", "6982"},
                        {"select CDF", "00A4080C0450154404", "9000"},
                        {"update without PIN", "00D6000001AA", "6982"},
                        {"unblocking code grants nothing", "002000820831323334353637 38", "9000"},
                        {"update with the unblocking code only", "00D6000001AA", "6982"},
                        {"verify the PIN", "002000810431323334", "9000"},
                        {"update", "00D6000001AA", "9000"},
                        {"select application", "00A4080C025015", "9000"},
                        {"create", create(fcp).c_str(), "9000"},
                        {"a local PIN gives no rights in the MF", "00A4080C023F00", "9000"},
                        {"create in the MF", create(ef_fcp("4406", "0010")).c_str(), "6982"},
                    });
}

TEST(ManagementCommands, CardCapacityIsEnforced) {
    CardModel blank;
    blank.atr = atrs::kCardOs12;
    blank.serial = Bytes(6, 0x11);
    VirtualCard card(std::move(blank));
    int created = 0;
    // The bound of 40 only stops a runaway loop: the test needs the card to fill up earlier, since
    // reaching it would end the count at 40. The identifiers run from 1000 upwards and never
    // repeat, so a refusal cannot come from a duplicate.
    for (int i = 0; i < 40; ++i) {
        char fid[5];
        std::snprintf(fid, sizeof fid, "%04X", 0x1000 + i);
        if (tx(card, create(ef_fcp(fid, "7FFF"))) != "9000") break;
        ++created;
    }
    // Integer division gives the number of whole files of 0x7FFF bytes that fit, so only file
    // contents are expected to count towards the capacity.
    EXPECT_EQ(created, static_cast<int>(kCardCapacity / 0x7FFF));
    // Identifier 2000 is still unused, so 6A84 here means lack of space; a duplicate would give
    // 6A89.
    EXPECT_EQ(tx(card, create(ef_fcp("2000", "7FFF"))), "6A84");
}

}  // namespace
}  // namespace simcard::test
