// The vaultix program as a table of command-line cases: each runs the program on a fresh card
// image and checks the exit status and what it printed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cards.h"
#include "key_cards.h"
#include "key_cert_makers.h"
#include "simcard/virtual_card.h"

using namespace cardtool_test;
namespace fs = std::filesystem;

namespace {

// Selects what the program finds behind --image. Junk writes a file that is not a card, Missing
// passes a path where nothing was written, and None leaves the option out altogether. The
// remaining values name card models that modelFor supplies.
enum class Image {
    Demo,
    OddLabel,
    PinBlocked,
    PukBlocked,
    SoPinOnly,
    Unsupported,
    Junk,
    Missing,
    None,
    Chain  // keys with every kind of chain (key_cards.h); the card profile installed
};

// One row of the table: the arguments and input to give, then the exit status and texts to expect.
// The texts are matched as substrings, so a row can quote just the part that matters.
struct Case {
    const char* name;
    Image image;
    // "{out}" becomes a path in the case's folder, "{nospace}" one the program may not write
    // a byte to (file size limit 0), "{folder}" a folder named like a certificate file.
    std::vector<std::string> args;
    // Holds one line per prompt, PINs included. Null is treated as empty input. The lines are also
    // searched for in the output afterwards.
    const char* input;  // standard input
    // In the table 0 is success, 1 an operation that failed, and 2 a command line or typed value
    // that was refused.
    int status;
    const char* out;  // expected in standard output ("" for anything)
    const char* err;  // expected in standard error ("" for anything)
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Reads in binary so that saved certificates compare byte for byte. A file that cannot be opened
// reads as an empty string, not as an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A certificate file for a key of the chain card ("" for a key not on the card), issued by
// "Shared Root", padded to a size.
std::string certFileFor(const fs::path& file, const char* keyName, size_t padding = 0) {
    test_makers::CertSpec spec;
    spec.serial = 9;
    spec.padding = padding;
    const ChainCard& c = chainCard();
    // A new key is generated on every call, even when a named one is used. It has to stay in scope
    // until makeCert is done, because key may point to it.
    const test_makers::Pkey other = test_makers::rsaKey(1024);
    // A name the chain card does not have makes at() throw, so a misspelt key fails the test at
    // once.
    EVP_PKEY* key = *keyName ? c.keys.at(keyName).get() : other.get();
    // The issuer is "Shared Root" whichever key is certified, so the new certificate may have
    // another issuer than the one it replaces.
    const test_makers::Cert cert = test_makers::makeCert(key, spec, c.cas.at("Shared Root").get(),
                                                         c.keys.at("Shared Root").get());
    test_makers::writeDer(file, cert.get());
    return file.string();
}

// Nothing is special to the shell inside single quotes except the quote itself, which is closed,
// escaped and reopened: it's becomes 'it'\''s'. Applying this twice is fine, and run() relies on
// that for its nested bash command.
std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

simcard::CardModel modelFor(Image image) {
    switch (image) {
        case Image::PinBlocked:
            // The PIN has no tries left but the unblocking code has 10, which is why a wrong code
            // in the table reports 9 remaining.
            return cardWithTries(0, 10);
        case Image::PukBlocked:
            // Both counters are used up, so even the right unblocking code must be refused.
            return cardWithTries(0, 0);
        case Image::SoPinOnly:
            return soPinOnlyCard();
        case Image::OddLabel:
            return oddLabelCard();
        case Image::Unsupported: {
            // Works on a copy of the shared card. Only the ATR is replaced, so the refusal this
            // image expects depends on the ATR and not on the contents.
            simcard::CardModel m = demoCard();
            m.atr = {0x3B, 0x02, 0x14, 0x50};
            return m;
        }
        case Image::Chain:
            return chainCard().model;
        // In practice this serves Demo: SetUp does not ask for a model when the image is Junk,
        // Missing or None.
        default:
            return demoCard();
    }
}

struct Result {
    // Stays -1 when the program did not exit normally, a value no row expects.
    int status = -1;
    std::string out, err;
};

// Runs one table row: SetUp prepares the folder and the image, run() builds and executes the shell
// command, and the test body compares the result. GoogleTest makes a new fixture per row, so
// noSpace starts out false each time.
class VaultixCases : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        // The card profile has to be in place before the program runs, because updates and
        // deletions write to the card.
        installCardProfile();
        // The folder is named after the row, which keeps its files apart from those of other rows.
        dir = tempRoot() / GetParam().name;
        fs::create_directories(dir);
        // The path is set for all kinds of image. For Missing it is passed to the program although
        // nothing has been written there.
        image = dir / "card.json";
        const Image kind = GetParam().image;
        if (kind == Image::Junk) std::ofstream(image) << "{ not a card";
        // The card object is a temporary that is gone before the program starts; what the program
        // works on is the image file.
        if (kind != Image::Junk && kind != Image::Missing && kind != Image::None)
            simcard::VirtualCard(modelFor(kind)).attach_image(image);
    }

    // Matches whole arguments only, so "x{out}" would pass through unchanged. Expanding a
    // placeholder can also create files or set noSpace, so it is done once per argument, while the
    // command is being built.
    std::string placeholders(const std::string& arg) {
        if (arg == "{out}") return (dir / "out").string();
        if (arg == "{nospace}") {
            noSpace = true;
            return (dir / "nospace.der").string();
        }
        if (arg == "{folder}") {
            // The folder really exists under the name to be saved to, so the program meets a
            // directory where it wants to write a file.
            fs::create_directories(dir / "folder.cer");
            return (dir / "folder.cer").string();
        }
        if (arg == "{renewed46}") return certFileFor(dir / "renewed.cer", "Shared key A");
        // The padding of 5000 takes the certificate past the 3000 bytes that the row using it is
        // about.
        if (arg == "{large45}") return certFileFor(dir / "large.der", "Lonely key", 5000);
        // The empty name selects a key that is not on the card, so no certificate there can be
        // replaced by this one.
        if (arg == "{other}") return certFileFor(dir / "other.der", "");
        return arg;
    }

    Result run(const std::vector<std::string>& args, const std::string& input) {
        // The temporary stream is closed at the end of the statement, so the input is complete on
        // disk before the shell opens it.
        std::ofstream(dir / "in") << input;
        std::string cmd = shellQuoted(VAULTIX_PROGRAM);
        // Without the option the program has to look for real readers, which tempRoot() turned
        // off; the "no_readers" row depends on that.
        if (GetParam().image != Image::None) cmd += " --image " + shellQuoted(image.string());
        // This loop must finish before noSpace is tested below, since it is the "{nospace}"
        // argument that sets it.
        for (std::string a : args)
            cmd += " " + shellQuoted(placeholders(a));
        const std::string in = " <" + shellQuoted((dir / "in").string());
        const std::string out = shellQuoted((dir / "stdout").string());
        const std::string err = shellQuoted((dir / "stderr").string());
        // The order 2>&1 >/dev/null matters: standard error is joined to the pipe first and only
        // then is standard output dropped. The other way round, the messages would be lost too.
        // With pipefail the status is the program's when it fails, not that of cat, which runs
        // outside the subshell and so is free of the size limit.
        if (noSpace) {
            // Writes past the limit fail with EFBIG (the signal ignored), as on a full disk.
            // The limit holds for the program only: its messages leave through a pipe.
            cmd = "bash -c " + shellQuoted("set -o pipefail; (trap '' XFSZ; ulimit -f 0; exec " +
                                           cmd + in + " 2>&1 >/dev/null) | cat >" + err);
            // Creates an empty file, since standard output was thrown away in this branch and is
            // still read below.
            std::ofstream(dir / "stdout").flush();
        } else {
            cmd += in + " >" + out + " 2>" + err;
        }
        Result r;
        // The result is a wait status, not an exit code: on Linux an exit with 2 arrives as 512.
        // If the shell could not be started, system() gives -1, which does not count as a normal
        // exit either.
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir / "stdout");
        r.err = slurp(dir / "stderr");
        return r;
    }

    fs::path dir, image;
    bool noSpace = false;
};

TEST_P(VaultixCases, ExitStatusAndMessages) {
    const Case& c = GetParam();
    const Result r = run(c.args, c.input ? c.input : "");
    EXPECT_EQ(r.status, c.status) << "stdout:\n" << r.out << "stderr:\n" << r.err;
    // An empty expectation is found at position 0, so "" accepts any output, as the table
    // promises.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // No PIN typed is ever printed.
    std::istringstream input(c.input ? c.input : "");
    // Goes through the input line by line, as the program was given it, and looks for each line in
    // both outputs.
    for (std::string line; std::getline(input, line);) {
        // For "1234\r\n" getline leaves "1234\r". Without removing the carriage return, the search
        // would miss a printed "1234".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Shorter entries could turn up in ordinary output by chance. In "change_too_short" the
        // "123" is skipped while both "2468" lines are still checked.
        if (line.size() < 4) continue;
        EXPECT_EQ(r.out.find(line), std::string::npos) << line;
        EXPECT_EQ(r.err.find(line), std::string::npos) << line;
    }
}

// The name serves as test name and folder name, so it must be unique and consist of letters,
// digits and underscores. Expected counters follow from the image: demoCard starts with 3 PIN
// tries, so one wrong PIN leaves 2. Rows on Chain rely on the labels and IDs of that card, for
// instance "Shared key A" being 46. A row that changes its card does not affect other rows, as the
// image lies in the row's own folder.
const Case kCases[] = {
    // Help and usage errors: status 2, nothing touched.
    {"help", Image::None, {"--help"}, "", 0, "Commands:", ""},
    {"help_list", Image::None, {"list", "--help"}, "", 0, "vaultix [--reader NAME|INDEX]", ""},
    {"help_save", Image::None, {"save", "--help"}, "", 0, "save ID FILE", ""},
    {"help_change", Image::None, {"change-pin", "--help"}, "", 0, "--pin-stdin", ""},
    {"no_command", Image::None, {}, "", 2, "", "no command given"},
    {"unknown_command", Image::Demo, {"format"}, "", 2, "", "unknown command \"format\""},
    {"unknown_option", Image::Demo, {"--frob", "list"}, "", 2, "", "unknown option --frob"},
    {"reader_without_value", Image::None, {"list", "--reader"}, "", 2, "", "--reader needs"},
    {"show_without_id", Image::Demo, {"show"}, "", 2, "", "show takes 1 argument"},
    {"show_odd_hex", Image::Demo, {"show", "4"}, "", 2, "", "not a certificate ID"},
    {"show_not_hex", Image::Demo, {"show", "zz"}, "", 2, "", "not a certificate ID"},
    {"save_without_file", Image::Demo, {"save", "45"}, "", 2, "", "save takes 2 argument(s)"},
    {"list_extra", Image::Demo, {"list", "45"}, "", 2, "", "list takes 0 argument(s)"},
    {"json_elsewhere", Image::Demo, {"show", "45", "--json"}, "", 2, "", "--json"},
    {"pin_stdin_elsewhere", Image::Demo, {"list", "--pin-stdin"}, "", 2, "", "--pin-stdin"},
    {"no_such_reader", Image::Demo, {"--reader", "Nowhere", "list"}, "", 2, "", "no reader"},
    {"reader_index_out_of_range", Image::Demo, {"--reader", "7", "list"}, "", 2, "", "no reader"},
    // Reading the card.
    {"readers", Image::Demo, {"readers"}, "", 0, "* 0  Vaultix Image Reader  (card)", ""},
    {"list",
     Image::Demo,
     {"list"},
     "",
     0,
     "CA01  CA cert    CA 1\n45    User cert  Signature key\n46    User cert  Encryption "
     "key\n3 certificates were found on the card\nUser PIN: User PIN\n",
     ""},
    {"list_by_index", Image::Demo, {"--reader", "0", "list"}, "", 0, "3 certificates", ""},
    {"list_by_name",
     Image::Demo,
     {"--reader", "Vaultix Image Reader", "list"},
     "",
     0,
     "3 certificates",
     ""},
    {"list_json",
     Image::Demo,
     {"list", "--json"},
     "",
     0,
     "{\"id\": \"45\", \"label\": \"Signature key\", \"type\": \"User cert\", \"authority\": "
     "false}",
     ""},
    // A label from the card never drives the terminal and keeps the JSON valid.
    {"list_odd_label", Image::OddLabel, {"list"}, "", 0, "User cert  Bad?[31m\xff label\n", ""},
    {"list_json_odd_label",
     Image::OddLabel,
     {"list", "--json"},
     "",
     0,
     "\"label\": \"Bad\\u001b[31m\\ufffd label\"",
     ""},
    {"list_so_pin_only", Image::SoPinOnly, {"list"}, "", 0, "No User PIN found on the card", ""},
    {"show",
     Image::Demo,
     {"show", "45"},
     "",
     0,
     "Signature key\nSubject: /O=Vaultix/CN=Signature key\nIssuer:  /O=Vaultix/CN=",
     ""},
    {"show_lower_case_id", Image::Demo, {"show", "ca01"}, "", 0, "CA 1\n", ""},
    {"show_unknown_id",
     Image::Demo,
     {"show", "99"},
     "",
     1,
     "",
     "Error finding the certificate: -1407"},
    {"save", Image::Demo, {"save", "45", "{out}"}, "", 0, "Certificate saved\nFile: ", ""},
    {"save_unwritable",
     Image::Demo,
     {"save", "45", "/nonexistent/dir/c.cer"},
     "",
     1,
     "",
     "Unable to save the certificate"},
    {"save_no_space",
     Image::Demo,
     {"save", "45", "{nospace}"},
     "",
     1,
     "",
     "Unable to save the certificate"},
    {"save_onto_folder",
     Image::Demo,
     {"save", "45", "{folder}"},
     "",
     1,
     "",
     "Unable to save the certificate"},
    // No card, or one that cannot be used.
    {"no_readers", Image::None, {"list"}, "", 1, "", "No readers found"},
    {"missing_image", Image::Missing, {"list"}, "", 1, "", "Unable to open the card image"},
    {"unreadable_image", Image::Junk, {"list"}, "", 1, "", "Unable to open the card image"},
    {"unsupported_card", Image::Unsupported, {"list"}, "", 1, "", "Card not supported"},
    // PINs.
    {"change",
     Image::Demo,
     {"change-pin", "--pin-stdin"},
     "1234\n2468\n2468\n",
     0,
     "PIN change successful",
     ""},
    {"change_prompts",
     Image::Demo,
     {"change-pin"},
     "1234\n2468\n2468\n",
     0,
     "PIN change successful",
     "Old PIN: \nNew PIN: \nConfirm new PIN: \n"},
    {"unblock_prompts",
     Image::PinBlocked,
     {"unblock-pin"},
     "12345678\n2468\n2468\n",
     0,
     "PIN unblock successful",
     "Unblock PIN: \nNew PIN: \nConfirm new PIN: \n"},
    {"change_wrong_pin",
     Image::Demo,
     {"--pin-stdin", "change-pin"},
     "9999\n2468\n2468\n",
     1,
     "",
     "Wrong PIN (2 tries remaining)"},
    {"change_blocked",
     Image::PinBlocked,
     {"change-pin", "--pin-stdin"},
     "1234\n2468\n2468\n",
     1,
     "",
     "PIN blocked"},
    {"change_too_short",
     Image::Demo,
     {"change-pin", "--pin-stdin"},
     "123\n2468\n2468\n",
     2,
     "",
     "PIN or PUK too short"},
    {"change_too_long",
     Image::Demo,
     {"change-pin", "--pin-stdin"},
     "123456789\n2468\n2468\n",
     2,
     "",
     "PIN or PUK too long"},
    {"change_letters",
     Image::Demo,
     {"change-pin", "--pin-stdin"},
     "1234\n24a8\n24a8\n",
     2,
     "",
     "Only digits are allowed"},
    {"change_different",
     Image::Demo,
     {"change-pin", "--pin-stdin"},
     "1234\n2468\n2469\n",
     2,
     "",
     "The new PINs are different"},
    {"change_too_easy",
     Image::Demo,
     {"change-pin", "--pin-stdin"},
     "5678\n1234\n1234\n",
     2,
     "",
     "New PIN too easy"},
    {"change_no_input",
     Image::Demo,
     {"change-pin", "--pin-stdin"},
     "",
     2,
     "",
     "Please fill in all fields"},
    {"change_crlf",
     Image::Demo,
     {"change-pin", "--pin-stdin"},
     "1234\r\n2468\r\n2468\r\n",
     0,
     "PIN change successful",
     ""},
    {"change_no_user_pin",
     Image::SoPinOnly,
     {"change-pin", "--pin-stdin"},
     "1234\n2468\n2468\n",
     1,
     "",
     "No User PIN found on the card"},
    {"unblock_not_blocked",
     Image::Demo,
     {"unblock-pin", "--pin-stdin"},
     "12345678\n2468\n2468\n",
     1,
     "",
     "Card not blocked"},
    {"unblock",
     Image::PinBlocked,
     {"unblock-pin", "--pin-stdin"},
     "12345678\n2468\n2468\n",
     0,
     "PIN unblock successful",
     ""},
    {"unblock_wrong_puk",
     Image::PinBlocked,
     {"unblock-pin", "--pin-stdin"},
     "87654321\n2468\n2468\n",
     1,
     "",
     "Wrong PUK (9 tries remaining)"},
    // Certificate update.
    {"update",
     Image::Chain,
     {"update", "46", "{renewed46}", "--pin-stdin"},
     "1234\n",
     0,
     "Replacing the certificate labelled \"Shared key A\"\nThe certificate has been updated "
     "successfully.\n",
     ""},
    {"update_prompt",
     Image::Chain,
     {"update", "46", "{renewed46}"},
     "1234\n",
     0,
     "updated",
     "PIN: "},
    {"update_over_3000_bytes",
     Image::Chain,
     {"update", "45", "{large45}", "--pin-stdin"},
     "1234\n",
     0,
     "The certificate has been updated successfully.",
     ""},
    {"update_other_key",
     Image::Chain,
     {"update", "46", "{other}", "--pin-stdin"},
     "1234\n",
     1,
     "",
     "There is no certificate on the card that can\nbe replaced by this new certificate\n"},
    {"update_other_id",
     Image::Chain,
     {"update", "47", "{renewed46}", "--pin-stdin"},
     "1234\n",
     1,
     "",
     "There is no certificate on the card that can"},
    {"update_missing_file",
     Image::Chain,
     {"update", "46", "/nonexistent/renewed.cer", "--pin-stdin"},
     "1234\n",
     1,
     "",
     "Error reading certificate file: can't open the certificate file\n"},
    {"update_wrong_pin",
     Image::Chain,
     {"update", "46", "{renewed46}", "--pin-stdin"},
     "9999\n",
     1,
     "",
     "Error: incorrect PIN code\n"},
    {"update_pin_too_long",
     Image::Chain,
     {"update", "46", "{renewed46}", "--pin-stdin"},
     "123456789\n",
     2,
     "",
     "PIN code too long\n"},
    {"update_one_argument",
     Image::Chain,
     {"update", "46"},
     "",
     2,
     "",
     "update takes 2 argument(s)"},
    {"update_bad_id", Image::Chain, {"update", "4", "x.cer"}, "", 2, "", "not a certificate ID"},
    // Key deletion.
    {"delete_by_label",
     Image::Chain,
     {"delete", "Lonely key", "--pin-stdin"},
     "1234\n",
     0,
     "Deleting the key labelled \"Lonely key\" with its certificate chain\nDeleted 1 private key "
     "and 2 certificate(s)\n",
     ""},
    {"delete_by_id",
     Image::Chain,
     {"delete", "--id", "4a", "--pin-stdin"},
     "1234\n",
     0,
     "Deleted 1 private key and 3 certificate(s)",
     ""},
    {"delete_shared_issuer",
     Image::Chain,
     {"delete", "Shared key A", "--pin-stdin"},
     "1234\n",
     0,
     "Deleted 1 private key and 1 certificate(s)",
     ""},
    {"delete_self_signed",
     Image::Chain,
     {"delete", "Self-signed key"},
     "1234\n",
     0,
     "Deleted 1 private key and 1 certificate(s)",
     "PIN: "},
    {"delete_without_certificate",
     Image::Chain,
     {"delete", "Bare key", "--pin-stdin"},
     "1234\n",
     0,
     "Deleted 1 private key and 0 certificate(s)",
     ""},
    {"delete_unknown_label",
     Image::Chain,
     {"delete", "Nobody", "--pin-stdin"},
     "1234\n",
     1,
     "",
     "No key \"Nobody\" on the card"},
    {"delete_unknown_id",
     Image::Chain,
     {"delete", "--id", "99", "--pin-stdin"},
     "1234\n",
     1,
     "",
     "No key with ID 99 on the card"},
    {"delete_wrong_pin",
     Image::Chain,
     {"delete", "Lonely key", "--pin-stdin"},
     "9999\n",
     1,
     "",
     "Error: incorrect PIN code\n"},
    {"delete_pin_letters",
     Image::Chain,
     {"delete", "Lonely key", "--pin-stdin"},
     "12a4\n",
     2,
     "",
     "PIN code should consist of only digits\n"},
    {"delete_no_pin",
     Image::Chain,
     {"delete", "Lonely key", "--pin-stdin"},
     "",
     2,
     "",
     "Please enter your card's PIN code first\n"},
    {"delete_bad_id", Image::Chain, {"delete", "--id", "zz"}, "", 2, "", "not a key ID in hex"},
    {"delete_label_and_id",
     Image::Chain,
     {"delete", "Lonely key", "--id", "45"},
     "",
     2,
     "",
     "delete takes 1 argument(s)"},
    {"id_elsewhere", Image::Demo, {"list", "--id", "45"}, "", 2, "", "--id is for \"delete\" only"},
    {"unblock_puk_blocked",
     Image::PukBlocked,
     {"unblock-pin", "--pin-stdin"},
     "12345678\n2468\n2468\n",
     1,
     "",
     "PUK blocked"},
};

// Names tests after their rows instead of numbering them, as in
// Table/VaultixCases.ExitStatusAndMessages/help, so adding a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Table, VaultixCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the table cannot show: the saved bytes, and that a changed PIN stays changed.
class VaultixFiles : public ::testing::Test {
  protected:
    // The tests of this fixture use the same folder, and each attaches a card made from demoCard
    // before it starts.
    void SetUp() override {
        dir = tempRoot() / "files";
        fs::create_directories(dir);
        image = (dir / "card.json").string();
        simcard::VirtualCard(demoCard()).attach_image(image);
    }
    // The arguments are pasted in as shell text, so callers must quote paths themselves. Output is
    // discarded; these tests look at the status and the files left behind.
    int run(const std::string& args, const std::string& input = "") {
        std::ofstream(dir / "in") << input;
        const std::string cmd = shellQuoted(VAULTIX_PROGRAM) + " --image " + shellQuoted(image) +
                                " " + args + " <" + shellQuoted((dir / "in").string()) +
                                " >/dev/null 2>&1";
        const int raw = std::system(cmd.c_str());
        // As in the table's run(), -1 stands for a program that did not exit normally.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    fs::path dir;
    std::string image;
};

TEST_F(VaultixFiles, SavedCertificateIsByteIdentical) {
    ASSERT_EQ(run("save 45 " + shellQuoted((dir / "sig.DER").string())), 0);
    // The reference stays valid because demoCard() returns a model that lives as long as the
    // program. File 5501 holds the certificate with ID 45.
    const auto& expected = demoCard().find({0x5015, 0x5501})->data;
    const std::string saved = slurp(dir / "sig.DER");
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.end()), expected);
    // The name ends in .pem, and the program is expected to append .cer to it, while "sig.DER"
    // above is kept as given. The exit status alone would not show this, hence the check for the
    // file.
    ASSERT_EQ(run("save CA01 " + shellQuoted((dir / "ca.pem").string())), 0);
    EXPECT_TRUE(fs::exists(dir / "ca.pem.cer"));
}

TEST_F(VaultixFiles, ChangedPinStaysChanged) {
    // Each run is a separate process, so the new PIN can reach the next one only through the image
    // file.
    ASSERT_EQ(run("change-pin --pin-stdin", "1234\n2468\n2468\n"), 0);
    // The old PIN must now fail. This uses up one try of 3, which leaves enough for the last run
    // to succeed with the PIN set by the first.
    EXPECT_EQ(run("change-pin --pin-stdin", "1234\n3579\n3579\n"), 1);
    EXPECT_EQ(run("change-pin --pin-stdin", "2468\n3579\n3579\n"), 0);
}

// What the table cannot show: the card image keeps the update and the deletion.
TEST(VaultixWrites, UpdateAndDeletionStayOnTheImage) {
    // This is a plain test without a fixture, so it has to install the profile itself before the
    // card is written to.
    installCardProfile();
    const fs::path dir = tempRoot() / "writes";
    fs::create_directories(dir);
    const std::string image = (dir / "card.json").string();
    simcard::VirtualCard(chainCard().model).attach_image(image);
    // The certificate is made for the key with ID 47, the one updated below; for another key the
    // program would refuse the replacement.
    const std::string renewed = certFileFor(dir / "renewed.cer", "Shared key B");
    // Both output streams go to one file that is overwritten by each command, so reading it shows
    // the latest run only.
    auto run = [&](const std::string& args) {
        // The PIN is offered to every command, including save and list, which are called without
        // --pin-stdin.
        std::ofstream(dir / "in") << "1234\n";
        const std::string cmd = shellQuoted(VAULTIX_PROGRAM) + " --image " + shellQuoted(image) +
                                " " + args + " <" + shellQuoted((dir / "in").string()) + " >" +
                                shellQuoted((dir / "out").string()) + " 2>&1";
        const int raw = std::system(cmd.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    ASSERT_EQ(run("update 47 " + shellQuoted(renewed) + " --pin-stdin"), 0) << slurp(dir / "out");
    // Reads the certificate back in a new process, so equal bytes below mean that the update
    // reached the image and not just the memory of the run that made it.
    ASSERT_EQ(run("save 47 " + shellQuoted((dir / "saved.der").string())), 0);
    EXPECT_EQ(slurp(dir / "saved.der"), slurp(renewed));
    // Key 45 is "Lonely key", and its deletion takes its certificate chain along.
    ASSERT_EQ(run("delete --id 45 --pin-stdin"), 0) << slurp(dir / "out");
    ASSERT_EQ(run("list"), 0);
    // Copied before the checks, as the text is needed for each of them and again in their failure
    // messages.
    const std::string listed = slurp(dir / "out");
    // The label of the key and that of "CA 1" must both be gone, while "Shared key A" must still
    // be listed. The last check also rules out an empty listing, which would satisfy the first
    // two.
    EXPECT_EQ(listed.find("Lonely key"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("CA 1"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Shared key A"), std::string::npos) << listed;
}

}  // namespace
