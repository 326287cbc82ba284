// The command layer's log, line by line with each line's message type: every outcome of every
// command (success, transmission error, refused status word, refused argument). The program is
// built at levels 0, 2 and 3, and each level must see exactly the lines of its types.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cardos.h"
#include "der_build.h"
#include "log_lines.h"
#include "md_log.h"
#include "scripted_fixture.h"

namespace romini_test {
namespace {

// The level is fixed when the program is built, so one binary checks one level.
constexpr int kLevel = ROMINI_TEST_LOG_LEVEL;
// ExpectLog compares these two types directly with kLevel. A level below 3 therefore selects the
// lines of one type and not everything up to that level.
constexpr int E = MD_LOG_ERROR;
constexpr int T = MD_LOG_TRACE;

// The text is the function's name, a bar and the message, exactly as the log is expected to show
// it.
struct Line {
    int type;
    std::string text;
};

// The lines a call writes: those it shares with other outcomes, then its own.
std::vector<Line> Then(std::vector<Line> first, std::initializer_list<Line> rest) {
    // The first list is taken by value, so a shared start can be extended for one case and used
    // again for the next.
    first.insert(first.end(), rest);
    return first;
}

const Bytes kDfPath = Hex("3F 00 50 15");
const Bytes kKeyPath = Hex("3F 00 50 15 4B 01");
// The script is given either as hex text or as bytes, command and answer in the same form. These
// two are text; an answer made with Ok() or Cat() is bytes, and its command is then wrapped in
// Hex().
const char kSelectDf[] = "00 A4 08 0C 04 3F 00 50 15";
const char kSelectKey[] = "00 A4 08 0C 06 3F 00 50 15 4B 01";
// An empty answer ends the exchange with SCARD_F_COMM_ERROR (0x80100013).
const char kNoAnswer[] = "";

// Suite names carry the level: the same tests run in one program per level.
#define ROMINI_CAT2(a, b) a##b
// The extra step lets the level macro expand before ## joins the names. Using ROMINI_CAT2 directly
// would paste the macro's name instead of its value. At level 2 the suite becomes
// RominiCardOsLogL2.
#define ROMINI_CAT(a, b) ROMINI_CAT2(a, b)
#define CARDOS_LOG ROMINI_CAT(RominiCardOsLogL, ROMINI_TEST_LOG_LEVEL)

class CARDOS_LOG : public ScriptedCardTest {
  protected:
    // GoogleTest builds a new fixture for each test, so the log is switched on before any test
    // body runs.
    CARDOS_LOG() { env.EnableLog(); }
    void TearDown() override { ExpectScriptFollowed(); }

    // The log since the last check holds exactly the lines this level selects.
    void ExpectLog(const std::vector<Line>& lines) {
        // Comparing complete lists makes a missing, an extra and a misplaced line fail alike.
        std::vector<std::string> expected;
        for (const Line& l : lines)
            if (kLevel == 3 || l.type == kLevel) expected.push_back(l.text);
        EXPECT_EQ(LogLines(env), expected);
        // Clearing the log ties the next check to the calls made after this one. A call that is
        // not followed by ExpectLog leaves its lines to the next check.
        env.ClearLog();
    }
    DWORD Uid(SCARDHANDLE h, DWORD cb = 6) {
        // The buffer always has 6 bytes; cb is only the size that is claimed.
        BYTE uid[6];
        return CardOSGetGetCardUID(h, uid, cb);
    }
    DWORD Read(DWORD cbCapacity, DWORD cbPath = 0) {
        // The path is cbPath bytes of filler, and with the default of 0 a null pointer is passed.
        // The last part is always 2F 00, so a read without a path selects 2F 00 alone.
        Bytes out(cbCapacity), path(cbPath, 0x41), part = Hex("2F 00");
        DWORD cb = cbCapacity;
        return CardOSReadFile(reader.Card(), cbPath, cbPath ? path.data() : nullptr, 2, part.data(),
                              &cb, out.data());
    }
    DWORD Verify(const Bytes& pin) {
        return CardOSAuthenticatePin(&host.Data(), pin.data(), (DWORD)pin.size(), nullptr);
    }
    DWORD Change(const Bytes& current, const Bytes& next) {
        DWORD attempts = 0;
        return CardOSChangePIN(&host.Data(), current.data(), (DWORD)current.size(), next.data(),
                               (DWORD)next.size(), &attempts);
    }
    DWORD Decipher(DWORD cbPlain, DWORD cbIn = 128) {
        // The buffer has 256 bytes whatever cbPlain claims, so a small capacity can be tried
        // without a small buffer. cbPlain is the helper's own copy, so its address can serve as
        // the in and out length.
        Bytes in = Counting(cbIn), plain(256);
        return CardOSDecipherData(&host.Data(), 0, AT_KEYEXCHANGE, cbIn, in.data(), &cbPlain,
                                  plain.data());
    }
    DWORD Sign(BYTE key, DWORD hash, DWORD keySpec, const Bytes& data) {
        Bytes signature(512);
        DWORD cb = 512;
        return CardOSSignData(&host.Data(), key, hash, keySpec, (DWORD)data.size(), data.data(),
                              &cb, signature.data());
    }
};

// The two PINs differ in length as well as in digits: 4 and 5 bytes. Lc alone then shows which of
// them a command carries.
const Bytes kPin = {'1', '2', '3', '4'};
const Bytes kNewPin = {'5', '6', '7', '8', '9'};

TEST_F(CARDOS_LOG, GetData) {
    const char getData[] = "00 CA 01 81 00";
    card->Expect(Hex(getData), Ok(Counting(20)));
    EXPECT_EQ(Uid(reader.Card()), kOk);
    ExpectLog({{T, "CardOSGetGetCardUID|Enter API..."}, {T, "CardOSGetGetCardUID|Exit API..."}});
    // Even without an answer the call writes its exit line, so the error line stands between the
    // two trace lines. The same holds for the other failures of this function.
    card->Expect(getData, kNoAnswer);
    Uid(reader.Card());
    ExpectLog({{T, "CardOSGetGetCardUID|Enter API..."},
               {E, "CardOSGetGetCardUID|SCardTransmit errorcode: [0x80100013]"},
               {T, "CardOSGetGetCardUID|Exit API..."}});
    card->Expect(getData, "6A 88");
    Uid(reader.Card());
    ExpectLog({{T, "CardOSGetGetCardUID|Enter API..."},
               {E, "CardOSGetGetCardUID|SCardTransmit Failed: [0x6A][0x88]"},
               {T, "CardOSGetGetCardUID|Exit API..."}});
    // The 15 in the log counts the data without the two status bytes.
    card->Expect(Hex(getData), Ok(Counting(15)));
    Uid(reader.Card());
    ExpectLog({{T, "CardOSGetGetCardUID|Enter API..."},
               {E, "CardOSGetGetCardUID|Response too short: [15]"},
               {T, "CardOSGetGetCardUID|Exit API..."}});
    // The last two calls are refused on their arguments. Nothing is scripted for them, yet they
    // too write the enter and exit lines.
    Uid(0);
    ExpectLog({{T, "CardOSGetGetCardUID|Enter API..."},
               {E, "CardOSGetGetCardUID|Invalid parameter [hScard]"},
               {T, "CardOSGetGetCardUID|Exit API..."}});
    Uid(reader.Card(), 5);
    ExpectLog({{T, "CardOSGetGetCardUID|Enter API..."},
               {E, "CardOSGetGetCardUID|Invalid parameter [UID]"},
               {T, "CardOSGetGetCardUID|Exit API..."}});
}

TEST_F(CARDOS_LOG, Select) {
    auto select = [&] { return CardOSSelectFile(reader.Card(), 4, kDfPath.data()); };
    card->Expect(kSelectDf, "90 00");
    EXPECT_EQ(select(), kOk);
    // CardOSSelectFile has no enter and exit lines, so a successful selection leaves no trace at
    // any level. This is why the sequences of the calls that use it show only its failures.
    ExpectLog({});
    // 6A 82 has a message of its own and returns kFileNotFound. Other refused status words are
    // logged as two bytes and become kUnexpected.
    card->Expect(kSelectDf, "6A 82");
    EXPECT_EQ(select(), kFileNotFound);
    ExpectLog({{E, "CardOSSelectFile|FILE NOT FOUND"}});
    card->Expect(kSelectDf, "69 82");
    EXPECT_EQ(select(), kUnexpected);
    ExpectLog({{E, "CardOSSelectFile|SCardTransmit Failed: [0x69][0x82]"}});
    card->Expect(kSelectDf, kNoAnswer);
    // A transmission error keeps its own code and is not turned into kUnexpected.
    EXPECT_EQ(select(), (DWORD)SCARD_F_COMM_ERROR);
    ExpectLog({{E, "CardOSSelectFile|SCardTransmit errorcode: [0x80100013]"}});
    CardOSSelectFile(reader.Card(), 0, kDfPath.data());
    ExpectLog({{E, "CardOSSelectFile|Invalid parameter [pa_cFileData]"}});
    CardOSSelectFile(0, 4, kDfPath.data());
    ExpectLog({{E, "CardOSSelectFile|Invalid parameter [hScard]"}});
}

TEST_F(CARDOS_LOG, ReadBinary) {
    const char select2F00[] = "00 A4 08 0C 02 2F 00";
    // A short chunk is the ordinary end of a file and is not logged.
    card->Expect(select2F00, "90 00").Expect(Hex("00 B0 00 00 F4"), Ok(Counting(10)));
    EXPECT_EQ(Read(1000), kOk);
    ExpectLog({});
    // A refused read is a usual way to reach the end of a file, so it is logged as a trace and not
    // as an error.
    card->Expect(select2F00, "90 00").Expect("00 B0 00 00 F4", "6B 00");
    EXPECT_EQ(Read(1000), kOk);
    ExpectLog({{T, "CardOSReadFile|SCardTransmit Failed: [0x6B][0x00]"}});
    // A transmission error ends the file in the same way, and the result is still kOk. The log
    // line, here of type error, is what tells the two cases apart.
    card->Expect(select2F00, "90 00").Expect("00 B0 00 00 F4", kNoAnswer);
    EXPECT_EQ(Read(1000), kOk);
    ExpectLog({{E, "CardOSReadFile|SCardTransmit errorcode: [0x80100013]"}});
    card->Expect(select2F00, "6A 82");
    EXPECT_EQ(Read(1000), kInvalidParameter);
    // The number is kFileNotFound, 0x80100024, printed as a signed decimal: 2148532260 -
    // 4294967296 = -2146435036. The inner function logs first, its caller second.
    ExpectLog({{E, "CardOSSelectFile|FILE NOT FOUND"},
               {E, "CardOSReadFile|Error selecting file...[-2146435036]"}});
    card->Expect(select2F00, "90 00").Expect(Hex("00 B0 00 00 04"), Ok(Counting(8)));
    EXPECT_EQ(Read(4), kUnexpected);
    ExpectLog({{E, "CardOSReadFile|Buffer to small..."}});
    // The total of 5 bytes is far below the maximum in the message; the odd path length of 3 is
    // what is refused.
    EXPECT_EQ(Read(4, 3), kInvalidParameter);
    ExpectLog({{E, "CardOSReadFile|Invalid parameter [uiPathLg][3] [uiFileLg][2] MAX = [255]"}});
}

TEST_F(CARDOS_LOG, VerifyOfALocalPin) {
    // The arguments show up in the command below: reference 01 is sent as 81, with the bit 0x80
    // set for a local PIN, and the 4 digits are filled up with FF to the stored length of 8. The
    // path is why a selection comes first.
    record.AddPin(0x20, 8, 0x01, 0xFF, kDfPath);
    const char verify[] = "00 20 00 81 08 31 32 33 34 FF FF FF FF";
    card->Expect(kSelectDf, "90 00").Expect(verify, "90 00");
    EXPECT_EQ(Verify(kPin), kOk);
    // The asterisks are literal text. The digits sent in the command appear in none of the
    // expected lines.
    ExpectLog({{T, "CardOSAuthenticatePin|Enter API -> P:* T:*"},
               {T, "CardOSAuthenticatePin|Exit API..."}});
    // The status 63 C2 becomes kWrongChv, while the log keeps the card's own two bytes.
    card->Expect(kSelectDf, "90 00").Expect(verify, "63 C2");
    EXPECT_EQ(Verify(kPin), kWrongChv);
    ExpectLog({{T, "CardOSAuthenticatePin|Enter API -> P:* T:*"},
               {E, "CardOSAuthenticatePin|SCardTransmit Failed: [0x63][0xC2]"},
               {T, "CardOSAuthenticatePin|Exit API..."}});
    card->Expect(kSelectDf, "90 00").Expect(verify, kNoAnswer);
    EXPECT_EQ(Verify(kPin), (DWORD)SCARD_F_COMM_ERROR);
    ExpectLog({{T, "CardOSAuthenticatePin|Enter API -> P:* T:*"},
               {E, "CardOSAuthenticatePin|SCardTransmit errorcode: [0x80100013]"},
               {T, "CardOSAuthenticatePin|Exit API..."}});
    // If the folder cannot be selected, VERIFY is not sent, so the PIN never reaches the card in
    // the wrong folder. The error of the selection is returned unchanged.
    card->Expect(kSelectDf, "6A 82");
    EXPECT_EQ(Verify(kPin), kFileNotFound);
    ExpectLog({{T, "CardOSAuthenticatePin|Enter API -> P:* T:*"},
               {E, "CardOSSelectFile|FILE NOT FOUND"},
               {E, "CardOSAuthenticatePin|CardOSSelectFile() returned [0x80100024]"},
               {T, "CardOSAuthenticatePin|Exit API..."}});
    // Nine characters exceed the stored length of 8. The PIN is refused without card traffic, and
    // the result is kWrongChv although the log speaks of an invalid parameter.
    EXPECT_EQ(Verify(Bytes(9, '1')), kWrongChv);
    ExpectLog({{T, "CardOSAuthenticatePin|Enter API -> P:* T:*"},
               {E, "CardOSAuthenticatePin|Invalid parameter length[cbPin]"},
               {T, "CardOSAuthenticatePin|Exit API..."}});
}

TEST_F(CARDOS_LOG, VerifyWithoutAUserPin) {
    // No PIN was added to the record, so there is no reference to send and the call ends before
    // any command.
    EXPECT_EQ(Verify(kPin), kUnexpected);
    ExpectLog({{T, "CardOSAuthenticatePin|Enter API -> P:* T:*"},
               {E, "CardOSAuthenticatePin|Error getting pin index..."},
               {T, "CardOSAuthenticatePin|Exit API..."}});
}

// A change of the global PIN (no path: the PIN of the MF) writes these lines up to the check
// of the old PIN, whatever the card answers afterwards.
const std::vector<Line> kGlobalChangeStart = {
    {T, "CardOSChangePIN|Enter API..."},
    {E, "CardOSChangePIN|No Path specified: search pin in MF"},
    {T, "CardOSChangePIN|VERIFY PIN..."},
    {T, "CardOSAuthenticatePin|Enter API -> P:* T:*"},
    {E, "CardOSAuthenticatePin|No Path specified: search pin in MF"}};
// ... and these when the card accepted the old PIN.
const std::vector<Line> kGlobalOldPinAccepted =
    Then(kGlobalChangeStart, {{T, "CardOSAuthenticatePin|Exit API..."}});

// The global PIN has stored length 0, so no padding is added and Lc is the number of digits. Its
// reference 03 is sent without the bit 0x80.
const char kVerifyOld[] = "00 20 00 03 04 31 32 33 34";
// P1 = 01 means that only the new PIN follows. The old one is not in this command, because the
// VERIFY before it has already presented it.
const char kChange[] = "00 24 01 03 05 35 36 37 38 39";
// After the change the new PIN is verified as well, so a successful change consists of three
// commands.
const char kVerifyNew[] = "00 20 00 03 05 35 36 37 38 39";

// One outcome of a change: what the card is asked and answers, what the caller gets, and what is
// logged.
struct GlobalChangeCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> script;  // command, answer
    DWORD result;
    std::vector<Line> lines;  // before "Exit API..."
};

// The rows copy the two line lists above when the program starts, in the order of definition
// within this file. Moved above them, the table would copy lists that are not built yet.
const GlobalChangeCase kGlobalChanges[] = {
    {"changed",
     {{kVerifyOld, "90 00"}, {kChange, "90 00"}, {kVerifyNew, "90 00"}},
     kOk,
     Then(kGlobalOldPinAccepted, {{T, "CardOSAuthenticatePin|Enter API -> P:* T:*"},
                                  {E, "CardOSAuthenticatePin|No Path specified: search pin in MF"},
                                  {T, "CardOSAuthenticatePin|Exit API..."},
                                  {T, "CardOSChangePIN|Changed PIN..."}})},
    {"old PIN wrong",
     {{kVerifyOld, "63 C1"}},
     kWrongChv,
     Then(kGlobalChangeStart,
          {{E, "CardOSAuthenticatePin|SCardTransmit Failed: [0x63][0xC1]"},
           {T, "CardOSAuthenticatePin|Exit API..."},
           {E, "CardOSChangePIN|CardOSAuthenticatePin errorcode: [0x8010006B][1]"}})},
    {"change refused",
     {{kVerifyOld, "90 00"}, {kChange, "6A 80"}},
     kUnexpected,
     Then(kGlobalOldPinAccepted, {{E, "CardOSChangePIN|Get Response Failed: [0x6A][0x80]"}})},
    {"change unanswered",
     {{kVerifyOld, "90 00"}, {kChange, kNoAnswer}},
     (DWORD)SCARD_F_COMM_ERROR,
     Then(kGlobalOldPinAccepted, {{E, "CardOSChangePIN|SCardTransmit errorcode: [0x80100013]"}})},
    {"new PIN blocked",
     {{kVerifyOld, "90 00"}, {kChange, "90 00"}, {kVerifyNew, "69 83"}},
     kChvBlocked,
     Then(kGlobalOldPinAccepted,
          {{T, "CardOSAuthenticatePin|Enter API -> P:* T:*"},
           {E, "CardOSAuthenticatePin|No Path specified: search pin in MF"},
           {E, "CardOSAuthenticatePin|SCardTransmit Failed: [0x69][0x83]"},
           {T, "CardOSAuthenticatePin|Exit API..."},
           {E, "CardOSChangePIN|CardOSAuthenticatePin errorcode: [0x8010006C]"}})},
};

TEST_F(CARDOS_LOG, ChangeOfAGlobalPin) {
    // The empty path leads to the search in the MF, so no selection is scripted in any row.
    record.AddPin(0, 0, 0x03, 0x00, {});
    // The rows share one card, so each call has to use up its own commands. One left over would
    // meet the first command of the next row. For the wrong old PIN, the [1] at the end of the
    // last line comes from 63 C1, whose last digit counts the tries left.
    for (const GlobalChangeCase& c : kGlobalChanges) {
        SCOPED_TRACE(c.name);
        for (const auto& [command, answer] : c.script)
            card->Expect(command, answer);
        EXPECT_EQ(Change(kPin, kNewPin), c.result);
        // The exit line closes every outcome, so it is added here and left out of the rows.
        ExpectLog(Then(c.lines, {{T, "CardOSChangePIN|Exit API..."}}));
    }

    // Three digits are too few, while the four of kPin are accepted. The length is checked before
    // the old PIN is verified, so neither a command nor a VERIFY line appears.
    EXPECT_EQ(Change(Bytes(3, '1'), kNewPin), kWrongChv);
    ExpectLog({{T, "CardOSChangePIN|Enter API..."},
               {E, "CardOSChangePIN|Invalid parameter [cbCurrentAuthenticator]"},
               {T, "CardOSChangePIN|Exit API..."}});
}

TEST_F(CARDOS_LOG, ChangeOfALocalPinWhoseFolderCannotBeSelected) {
    record.AddPin(0x20, 8, 0x01, 0xFF, kDfPath);
    // The folder is selected twice, once for VERIFY and again for the change itself. Here the
    // second selection fails, so the old PIN has been accepted but the change command is never
    // sent.
    card->Expect(kSelectDf, "90 00")
        .Expect("00 20 00 81 08 31 32 33 34 FF FF FF FF", "90 00")
        .Expect(kSelectDf, "6A 82");
    EXPECT_EQ(Change(kPin, kNewPin), kFileNotFound);
    ExpectLog({{T, "CardOSChangePIN|Enter API..."},
               {T, "CardOSChangePIN|VERIFY PIN..."},
               {T, "CardOSAuthenticatePin|Enter API -> P:* T:*"},
               {T, "CardOSAuthenticatePin|Exit API..."},
               {E, "CardOSSelectFile|FILE NOT FOUND"},
               {E, "CardOSChangePIN|CardOSSelectFile() returned [0x80100024]"},
               {T, "CardOSChangePIN|Exit API..."}});
}

TEST_F(CARDOS_LOG, Decipher) {
    record.AddKey({0x45}, 0x002, 0x05, 1024, kKeyPath);
    const char mse[] = "00 22 01 B8 03 83 01 05";
    // Indicator and data make 129 bytes, Lc 81, and Le asks for 128, which is 80.
    const Bytes pso = Cat({Hex("00 2A 80 86 81 00"), Counting(128), Hex("80")});
    card->Expect(kSelectKey, "90 00").Expect(mse, "90 00").Expect(pso, Ok(Counting(128)));
    EXPECT_EQ(Decipher(256), kOk);
    ExpectLog({{T, "CardOSDecipherData|Enter API..."}, {T, "CardOSDecipherData|Exit API..."}});
    // A failed selection is logged by both functions, the inner one first, and the key is not set.
    card->Expect(kSelectKey, "6A 82");
    EXPECT_EQ(Decipher(256), kFileNotFound);
    ExpectLog({{T, "CardOSDecipherData|Enter API..."},
               {E, "CardOSSelectFile|FILE NOT FOUND"},
               {E, "CardOSDecipherData|CardOSSelectFile failed: [0x80100024]"},
               {T, "CardOSDecipherData|Exit API..."}});
    // The tags MSE and PSO in the messages tell which of the two commands failed, since status
    // words and error codes look alike for both.
    card->Expect(kSelectKey, "90 00").Expect(mse, "69 82");
    EXPECT_EQ(Decipher(256), kUnexpected);
    ExpectLog({{T, "CardOSDecipherData|Enter API..."},
               {E, "CardOSDecipherData|MSE - SCardTransmit Failed: [0x69][0x82]"},
               {T, "CardOSDecipherData|Exit API..."}});
    card->Expect(kSelectKey, "90 00").Expect(mse, kNoAnswer);
    EXPECT_EQ(Decipher(256), (DWORD)SCARD_F_COMM_ERROR);
    ExpectLog({{T, "CardOSDecipherData|Enter API..."},
               {E, "CardOSDecipherData|MSE - SCardTransmit errorcode: [0x80100013]"},
               {T, "CardOSDecipherData|Exit API..."}});
    card->Expect(kSelectKey, "90 00").Expect(mse, "90 00").Expect(pso, Hex("69 85"));
    EXPECT_EQ(Decipher(256), kUnexpected);
    ExpectLog({{T, "CardOSDecipherData|Enter API..."},
               {E, "CardOSDecipherData|PSO - SCardTransmit Failed: [0x69][0x85]"},
               {T, "CardOSDecipherData|Exit API..."}});
    // An empty byte string is the counterpart of kNoAnswer, needed because pso is given as bytes.
    card->Expect(kSelectKey, "90 00").Expect(mse, "90 00").Expect(pso, Bytes());
    EXPECT_EQ(Decipher(256), (DWORD)SCARD_F_COMM_ERROR);
    ExpectLog({{T, "CardOSDecipherData|Enter API..."},
               {E, "CardOSDecipherData|PSO - SCardTransmit errorcode: [0x80100013]"},
               {T, "CardOSDecipherData|Exit API..."}});
    card->Expect(kSelectKey, "90 00").Expect(mse, "90 00").Expect(pso, Ok(Counting(128)));
    // The message gives the claimed capacity and the length of the card's answer. The second
    // number is known only after the whole exchange, so all three commands are scripted.
    EXPECT_EQ(Decipher(64), kInsufficientBuffer);
    ExpectLog({{T, "CardOSDecipherData|Enter API..."},
               {E, "CardOSDecipherData|Target buffer too small...[64]<[128]"},
               {T, "CardOSDecipherData|Exit API..."}});
    // One byte less than the modulus is refused before the selection, so no command is scripted.
    EXPECT_EQ(Decipher(256, 127), kInvalidParameter);
    ExpectLog({{T, "CardOSDecipherData|Enter API..."},
               {E, "CardOSDecipherData|Invalid parameter [cbToBeDec]"},
               {T, "CardOSDecipherData|Exit API..."}});
}

TEST_F(CARDOS_LOG, Sign) {
    record.AddKey({0x45}, 0x204, 0x02, 1024, kKeyPath);
    // This key has index 1 and reference 0x03. Index 0 has reference 0x02, so the byte after 83 01
    // shows which of the two was used.
    record.AddKey({0x46}, 0x002, 0x03, 1024, kKeyPath);
    const char mseSig[] = "00 22 01 B6 03 83 01 02";
    const Bytes hash = Counting(20);
    const Bytes sha1 =
        Cat({Hex("00 2A 9E 9A 80"),
             Type1Block(128, Cat({Hex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14"), hash})),
             Hex("80")});
    // Every SHA-1 signature with key 0 writes these lines up to the signature's command.
    const std::vector<Line> sha1Sent = {{T, "CardOSSignData|Enter API -> P:* T:*"},
                                        {T, "CardOSSignData|CardOSSelectFile OK: Mod = 80"},
                                        {T, "CardOSSignData|MSE - AT_SIGNATURE [0x02]"},
                                        {T, "CardOSSignData|PSO - AT_SIGNATURE"},
                                        {T, "CardOSSignData|CALG_SHA1"},
                                        {T, "CardOSSignData|Data TBS:"}};
    // The rows differ only in the answer to the last command, so the selection and the setting of
    // the key are the same for all of them.
    const struct {
        const char* name;
        Bytes answer;       // to PERFORM SECURITY OPERATION
        const char* error;  // the error line; null: the card signed
    } psoAnswers[] = {
        {"signed", Ok(Counting(128)), nullptr},
        {"refused", Hex("69 82"), "SCardTransmit Failed: [0x69][0x82]"},
        {"unanswered", Bytes(), "SCardTransmit errorcode: [0x80100013]"},
        {"short", Ok(Counting(127)), "Signature too short: [127]<[128]"},
    };
    for (const auto& c : psoAnswers) {
        SCOPED_TRACE(c.name);
        card->Expect(kSelectKey, "90 00").Expect(mseSig, "90 00").Expect(sha1, c.answer);
        // The table holds no result codes: a failing row must merely not return kOk, and the error
        // line identifies the case.
        const DWORD result = Sign(0, HASH_ALGO_SHA1, AT_SIGNATURE, hash);
        // The rows work on a copy, because the error line goes after the shared lines and before
        // the exit line.
        std::vector<Line> lines = sha1Sent;
        if (c.error) {
            EXPECT_NE(result, kOk);
            lines.push_back({E, std::string("CardOSSignData|") + c.error});
        } else {
            EXPECT_EQ(result, kOk);
        }
        ExpectLog(Then(lines, {{T, "CardOSSignData|Exit API"}}));
    }

    // 128 bytes without a prefix are already a whole block, so they go out as they are, behind the
    // indicator 00.
    const Bytes block = Counting(128);
    card->Expect(kSelectKey, "90 00")
        .Expect("00 22 01 B8 03 83 01 03", "90 00")
        .Expect(Cat({Hex("00 2A 80 86 81 00"), block, Hex("80")}), Ok(Counting(128)));
    EXPECT_EQ(Sign(1, HASH_ALGO_NONE, AT_KEYEXCHANGE, block), kOk);
    // Mod is the modulus length in bytes, printed in hexadecimal: 0x80 = 128 for a 1024-bit key.
    // The hash line reads NONE, since HASH_ALGO_NONE has an entry of its own.
    ExpectLog({{T, "CardOSSignData|Enter API -> P:* T:*"},
               {T, "CardOSSignData|CardOSSelectFile OK: Mod = 80"},
               {T, "CardOSSignData|MSE - AT_KEYEXCHANGE [0x03]"},
               {T, "CardOSSignData|PSO - AT_KEYEXCHANGE"},
               {T, "CardOSSignData|NONE"},
               {T, "CardOSSignData|Data TBS:"},
               {T, "CardOSSignData|Exit API"}});

    // An index outside the prefix table writes no hash line.
    card->Expect(kSelectKey, "90 00")
        .Expect(mseSig, "90 00")
        .Expect(Cat({Hex("00 2A 9E 9A 80"), Type1Block(128, hash), Hex("80")}), Ok(Counting(128)));
    // Index 9 is not refused. The 20 bytes are padded without a prefix, with 128 - 3 - 20 = 105
    // bytes of FF, and signed; only the missing hash line in the log shows it.
    EXPECT_EQ(Sign(0, 9, AT_SIGNATURE, hash), kOk);
    ExpectLog({{T, "CardOSSignData|Enter API -> P:* T:*"},
               {T, "CardOSSignData|CardOSSelectFile OK: Mod = 80"},
               {T, "CardOSSignData|MSE - AT_SIGNATURE [0x02]"},
               {T, "CardOSSignData|PSO - AT_SIGNATURE"},
               {T, "CardOSSignData|Data TBS:"},
               {T, "CardOSSignData|Exit API"}});

    // The OK line with the modulus is written only after a successful selection, so it is absent
    // here.
    card->Expect(kSelectKey, "6A 82");
    EXPECT_EQ(Sign(0, HASH_ALGO_SHA1, AT_SIGNATURE, hash), kFileNotFound);
    ExpectLog({{T, "CardOSSignData|Enter API -> P:* T:*"},
               {E, "CardOSSelectFile|FILE NOT FOUND"},
               {E, "CardOSSignData|CardOSSelectFile failed: [0x80100024]"},
               {T, "CardOSSignData|Exit API"}});

    // The trace line that names the key reference is written before the command is sent, so it is
    // there even when the card refuses. The lines of the signature step are not.
    card->Expect(kSelectKey, "90 00").Expect(mseSig, "6A 88");
    EXPECT_EQ(Sign(0, HASH_ALGO_SHA1, AT_SIGNATURE, hash), kUnexpected);
    ExpectLog({{T, "CardOSSignData|Enter API -> P:* T:*"},
               {T, "CardOSSignData|CardOSSelectFile OK: Mod = 80"},
               {T, "CardOSSignData|MSE - AT_SIGNATURE [0x02]"},
               {E, "CardOSSignData|SCardTransmit Failed: [0x6A][0x88]"},
               {T, "CardOSSignData|Exit API"}});

    // Without an answer the same lines precede the error, and the transmission code reaches the
    // caller unchanged.
    card->Expect(kSelectKey, "90 00").Expect(mseSig, kNoAnswer);
    EXPECT_EQ(Sign(0, HASH_ALGO_SHA1, AT_SIGNATURE, hash), (DWORD)SCARD_F_COMM_ERROR);
    ExpectLog({{T, "CardOSSignData|Enter API -> P:* T:*"},
               {T, "CardOSSignData|CardOSSelectFile OK: Mod = 80"},
               {T, "CardOSSignData|MSE - AT_SIGNATURE [0x02]"},
               {E, "CardOSSignData|SCardTransmit errorcode: [0x80100013]"},
               {T, "CardOSSignData|Exit API"}});

    // With the 19-byte SHA-256 prefix 128 - 19 - 3 = 106 bytes fit, so 107 is the first length
    // refused. This happens before the selection, and the log gives the length in decimal.
    EXPECT_EQ(Sign(0, HASH_ALGO_SHA_256, AT_SIGNATURE, Counting(107)), kInvalidParameter);
    ExpectLog({{T, "CardOSSignData|Enter API -> P:* T:*"},
               {E, "CardOSSignData|Invalid parameter [cbToBeSigned][107]"},
               {T, "CardOSSignData|Exit API"}});
}

}  // namespace
}  // namespace romini_test
