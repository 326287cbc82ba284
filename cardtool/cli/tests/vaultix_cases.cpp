// The vaultix program as a table of command-line cases: each runs the program on a fresh card
// image and checks the exit status and what it printed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cardtool_test/environment.h"
#include "testing/cards.h"
#include "cardtool_test/check_cards.h"
#include "cardtool_test/key_cards.h"
#include "testing/certificates.h"
#include "testing/pkcs12_files.h"
#include "pkcs15/codec.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "testing/cert_stores.h"
#include "testing/kit_profile.h"
#include "testing/case_names.h"

using namespace cardtool_test;
namespace fs = std::filesystem;

namespace {

// Selects the card state a case runs against. SetUp turns the value into something at the image
// path and run() adds --image for every value but None, so a new value needs a branch in modelFor,
// makeRefusedImage or SetUp. Without one it falls through to the plain demo card.
enum class Image {
    Demo,
    OddLabel,
    PinBlocked,
    PukBlocked,
    SoPinOnly,
    Unsupported,
    // Listing this card is no problem; registration must refuse one certificate, report "1
    // error(s)" and exit with 1.
    EcCa,
    BadCdf,
    UnreadableCert,  // the first user certificate's file cut short
    // A regular file at the path whose text breaks off after "{ not a card", so opening it must
    // fail on its content and not on its kind or size.
    Junk,
    // --image is passed, but SetUp creates nothing at the path.
    Missing,
    // No --image option at all, which leaves the program without a reader. Help and usage cases
    // use it too, since they must finish before a card is wanted.
    None,
    // Gives "check" four findings. Two go with --yes alone, the other two need --delete-keys or an
    // answer at the prompt.
    UnusedFiles,
    // Gives "check" two findings, both keys, so --yes alone fixes neither and the counts stay at 0
    // fixed, 2 remaining.
    KeysWithoutCertificate,
    MissingCdf,
    Chain,  // keys with every kind of chain (key_cards.h); the card profile installed
    ChainPublicKeyNamesOdf,  // Chain whose public key 45 names the ODF as its file
    // What --image must refuse at once (run under `timeout`: these once blocked or never
    // ended): a FIFO, a link to /dev/zero, a folder, a file past the 4 MB cap.
    Fifo,
    DevZero,
    Folder,
    TooLarge,
};

// Tells the refused images from the rest, and both users must agree on it: SetUp builds these
// through makeRefusedImage instead of writing a card, and run() puts them under a time limit. A
// value handled in makeRefusedImage but left out here would get a demo card at its path instead.
bool mayHang(Image image) {
    return image == Image::Fifo || image == Image::DevZero || image == Image::Folder ||
           image == Image::TooLarge;
}

// Makes the image path one of the things --image refuses.
void makeRefusedImage(Image kind, const fs::path& image) {
    // Expects nothing at the path yet, because mkfifo and create_symlink both fail on an existing
    // name. The default branch stands for TooLarge, the one value of mayHang without a label of
    // its own.
    switch (kind) {
        case Image::Fifo:
            // ASSERT_EQ needs a function that returns void, and on failure it leaves this function
            // only. GoogleTest then skips the test body because SetUp recorded a fatal failure.
            ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0);
            break;
        case Image::DevZero:
            fs::create_symlink("/dev/zero", image);
            break;
        case Image::Folder:
            fs::create_directories(image);
            break;
        default:
            std::ofstream(image) << "{";
            // The cap is 4 * 1024 * 1024 = 4194304 bytes and the file gets 4194305, the smallest
            // size that must be refused. The stream above is a temporary, closed at the end of its
            // statement, so the resize comes after its byte is written.
            fs::resize_file(image, 4 * 1024 * 1024 + 1);
    }
}

// One row of kCases, filled by position, so the order of the fields is part of the table's format.
// The placeholders in args are replaced just before the program starts, when the case's folder
// exists.
struct Case {
    // Also the name of the case's folder under tempRoot(), so it must be unique and usable as a
    // folder name. Two rows with one name would share a registry, an image and output files.
    const char* name;
    Image image;
    // "{out}" becomes a path in the case's folder, "{nospace}" one the program may not write
    // a byte to (file size limit 0), "{folder}" a folder named like a certificate file.
    // "{oldreport}" an existing report the program may not write a byte over (file size
    // limit 0, SIGXFSZ left as the shell has it), "{devfull}" a link to /dev/full:
    // both must be left as they were, with no new file beside them.
    // Import files (made in the case's folder): "{p12}" a PKCS#12 file (password "secret") of
    // a new key, its certificate "CLI user" and its CA; "{stranger}" a certificate of a key not
    // on the card; "{otherca}" a CA certificate that issued nothing on the card.
    // "{noprofile}" is no argument: the program runs with a registry that names no profile.
    std::vector<std::string> args;
    // A null pointer counts as empty input. Each line answers one question of the program, in the
    // order it asks: for change-pin the old PIN, the new one and its repetition.
    const char* input;  // standard input
    // The exact exit status. run() reports -1 when the shell did not end normally, a value no row
    // may expect.
    int status;
    // Searched as a substring, so a row can give just the telling part of a message. It must not
    // be null, because it goes straight to std::string::find; "" is found at position 0 of
    // whatever was printed.
    const char* out;  // expected in standard output ("" for anything)
    const char* err;  // expected in standard error ("" for anything)
};

// GoogleTest finds this overload by the argument's namespace and uses it to print the parameter.
// It has to stay in the same namespace as Case, or a failure shows the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Reads in binary so that certificates compare byte for byte. A file that cannot be opened gives
// "", just like an empty one, so a caller that must tell them apart has to check for the file
// itself.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A certificate file for a key of the chain card ("" for a key not on the card), issued by
// "Shared Root", padded to a size.
std::string certFileFor(const fs::path& file, const char* keyName, size_t padding = 0) {
    // The certificate keeps the key of the named card key but is a new one with its own serial
    // number, which is what a renewal looks like to "update". An unknown key name throws from
    // at().
    vxtest::CertSpec spec;
    spec.serial = 9;
    spec.padding = padding;
    const ChainCard& c = chainCard();
    // Made on every call, even when a card key is used, and held in a local so that the raw
    // pointer chosen in the next line stays valid until the certificate has been signed and
    // written.
    const vxtest::Pkey other = vxtest::rsaKey(1024);
    EVP_PKEY* key = *keyName ? c.keys.at(keyName).get() : other.get();
    // The issuer's certificate and its private key come from the same "Shared Root" entry of two
    // maps. They have to belong together, or the issuer name and the signature would not match.
    const vxtest::Cert cert =
        vxtest::makeCert(key, spec, c.cas.at("Shared Root").get(), c.keys.at("Shared Root").get());
    vxtest::writeDer(file, cert.get());
    return file.string();
}

// Makes one shell word out of any text. Inside single quotes the shell treats just the quote
// itself specially, so each one closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. The result can be quoted a second time, which run() does when it wraps a
// whole command in bash -c.
std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Builds the card for the values that stand for a real card image. The damaged variants start from
// a good card and change one thing, so a failing case points at that one change.
simcard::CardModel modelFor(Image image) {
    switch (image) {
        case Image::PinBlocked:
            // The arguments are the tries left for the PIN and for the PUK. With 0 and 10 the PIN
            // is blocked and can be unblocked; one wrong PUK leaves 10 - 1 = 9, the number
            // unblock_wrong_puk expects.
            return vxtest::cardWithTries(0, 10);
        case Image::PukBlocked:
            // No PUK tries are left either, so even the right PUK must be answered with "PUK
            // blocked".
            return vxtest::cardWithTries(0, 0);
        case Image::SoPinOnly:
            return vxtest::soPinOnlyCard();
        case Image::OddLabel:
            return vxtest::oddLabelCard();
        case Image::EcCa:
            return vxtest::ecCaCard();
        case Image::BadCdf: {
            // A certificate directory whose first object claims more bytes than the file has.
            simcard::CardModel m = vxtest::demoCard();
            // The length field announces 0x0100 = 256 bytes and one follows. The directory itself
            // cannot be read, so the listing as a whole fails with -1401, unlike UnreadableCert,
            // where a single entry does.
            m.put_file(simcard::layout::kCdf, {0x30, 0x82, 0x01, 0x00, 0x30});
            return m;
        }
        case Image::UnreadableCert: {
            simcard::CardModel m = vxtest::demoCard();
            // This is the file of certificate 45. Its header announces 0x0400 = 1024 bytes and one
            // follows. The directory is left intact, so the certificate is still listed, and
            // registration counts one error instead of giving up.
            m.put_file({0x5015, 0x5501}, {0x30, 0x82, 0x04, 0x00, 0x30});
            return m;
        }
        case Image::UnusedFiles:
            return cardWithUnusedFiles();
        case Image::KeysWithoutCertificate:
            return cardWithKeysWithoutCertificate();
        case Image::MissingCdf:
            return cardWithoutDirectory(OdfKind::CDF);
        case Image::Unsupported: {
            simcard::CardModel m = vxtest::demoCard();
            // The files stay those of the demo card, so a "Card not supported" answer can come
            // from the ATR alone.
            m.atr = {0x3B, 0x02, 0x14, 0x50};
            return m;
        }
        case Image::Chain:
            return chainCard().model;
        case Image::ChainPublicKeyNamesOdf: {
            simcard::CardModel m = chainCard().model;
            // Decodes the public key directory, changes one path and encodes it again, so the
            // entry stays well formed and what is wrong is its target. The result is used without
            // a test, which requires the chain card's directory to decode.
            auto keys = pkcs15::decode_directory(pkcs15::ObjectClass::PublicKey,
                                                 m.find(simcard::layout::kPukdf)->data);
            for (auto& k : *keys.value)
                if (k.label == "Lonely key") k.path = {0x3F, 0x00, 0x50, 0x15, 0x50, 0x31};
            m.put_file(simcard::layout::kPukdf, pkcs15::encode_directory(*keys.value));
            return m;
        }
        // Meant for Demo. Junk, Missing, None and the refused images would land here as well,
        // which is why SetUp filters them out before calling.
        default:
            return vxtest::demoCard();
    }
}

// What one run left behind. The status starts at -1, which is no exit status, so a Result that was
// never filled in cannot pass for success.
struct Result {
    int status = -1;
    std::string out, err;
};

// Runs one row of the table in a folder of its own. SetUp prepares registry and image, run()
// replaces the placeholders and starts the program, and expectKept looks at the folder afterwards.
// The placeholders also set kept and sizeLimit, so these two mean something only once run() has
// gone through the arguments.
class VaultixCases : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        // Has to come before the registry is copied further down: the copy takes over the kit's
        // configuration, and without it the import cases would find no card profile.
        ASSERT_TRUE(vxtest::install_kit_profile(tempRoot() / "kit", VAULTIX_SOURCE_DIR));
        dir = tempRoot() / GetParam().name;
        fs::create_directories(dir);
        // Each case registers certificates into a registry of its own that starts with the
        // kit's configuration.
        fs::copy_file(std::getenv("VAULTIX_REGISTRY"), dir / "registry.reg",
                      fs::copy_options::overwrite_existing);
        // Set for every case, also where no file is made: Missing passes this path to the program
        // as it is.
        image = dir / "card.json";
        const Image kind = GetParam().image;
        if (kind == Image::Junk) std::ofstream(image) << "{ not a card";
        if (mayHang(kind)) makeRefusedImage(kind, image);
        // Writes the card file for the values that stand for a card. The ones left out already
        // have their content, or must have none; modelFor would answer each of them with a demo
        // card.
        if (kind != Image::Junk && kind != Image::Missing && kind != Image::None && !mayHang(kind))
            simcard::VirtualCard(modelFor(kind)).attach_image(image);
    }

    // Makes the whole set of CA, key and user certificate on each call and writes the one file
    // asked for. An argument that is neither "{otherca}" nor "{stranger}" gives the PKCS#12 file.
    std::string importFile(const std::string& arg) {
        namespace mk = vxtest;
        // A new key each time, so this CA cannot have issued anything on the card. That is the
        // condition import_ca_issued_nothing depends on.
        mk::Pkey caKey = mk::rsaKey(1024);
        mk::CertSpec ca;
        ca.commonName = "CLI CA";
        ca.ca = true;
        // There is no issuer certificate and the CA's own key signs, which makes it self-signed.
        mk::Cert caCert = mk::makeCert(caKey.get(), ca, nullptr, caKey.get());
        if (arg == "{otherca}") {
            mk::writePem(dir / "otherca.pem", caCert.get());
            return (dir / "otherca.pem").string();
        }
        mk::Pkey key = mk::rsaKey(1024);
        mk::CertSpec user;
        user.commonName = "CLI user";
        user.keyUsage = 0x80;
        mk::Cert cert = mk::makeCert(key.get(), user, caCert.get(), caKey.get());
        // Holds the certificate without its private key. The key was made a moment ago and is not
        // on the card, so the import finds nothing to match it to.
        if (arg == "{stranger}") {
            mk::writeDer(dir / "stranger.cer", cert.get());
            return (dir / "stranger.cer").string();
        }
        // The password must equal the first input line of the import rows; import_wrong_password
        // types "badpass" to miss it. The CA goes in beside the user's certificate.
        mk::writePkcs12(dir / "user.p12", "secret", key.get(), cert.get(), {caCert.get()},
                        mk::Pkcs12Cipher::Aes);
        return (dir / "user.p12").string();
    }

    // Turns a placeholder into a path and creates what must exist there. An argument that is no
    // placeholder comes back unchanged. Some branches also set sizeLimit or kept, so this has to
    // run before run() looks at sizeLimit and before expectKept.
    std::string placeholders(const std::string& arg) {
        if (arg == "{p12}" || arg == "{stranger}" || arg == "{otherca}") return importFile(arg);
        if (arg == "{out}") return (dir / "out").string();
        if (arg == "{nospace}") {
            // A signal ignored in the shell stays ignored across exec, so the program sees its
            // write fail with an error. With the signal's default action it would be killed and
            // print no message.
            sizeLimit = "trap '' XFSZ; ulimit -f 0";
            return (dir / "nospace.der").string();
        }
        if (arg == "{oldreport}") {
            // There is no trap here, so the program itself must deal with SIGXFSZ. Were it killed
            // by the signal, the shell would report 128 plus the signal's number and not the 1
            // that the row expects.
            sizeLimit = "ulimit -f 0";
            kept = dir / "old.txt";
            // Written by the test process, which the limit does not touch. The text must stay
            // equal to the one ExitStatusAndMessages hands to expectKept.
            std::ofstream(kept) << "the old report\n";
            return kept.string();
        }
        if (arg == "{devfull}") {
            // No size limit is set for this one. The row expects the program to refuse the path
            // because it does not lead to a regular file.
            kept = dir / "full.txt";
            fs::create_symlink("/dev/full", kept);
            return kept.string();
        }
        if (arg == "{folder}") {
            // The name ends like a certificate file, so the program has no reason to add an
            // extension and save under another name; it meets the folder itself.
            fs::create_directories(dir / "folder.cer");
            return (dir / "folder.cer").string();
        }
        // "Shared key A" is the key with ID 46, so "update 46" accepts this file. update_other_id
        // offers the same file for ID 47, where it must be refused.
        if (arg == "{renewed46}") return certFileFor(dir / "renewed.cer", "Shared key A");
        // The padding of 5000 bytes lifts the certificate well over the 3000 bytes that
        // update_over_3000_bytes is about.
        if (arg == "{large45}") return certFileFor(dir / "large.der", "Lonely key", 5000);
        if (arg == "{other}") return certFileFor(dir / "other.der", "");
        return arg;
    }

    // Builds one shell command, runs it and collects status and output from files in the case's
    // folder. The arguments are resolved first, because doing so can create files, switch the
    // registry and set a size limit, and all three shape the command.
    Result run(const std::vector<std::string>& args, const std::string& input) {
        std::ofstream(dir / "in") << input;
        fs::path registry = dir / "registry.reg";
        std::string rest;
        for (std::string a : args) {
            // Dropped from the command line; it swaps the registry instead. Nothing in this
            // fixture creates empty.reg, so the program finds no profile configured there.
            if (a == "{noprofile}") {
                registry = dir / "empty.reg";
                continue;
            }
            // Each argument is quoted by itself, so a label such as "My 100% key" or one with an
            // escape byte arrives as a single argument and unchanged.
            rest += " " + shellQuoted(placeholders(a));
        }
        // If the program hangs, timeout stops it after 20 seconds and exits with 124. The case
        // then fails on its status, which should be 1, and the test run goes on.
        std::string cmd = std::string(mayHang(GetParam().image) ? "timeout 20 " : "") +
                          "env VAULTIX_REGISTRY=" + shellQuoted(registry.string()) + " " +
                          shellQuoted(VAULTIX_PROGRAM);
        // The option goes before the row's own arguments, so the program must accept it ahead of
        // the command word.
        if (GetParam().image != Image::None) cmd += " --image " + shellQuoted(image.string());
        cmd += rest;
        const std::string in = " <" + shellQuoted((dir / "in").string());
        const std::string out = shellQuoted((dir / "stdout").string());
        const std::string err = shellQuoted((dir / "stderr").string());
        // In this branch standard error is tied to the pipe before standard output goes to
        // /dev/null; the other order would lose the messages. The script needs pipefail, since the
        // pipeline's status would otherwise be that of cat, and exec puts the program in place of
        // the limited subshell. cat runs outside the limit and can therefore write the stderr
        // file.
        if (!sizeLimit.empty()) {
            // Writes past the limit fail with EFBIG (the signal ignored), as on a full disk.
            // The limit holds for the program only: its messages leave through a pipe.
            cmd = "bash -c " + shellQuoted("set -o pipefail; (" + sizeLimit + "; exec " + cmd + in +
                                           " 2>&1 >/dev/null) | cat >" + err);
            // The program's standard output is thrown away in this branch, so its file is made
            // empty here. Rows with a size limit can expect text in standard error alone.
            std::ofstream(dir / "stdout").flush();
        } else {
            cmd += in + " >" + out + " 2>" + err;
        }
        Result r;
        const int raw = std::system(cmd.c_str());
        // A program killed by a signal usually shows as a status above 128 from the shell; -1 is
        // left for a shell that did not exit normally. Neither matches the 0, 1 or 2 used in the
        // table.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir / "stdout");
        r.err = slurp(dir / "stderr");
        return r;
    }

    // What a failed save must leave as it was: the file's bytes or the link's target, and no
    // new file in the folder.
    void expectKept(const std::string& before) {
        // kept is set by "{oldreport}" and "{devfull}" alone; for the other rows there is nothing
        // to compare.
        if (kept.empty()) return;
        // The link must be tested first. slurp would follow it into /dev/full, which delivers zero
        // bytes without end. Reading the target also shows that the link was not replaced by a
        // file.
        if (fs::is_symlink(kept))
            EXPECT_EQ(fs::read_symlink(kept), "/dev/full");
        else
            EXPECT_EQ(slurp(kept), before);
        // A save that goes through a temporary file must remove it when it fails; a name ending in
        // .tmp is taken as such a leftover.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }

    // dir is the case's folder, image the path given to --image, and kept the file or link a
    // failed save must not change, empty if the row has none.
    fs::path dir, image, kept;
    std::string sizeLimit;  // the shell's limit on the program's file writes
};

// The checks are EXPECT and not ASSERT, so one run shows a wrong status together with wrong
// messages. The status check prints both outputs, because a bare number seldom tells what went
// wrong.
TEST_P(VaultixCases, ExitStatusAndMessages) {
    const Case& c = GetParam();
    const Result r = run(c.args, c.input ? c.input : "");
    EXPECT_EQ(r.status, c.status) << "stdout:\n" << r.out << "stderr:\n" << r.err;
    expectKept("the old report\n");
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // No PIN typed is ever printed.
    std::istringstream input(c.input ? c.input : "");
    // Goes through the input line by line, so it covers PKCS#12 passwords as well as PINs and
    // PUKs.
    for (std::string line; std::getline(input, line);) {
        // getline removes the line feed and leaves the carriage return of change_crlf. With it the
        // search would look for "1234\r" and miss a printed "1234".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Short lines such as the answers "i" and "r", or a PIN of "123", would turn up in
        // ordinary messages by chance. For the input "1234\ni\nr\n" just 1234 is searched for.
        if (line.size() < 4) continue;
        EXPECT_EQ(r.out.find(line), std::string::npos) << line;
        EXPECT_EQ(r.err.find(line), std::string::npos) << line;
    }
}

// Status 0 is success, 1 a failed operation or errors left on the card, 2 bad arguments or typed
// input that cannot be used. The demo card's PIN is 1234 and the PUK of the blocked card is
// 12345678; other values are wrong on purpose. The order of the program's checks shows in some
// rows: change_too_easy gives the wrong old PIN 5678 and must still hear about the easy new PIN,
// so that check comes before the card sees the old one.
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
    // A listing error is a failure.
    {"list_unreadable_directory",
     Image::BadCdf,
     {"list"},
     "",
     1,
     "Error listing the certificates: -1401",
     ""},
    {"list_json_unreadable_directory", Image::BadCdf, {"list", "--json"}, "", 1, "\"code\"", ""},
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
    {"image_fifo", Image::Fifo, {"list"}, "", 1, "", "card.json: not a regular file"},
    {"image_dev_zero", Image::DevZero, {"list"}, "", 1, "", "card.json: not a regular file"},
    {"image_folder", Image::Folder, {"list"}, "", 1, "", "card.json: not a regular file"},
    {"image_too_large", Image::TooLarge, {"list"}, "", 1, "", "card.json: larger than 4 MB"},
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
    // Import.
    {"help_import", Image::None, {"import", "--help"}, "", 0, "import FILE [--label NAME]", ""},
    {"import_without_file", Image::Demo, {"import"}, "", 2, "", "import takes 1 argument"},
    {"label_elsewhere", Image::Demo, {"list", "--label", "x"}, "", 2, "", "--label"},
    {"password_stdin_elsewhere",
     Image::Demo,
     {"list", "--password-stdin"},
     "",
     2,
     "",
     "--password-stdin"},
    {"import",
     Image::Demo,
     {"import", "{p12}", "--password-stdin", "--pin-stdin"},
     "secret\n1234\n",
     0,
     "Successfully imported the key and certificate \"CLI user\"\n",
     ""},
    {"import_label",
     Image::Demo,
     {"import", "{p12}", "--label", "My 100% key", "--password-stdin", "--pin-stdin"},
     "secret\n1234\n",
     0,
     "Successfully imported the key and certificate \"My 100% key\"\n",
     ""},
    // A name never drives the terminal.
    {"import_label_escape",
     Image::Demo,
     {"import", "{p12}", "--label", "Bad\x1b[31m name", "--password-stdin", "--pin-stdin"},
     "secret\n1234\n",
     0,
     "Successfully imported the key and certificate \"Bad?[31m name\"\n",
     ""},
    {"import_prompts",
     Image::Demo,
     {"import", "{p12}"},
     "secret\n1234\n",
     0,
     "Successfully imported",
     "PKCS#12 password: \nPIN: \n"},
    {"import_wrong_password",
     Image::Demo,
     {"import", "{p12}", "--password-stdin", "--pin-stdin"},
     "badpass\n1234\n",
     1,
     "",
     "Error reading PKCS12 key file: can't decode the file (wrong format or wrong password?)"},
    {"import_missing_file",
     Image::Demo,
     {"import", "/nonexistent/x.p12", "--password-stdin", "--pin-stdin"},
     "secret\n1234\n",
     1,
     "",
     "Error reading PKCS12 key file: can't open the file"},
    {"import_no_password",
     Image::Demo,
     {"import", "{p12}", "--pin-stdin"},
     "\n1234\n",
     2,
     "",
     "Please enter the PKCS12 password first"},
    {"import_pin_too_short",
     Image::Demo,
     {"import", "{p12}", "--password-stdin", "--pin-stdin"},
     "secret\n123\n",
     2,
     "",
     "PIN code too short"},
    {"import_wrong_pin",
     Image::Demo,
     {"import", "{p12}", "--password-stdin", "--pin-stdin"},
     "secret\n9999\n",
     1,
     "",
     "Error writing key and cert(s) to the card: incorrect PIN code"},
    {"import_no_matching_key",
     Image::Demo,
     {"import", "{stranger}", "--pin-stdin"},
     "1234\n",
     1,
     "",
     "The certificate could not be matched to a key on your card."},
    {"import_ca_issued_nothing",
     Image::Demo,
     {"import", "{otherca}", "--pin-stdin"},
     "1234\n",
     1,
     "",
     "The certficate didn't sign any other certificate present on the card"},
    {"import_no_profile",
     Image::Demo,
     {"{noprofile}", "import", "{p12}", "--password-stdin", "--pin-stdin"},
     "secret\n1234\n",
     1,
     "",
     "No profile found for card. Check installation of opensc\n(opensc.conf->profile_dir)\n"
     "Install the kit's opensc.conf and card profile with scripts/install-kit.sh\n"},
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
    {"delete_refused",
     Image::ChainPublicKeyNamesOdf,
     {"delete", "--id", "45", "--pin-stdin"},
     "1234\n",
     1,
     "",
     "Nothing deleted: the file of the public key \"Lonely key\" (ID 45) is not its own (a "
     "directory, a directory file, another object's file or a file of another kind)\n"},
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
    // Certificate registration: the listing, then the closing line; status 1 when a
    // certificate was refused or the card could not be listed.
    {"help_register", Image::None, {"register", "--help"}, "", 0, "\"TavroCSP\"", ""},
    {"register_extra", Image::Demo, {"register", "45"}, "", 2, "", "register takes 0 argument(s)"},
    {"register",
     Image::Demo,
     {"register"},
     "",
     0,
     "3 certificates were found on the card\nCertificate registration done, 0 error(s)\n",
     ""},
    {"register_refused_certificate",
     Image::EcCa,
     {"register"},
     "",
     1,
     "Certificate registration done, 1 error(s)\n",
     ""},
    {"register_unreadable_certificate",
     Image::UnreadableCert,
     {"register"},
     "",
     1,
     "Certificate registration done, 1 error(s)\n",
     ""},
    {"register_unreadable_directory",
     Image::BadCdf,
     {"register"},
     "",
     1,
     "",
     "Error listing the certificates: -1401"},
    {"register_no_card", Image::None, {"register"}, "", 1, "", "No readers found"},
    {"register_unsupported_card",
     Image::Unsupported,
     {"register"},
     "",
     1,
     "",
     "Card not supported"},
    {"register_no_user_pin",
     Image::SoPinOnly,
     {"register"},
     "",
     1,
     "",
     "No User PIN found on the card"},
    // Check and fix.
    {"check", Image::Demo, {"check"}, "", 0, "No errors founds\n\nFinished checking", ""},
    {"check_counts",
     Image::UnusedFiles,
     {"check"},
     "",
     1,
     "unused public key file (3F0050155203 ).\n",
     ""},
    {"check_counts_summary", Image::UnusedFiles, {"check"}, "", 1, "4 errors/warnings found", ""},
    {"check_missing_cdf",
     Image::MissingCdf,
     {"check"},
     "",
     1,
     "* Error found in the CDF: file not found.\nThis error can't be fixed by yourself",
     ""},
    {"check_fix_yes_delete_keys",
     Image::UnusedFiles,
     {"check", "--fix", "--yes", "--delete-keys", "--pin-stdin"},
     "1234\n",
     0,
     "4 errors/warnings fixed, 0 errors/warnings remaining",
     ""},
    // An unused key or certificate file may be what a wrong entry meant: --yes alone asks.
    {"check_fix_yes_asks_for_key_and_certificate_files",
     Image::UnusedFiles,
     {"check", "--fix", "--yes", "--pin-stdin"},
     "1234\n",
     1,
     "2 errors/warnings fixed, 2 errors/warnings remaining",
     "Remove it? [r]emove or [i]gnore: "},
    // --yes answers only what loses nothing in use: a key is removed with --delete-keys or at
    // the prompt (the end of input ignores).
    {"check_fix_yes_asks_for_keys",
     Image::KeysWithoutCertificate,
     {"check", "--fix", "--yes", "--pin-stdin"},
     "1234\n",
     1,
     "0 errors/warnings fixed, 2 errors/warnings remaining",
     "Remove it? [r]emove or [i]gnore: "},
    {"check_fix_delete_keys",
     Image::KeysWithoutCertificate,
     {"check", "--fix", "--delete-keys", "--pin-stdin"},
     "1234\n",
     0,
     "2 errors/warnings fixed, 0 errors/warnings remaining",
     ""},
    {"check_delete_keys_alone",
     Image::Demo,
     {"check", "--delete-keys"},
     "",
     2,
     "",
     "--delete-keys is for check --fix"},
    {"check_fix_answers",
     Image::KeysWithoutCertificate,
     {"check", "--fix", "--pin-stdin"},
     "1234\ni\nr\n",
     1,
     "  -> private key has been deleted successfully.\n\n1 errors/warnings fixed, 1 "
     "errors/warnings remaining",
     "Remove it? [r]emove or [i]gnore: "},
    {"check_fix_prompt",
     Image::UnusedFiles,
     {"check", "--fix"},
     "1234\nr\ni\ni\ni\n",
     1,
     "1 errors/warnings fixed, 3 errors/warnings remaining",
     "PIN: "},
    {"check_fix_end_of_input_ignores",
     Image::UnusedFiles,
     {"check", "--fix", "--pin-stdin"},
     "1234\n",
     1,
     "0 errors/warnings fixed, 4 errors/warnings remaining",
     ""},
    {"check_fix_wrong_pin",
     Image::UnusedFiles,
     {"check", "--fix", "--yes", "--pin-stdin"},
     "9999\n",
     1,
     "Error: incorrect PIN code",
     ""},
    {"check_fix_without_pin",
     Image::Demo,
     {"check", "--fix", "--pin-stdin"},
     "",
     2,
     "",
     "check --fix needs the PIN"},
    {"check_fix_short_pin",
     Image::Demo,
     {"check", "--fix", "--pin-stdin"},
     "12\n",
     2,
     "PIN code too short",
     ""},
    {"check_yes_alone", Image::Demo, {"check", "--yes"}, "", 2, "", "--yes is for check --fix"},
    {"fix_elsewhere", Image::Demo, {"list", "--fix"}, "", 2, "", "are for \"check\" only"},
    {"check_report", Image::Demo, {"check", "--report", "{out}"}, "", 0, "Report saved as", ""},
    {"check_report_unwritable",
     Image::Demo,
     {"check", "--report", "/nonexistent/dir/r"},
     "",
     1,
     "",
     "Unable to save the report \"/nonexistent/dir/r.txt\""},
    {"check_report_no_space",
     Image::Demo,
     {"check", "--report", "{nospace}"},
     "",
     1,
     "",
     "Unable to save the report"},
    {"check_report_over_the_size_limit",
     Image::Demo,
     {"check", "--report", "{oldreport}"},
     "",
     1,
     "",
     "/old.txt\": File too large"},
    {"check_report_to_dev_full",
     Image::Demo,
     {"check", "--report", "{devfull}"},
     "",
     1,
     "",
     "/full.txt\": not a regular file"},
};

// Runs the one test body above once per row, so a new row becomes a test without further code.
INSTANTIATE_TEST_SUITE_P(Table, VaultixCases, ::testing::ValuesIn(kCases), vxtest::ByName());

// What the table cannot show: the saved bytes, and that a changed PIN stays changed.
class VaultixFiles : public ::testing::Test {
  protected:
    // The tests of this fixture share one folder, so the demo card is attached anew before each of
    // them. Other files stay there from test to test, and each test therefore uses file names of
    // its own.
    void SetUp() override {
        dir = tempRoot() / "files";
        fs::create_directories(dir);
        image = (dir / "card.json").string();
        simcard::VirtualCard(vxtest::demoCard()).attach_image(image);
    }
    // Unlike the run() of VaultixCases, this one puts args into the command as they are: the
    // caller quotes paths itself. The output is discarded, so tests judge by the status and by the
    // files left behind. The program inherits this process's registry setting.
    int run(const std::string& args, const std::string& input = "") {
        std::ofstream(dir / "in") << input;
        const std::string cmd = shellQuoted(VAULTIX_PROGRAM) + " --image " + shellQuoted(image) +
                                " " + args + " <" + shellQuoted((dir / "in").string()) +
                                " >/dev/null 2>&1";
        const int raw = std::system(cmd.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    fs::path dir;
    std::string image;
};

TEST_F(VaultixFiles, SavedCertificateIsByteIdentical) {
    // The name ends in upper case and must be kept as given, since the bytes are read back from
    // exactly this path.
    ASSERT_EQ(run("save 45 " + shellQuoted((dir / "sig.DER").string())), 0);
    const auto& expected = vxtest::demoCard().find({0x5015, 0x5501})->data;
    const std::string saved = slurp(dir / "sig.DER");
    // The string holds char and the card model uint8_t, so the bytes are copied into a vector of
    // the model's type before the comparison.
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.end()), expected);
    ASSERT_EQ(run("save CA01 " + shellQuoted((dir / "ca.pem").string())), 0);
    // ".pem" does not count as an extension for a saved certificate, so the program appends its
    // own: ca.pem becomes ca.pem.cer.
    EXPECT_TRUE(fs::exists(dir / "ca.pem.cer"));
}

// Registers the demo card's three certificates and looks at them through the store functions, then
// registers again. The exact counts need a registry without other registrations; the table's cases
// write to copies of their own and leave this one alone.
TEST_F(VaultixFiles, RegistrationFillsTheStoresOnceOnly) {
    // This process reads the registry file the program wrote (tempRoot set it for both).
    const fs::path registry = std::getenv("VAULTIX_REGISTRY");
    ASSERT_EQ(run("register"), 0);
    const auto& signature = vxtest::demoCard().find({0x5015, 0x5501})->data;
    const auto my = vxtest::store_certificates("MY");
    // Of the three certificates on the card, the two user certificates 45 and 46 belong in MY. The
    // remaining one, the CA, is expected in ROOT, and the CA store stays empty: 2 + 1 + 0 = 3.
    EXPECT_EQ(my.size(), 2u);
    EXPECT_NE(std::find(my.begin(), my.end(), signature), my.end());
    // The link from certificate to key provider is what lets an application reach the card's key,
    // so finding the certificate in the store is not enough.
    const auto info = vxtest::prov_info_in_my(signature);
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->provider == u"TavroCSP");
    EXPECT_EQ(vxtest::store_certificates("ROOT").size(), 1u);
    EXPECT_TRUE(vxtest::store_certificates("CA").empty());
    const std::string first = slurp(registry);
    ASSERT_EQ(run("register"), 0);
    // Comparing the whole file catches duplicates as well as entries rewritten with other values.
    EXPECT_EQ(slurp(registry), first);
}

// The kit's configuration installed by scripts/install-kit.sh (into the mapped C: drive, or a
// folder given) for a registry and drives of the test's own: vaultix then imports, and the
// card keeps what was imported.
TEST_F(VaultixFiles, InstallKitLetsImportsFindTheProfile) {
    namespace mk = vxtest;
    // A self-signed certificate with no CA beside it keeps the import to one key and one
    // certificate, which the listing can be searched for by name.
    mk::Pkey key = mk::rsaKey(1024);
    mk::CertSpec spec;
    spec.commonName = "Kit user";
    mk::Cert cert = mk::makeCert(key.get(), spec, nullptr, key.get());
    mk::writePkcs12(dir / "kit.p12", "secret", key.get(), cert.get(), {}, mk::Pkcs12Cipher::Aes);
    // Hides the outer Case inside this test. folderArgument is what install-kit.sh is given,
    // installed is where the files must then be found.
    struct Case {
        const char* name;
        std::string folderArgument;  // empty: the default
        fs::path installed;          // relative to the case's world
    };
    // The three ways to name the target. Without an argument it is a folder on the mapped C:
    // drive, D:\Kit is translated to drives/d/Kit, and a Linux path is used as it stands. Two of
    // the targets contain a space, which tests the quoting along the way.
    const Case cases[] = {{"default", "", "drives/c/Program Files/Vaultix"},
                          {"windows_path", "D:\\Kit", "drives/d/Kit"},
                          {"linux_folder", "{world}/kit dir", "kit dir"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own registry and drives, so a profile installed by the case before
        // cannot make the first import succeed.
        const fs::path world = dir / c.name;
        fs::create_directories(world / "drives");
        std::string folder = c.folderArgument;
        // "{world}" has 7 characters, so substr(7) leaves "/kit dir" to be put behind the real
        // folder.
        if (folder.rfind("{world}", 0) == 0) folder = world.string() + folder.substr(7);
        // Variables set in front of a command hold for that command alone, so this process and the
        // later listing keep their own registry.
        const std::string env = "VAULTIX_REGISTRY=" + shellQuoted((world / "reg.reg").string()) +
                                " VAULTIX_DRIVES=" + shellQuoted((world / "drives").string()) + " ";
        // Before: no profile.
        simcard::VirtualCard(vxtest::demoCard()).attach_image(image);
        std::ofstream(dir / "in") << "secret\n1234\n";
        // Kept as a string because the very same command runs twice, before and after the
        // installation. The installation is then the one thing that can turn its status from 1 to
        // 0.
        const std::string import =
            env + shellQuoted(VAULTIX_PROGRAM) + " --image " + shellQuoted(image) + " import " +
            shellQuoted((dir / "kit.p12").string()) + " --password-stdin --pin-stdin <" +
            shellQuoted((dir / "in").string()) + " >/dev/null 2>&1";
        int raw = std::system(import.c_str());
        EXPECT_EQ(WEXITSTATUS(raw), 1);

        // An empty folder must be left out completely. Quoted, it would reach the script as an
        // empty argument instead of no argument.
        const std::string install =
            env + shellQuoted(std::string(VAULTIX_SOURCE_DIR) + "/scripts/install-kit.sh") +
            " --pathsetup " + shellQuoted(PATHSETUP_PROGRAM) +
            (folder.empty() ? "" : " " + shellQuoted(folder)) + " >/dev/null 2>&1";
        raw = std::system(install.c_str());
        // The checks below have no meaning without an installed kit, so a failure here ends the
        // test.
        ASSERT_EQ(WEXITSTATUS(raw), 0);
        EXPECT_TRUE(fs::exists(world / c.installed / "cardos.profile"));
        EXPECT_NE(slurp(world / c.installed / "opensc.conf").find("profile_dir"),
                  std::string::npos);

        raw = std::system(import.c_str());
        EXPECT_EQ(WEXITSTATUS(raw), 0);
        // A new process reads the card from the image file, so finding the name proves that the
        // import was stored and not just reported.
        const std::string list = shellQuoted(VAULTIX_PROGRAM) + " --image " + shellQuoted(image) +
                                 " list >" + shellQuoted((dir / "list").string());
        ASSERT_EQ(std::system(list.c_str()), 0);
        EXPECT_NE(slurp(dir / "list").find("Kit user"), std::string::npos);
    }
}

TEST_F(VaultixFiles, ChangedPinStaysChanged) {
    // Each run is a separate process, so the PIN can survive in the image alone. The first run
    // changes 1234 to 2468; the second offers the old 1234 and must fail with 1; the third
    // succeeds with 2468, which also shows that the failed attempt changed nothing.
    ASSERT_EQ(run("change-pin --pin-stdin", "1234\n2468\n2468\n"), 0);
    EXPECT_EQ(run("change-pin --pin-stdin", "1234\n3579\n3579\n"), 1);
    EXPECT_EQ(run("change-pin --pin-stdin", "2468\n3579\n3579\n"), 0);
}

// What the table cannot show: the card image keeps the update and the deletion.
TEST(VaultixWrites, UpdateAndDeletionStayOnTheImage) {
    installCardProfile();
    const fs::path dir = tempRoot() / "writes";
    fs::create_directories(dir);
    const std::string image = (dir / "card.json").string();
    simcard::VirtualCard(chainCard().model).attach_image(image);
    // "Shared key B" is the key with ID 47, the one updated below.
    const std::string renewed = certFileFor(dir / "renewed.cer", "Shared key B");
    // Feeds the PIN to every command, also to save and list, which are not told to read it. The
    // output file is overwritten by each run, so it holds the last command's text, both for the
    // failure messages and for the listing at the end.
    auto run = [&](const std::string& args) {
        std::ofstream(dir / "in") << "1234\n";
        const std::string cmd = shellQuoted(VAULTIX_PROGRAM) + " --image " + shellQuoted(image) +
                                " " + args + " <" + shellQuoted((dir / "in").string()) + " >" +
                                shellQuoted((dir / "out").string()) + " 2>&1";
        const int raw = std::system(cmd.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    ASSERT_EQ(run("update 47 " + shellQuoted(renewed) + " --pin-stdin"), 0) << slurp(dir / "out");
    ASSERT_EQ(run("save 47 " + shellQuoted((dir / "saved.der").string())), 0);
    // The saved bytes come from the image in a later process, so equality means the whole new
    // certificate was written, with nothing cut off or left from the old one.
    EXPECT_EQ(slurp(dir / "saved.der"), slurp(renewed));
    // ID 45 is "Lonely key". By the delete_by_label row its deletion takes two certificates along,
    // so the listing must miss both the key's own and the CA labelled "CA 1".
    ASSERT_EQ(run("delete --id 45 --pin-stdin"), 0) << slurp(dir / "out");
    ASSERT_EQ(run("list"), 0);
    const std::string listed = slurp(dir / "out");
    EXPECT_EQ(listed.find("Lonely key"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("CA 1"), std::string::npos) << listed;
    // The counterpart of the two checks for absence: an empty listing would satisfy those, but not
    // this one. It also shows that another key's certificate outlived the deletion.
    EXPECT_NE(listed.find("Shared key A"), std::string::npos) << listed;
}

}  // namespace

// check --fix --yes on a card image: only the reported files are gone afterwards, and the
// report names them.
TEST(VaultixCheck, FixRemovesOnlyTheReportedFiles) {
    installCardProfile();
    const fs::path dir = tempRoot() / "check-files";
    fs::create_directories(dir);
    const std::string image = (dir / "card.json").string();
    // Kept after the image is written, because the files expected at the end are worked out from
    // this untouched model.
    const simcard::CardModel model = cardWithUnusedFiles();
    simcard::VirtualCard(model).attach_image(image);
    std::ofstream(dir / "in") << "1234\n";
    // Given without an extension. The program adds ".txt", so the text is read back from report +
    // ".txt".
    const std::string report = (dir / "report").string();
    const std::string cmd = shellQuoted(VAULTIX_PROGRAM) + " --image " + shellQuoted(image) +
                            " check --fix --yes --delete-keys --pin-stdin --report " +
                            shellQuoted(report) + " <" + shellQuoted((dir / "in").string()) +
                            " >/dev/null 2>&1";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    // Status 0 needs every finding fixed. --yes alone would leave two of the four and give 1, so
    // --delete-keys is part of the command.
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    auto expected = applicationFiles(model);
    // One ID for each of the four findings on this card.
    for (uint16_t fid : {0x5103, 0x5203, 0x5509, 0x5002})
        expected.erase(fid);
    // The image is opened again and the whole set of files compared, so the test fails both when a
    // reported file is still there and when some other file was removed or changed.
    EXPECT_EQ(applicationFiles(simcard::VirtualCard::open(image)->snapshot()), expected);
    const std::string text = slurp(report + ".txt");
    // Checks the card details and one deleted file together with its outcome line, so the report
    // is known to cover the fixing and not just the findings.
    EXPECT_NE(text.find("Card type: Siemens CardOS M4\nSerialnr: 010203040506\n"),
              std::string::npos);
    EXPECT_NE(text.find("(3F0050155509 ).\n  -> file has been deleted successfully.\n"),
              std::string::npos);
}
