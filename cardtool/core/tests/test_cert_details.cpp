// Certificate summary, details text and save; file name tests; settings; error texts.
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/x509.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "cardtool_test/environment.h"
#include "testing/cards.h"
#include "cardtool/cert_details.h"
#include "cardtool/cert_summary.h"
#include "cardtool/error_texts.h"
#include "cardtool/file_names.h"
#include "cardtool/output.h"
#include "cardtool/settings.h"
#include "cardlib/errors.h"
#include "testing/case_names.h"
#include <cstring>

using namespace cardtool;
using namespace cardtool_test;
namespace fs = std::filesystem;

namespace {

// The demo card's signing certificate, as the card stores it.
const std::vector<uint8_t>& userCert() {
    // The bytes are copied once into a static, so the pointer and the size that callers fetch with
    // separate userCert() calls describe the same buffer for the whole run. The result of find()
    // is dereferenced without a test, so the demo card has to keep file 5501 in folder 5015.
    static const std::vector<uint8_t> der = vxtest::demoCard().find({0x5015, 0x5501})->data;
    return der;
}

// OpenSSL fills the given buffer and ends it with a zero byte, so a name longer than 199
// characters comes back cut.
std::string oneline(const X509_NAME* name) {
    char buf[200];
    X509_NAME_oneline(name, buf, sizeof buf);
    return buf;
}

// Binary mode keeps line-end bytes as they are on platforms that translate text. A file that can't
// be opened gives an empty vector, so comparing it with the certificate still fails.
std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CertSummaryTest, NamesAndTimesAsOpenSslPrintsThem) {
    CertSummary s;
    ASSERT_EQ(certSummary(userCert().data(), userCert().size(), &s), 0);
    // d2i_X509 moves the pointer it is given past the bytes it decoded, so it gets a local copy of
    // the pointer.
    const unsigned char* p = userCert().data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(userCert().size()));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(std::string(s.subject), oneline(X509_get_subject_name(x)));
    EXPECT_EQ(std::string(s.issuer), oneline(X509_get_issuer_name(x)));
    BIO* b = BIO_new(BIO_s_mem());
    ASN1_TIME_print(b, X509_get0_notAfter(x));
    // BIO_read adds no terminator. The zeroed buffer and the one byte held back from the read make
    // the result a valid C string.
    char until[64] = {};
    BIO_read(b, until, sizeof until - 1);
    BIO_free(b);
    // The two names and the end time belong to x, so it is freed after their last use and they are
    // not freed themselves.
    X509_free(x);
    EXPECT_EQ(std::string(s.validUntil), until);
    EXPECT_NE(std::string(s.validFrom).find("GMT"), std::string::npos);
    // Pins the layout size: adding or resizing a field of the record fails here even when the
    // texts stay right.
    EXPECT_EQ(sizeof(CertSummary), 460u);
}

TEST(CertSummaryTest, NotACertificateLeavesTheRecordEmpty) {
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x05};
    CertSummary s;
    // The record is filled with non-zero bytes first, so the zeros found below must have been
    // written by the failing call.
    std::memset(&s, 'x', sizeof s);
    EXPECT_EQ(certSummary(junk, sizeof junk, &s), -19002);
    const CertSummary zero{};
    // Compares the whole record byte by byte, so text left behind after the first terminator of a
    // field would show too.
    EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
    // No bytes at all give the same code as bytes that don't decode.
    EXPECT_EQ(certSummary(nullptr, 0, &s), -19002);
}

// The expected paragraph is built from a separate certSummary() call, so the test pins the markup
// and not the demo card's names. The spacing is uneven on purpose of the comparison: two spaces
// follow "Issuer:" and "Valid from:", one follows "Subject:" and "Valid until:".
TEST(CertDetailsTest, JoinsTheTextLiterally) {
    CertSummary s;
    ASSERT_EQ(certSummary(userCert().data(), userCert().size(), &s), 0);
    CertDetails d = certDetails("Signature key", userCert().data(), userCert().size());
    EXPECT_EQ(d.code, 0);
    ASSERT_EQ(d.paragraphs.size(), 1u);
    const std::string expected =
        std::string("        <b>Signature key</b><br>") + "<li><b>Subject:</b> " + s.subject +
        "</li><br>" + "<li><b>Issuer:</b>  " + s.issuer + "</li><br>" + "<li><b>Valid from:</b>  " +
        s.validFrom + "</li><br>" + "<li><b>Valid until:</b> " + s.validUntil + "</li><br>";
    EXPECT_EQ(d.paragraphs[0], expected);
}

TEST(CertDetailsTest, ALabelIsShownAsText) {
    CertDetails d = certDetails("<i>A & B</i>", userCert().data(), userCert().size());
    ASSERT_EQ(d.paragraphs.size(), 1u);
    // rfind with position 0 can match at the very start alone, which makes this a prefix test. The
    // label's <, > and & must arrive as entities, while the <b> and <br> around it remain markup.
    EXPECT_EQ(d.paragraphs[0].rfind("        <b>&lt;i&gt;A &amp; B&lt;/i&gt;</b><br>", 0), 0u);
}

TEST(CertDetailsTest, UndecodableBytesShowTheCode) {
    const unsigned char junk[] = {1, 2, 3};
    CertDetails d = certDetails("x", junk, sizeof junk);
    EXPECT_EQ(d.code, -19002);
    // On failure the list holds the message and the number as two separate paragraphs, and the
    // label "x" is not shown.
    EXPECT_EQ(d.paragraphs, (std::vector<std::string>{"Error parsing cert: ", "-19002"}));
}

struct NameCase {
    const char* chosen;
    const char* saved;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// NameCase. Without it a failing case would be printed as raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.chosen;
}

class SaveName : public ::testing::TestWithParam<NameCase> {};

// The extension is compared without regard to case, and a name that already has one keeps its
// spelling: "CERT.DER" stays, "cert" becomes "cert.cer".
TEST_P(SaveName, AppendsCerUnlessAKnownExtension) {
    EXPECT_EQ(certSaveName(GetParam().chosen), GetParam().saved);
}

// The edge rows: ".pem" is not among the extensions kept here, so "cert.pem" becomes
// "cert.pem.cer". "der" has no dot and is a plain name. In "dir.der/cert" the extension belongs to
// the folder, so the file name still gets ".cer".
INSTANTIATE_TEST_SUITE_P(
    Rules, SaveName,
    ::testing::Values(NameCase{"cert", "cert.cer"}, NameCase{"cert.cer", "cert.cer"},
                      NameCase{"CERT.DER", "CERT.DER"}, NameCase{"a.Ber", "a.Ber"},
                      NameCase{"cert.pem", "cert.pem.cer"}, NameCase{"der", "der.cer"},
                      NameCase{"dir.der/cert", "dir.der/cert.cer"}),
    vxtest::ByPrinted());

class SaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder named after the running test keeps the files of one test out of the directory
        // listings another test compares.
        dir = tempRoot() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
    }
    fs::path dir;
    // GoogleTest builds a new fixture object for each test, so settings starts out empty and a
    // remembered path can't come from an earlier test.
    MemorySettings settings;
};

TEST_F(SaveTest, SavesTheBytesUnchangedAndRemembersThePath) {
    // The chosen name has no extension. The result, the file on disk and the remembered setting
    // must agree on the completed name, "mine.cer".
    const std::string chosen = (dir / "mine").string();
    CertSave r = saveCert(settings, chosen, userCert().data(), userCert().size());
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(r.message, "\nCertificate saved");
    EXPECT_EQ(r.path, chosen + ".cer");
    EXPECT_EQ(readFile(r.path), userCert());
    EXPECT_EQ(readSetting(settings, "LastCert"), chosen + ".cer");
    // Saving again over the same file.
    r = saveCert(settings, chosen + ".cer", userCert().data(), userCert().size());
    // This time the name already ends in ".cer" and is used as it stands. Reading the file back
    // equal shows that the second save replaced the contents and didn't append to them.
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(readFile(r.path), userCert());
}

TEST_F(SaveTest, UnopenableFileIsReported) {
    // The folder "missing" is not created, so opening the file fails. The name ends in ".der", so
    // no extension is added and the setting can be compared with chosen directly.
    const std::string chosen = (dir / "missing" / "cert.der").string();
    CertSave r = saveCert(settings, chosen, userCert().data(), userCert().size());
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.message, "\nUnable to save the certificate");
    EXPECT_EQ(readSetting(settings, "LastCert"), chosen);  // remembered even when the save fails
}

// Writes past the file size limit fail (EFBIG; the signal ignored), as on a full disk: the
// bytes stay in stdio's buffer until fclose, which then fails.
class FileSizeLimit {
  public:
    // The signal is ignored before the limit drops, because the default action of SIGXFSZ ends the
    // process. Just the soft limit is lowered: a process without privileges may raise it again up
    // to the untouched hard limit, which the destructor relies on.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undone in the opposite order, the limit first, so that at no moment a low limit meets the
    // default signal action.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

  private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(SaveTest, FileThatCannotBeWrittenWhollyIsNotSaved) {
    const fs::path path = dir / "cut.cer";
    CertSave r;
    {
        // The limit holds for the whole process, including test output sent to a file, so the
        // block ends it before the expectations run. The case depends on the certificate being
        // longer than 100 bytes.
        FileSizeLimit limit(100);
        r = writeCertificateFile(path.string(), userCert().data(), userCert().size());
    }
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.message, "\nUnable to save the certificate");
    EXPECT_FALSE(fs::exists(path));  // no cut-off file left behind
}

// Directory iteration has no defined order, so the names are sorted to be compared with a fixed
// list. Links are listed under their own names, and subfolders are not entered.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A save that fails removes nothing but its own new file: not a link to a full device, not a
// device node named like a certificate, not an existing file whose new contents do not fit.
TEST_F(SaveTest, AFailedSaveLeavesTheTargetAsItWas) {
    // On Linux /dev/full can be opened, but writes to it fail for lack of space, so this save
    // breaks after the open has succeeded.
    fs::create_symlink("/dev/full", dir / "full.cer");
    // Making a device node usually needs privileges. A refusal is not a test failure: device stays
    // false, the loop passes over that case and the final listing expects two names instead of
    // three.
    const bool device = ::mknod((dir / "device.cer").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
    { std::ofstream(dir / "kept.cer") << "the earlier certificate"; }
    const struct {
        const char* file;
        bool limited;  // writes past 100 bytes fail, as on a full disk
    } cases[] = {{"full.cer", false}, {"device.cer", false}, {"kept.cer", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // symlink_status looks at the link itself and not at its target, so the test asks whether
        // the entry is in the folder.
        if (!fs::exists(fs::symlink_status(dir / c.file))) {
            std::printf("no device node can be made here: %s not tried\n", c.file);
            continue;
        }
        CertSave r;
        {
            // The optional lets one case run under the limit and the others without it. It is
            // destroyed at the end of this block, before the expectations.
            std::optional<FileSizeLimit> limit;
            if (c.limited) limit.emplace(100);
            r = writeCertificateFile((dir / c.file).string(), userCert().data(), userCert().size());
        }
        EXPECT_FALSE(r.saved);
        EXPECT_EQ(r.message, "\nUnable to save the certificate");
    }
    // A cleanup that removed the path after the failed write would have taken the link away, and
    // read_symlink would throw.
    EXPECT_EQ(fs::read_symlink(dir / "full.cer"), "/dev/full");
    if (device) {
        EXPECT_TRUE(fs::is_character_file(dir / "device.cer"));
    }
    // The old text must survive in full, although the new contents fail partway through.
    const std::string kept = "the earlier certificate";
    EXPECT_EQ(readFile(dir / "kept.cer"), std::vector<uint8_t>(kept.begin(), kept.end()));
    // Both lists are in sorted order, as namesIn() returns them.
    const std::vector<std::string> expected =
        device ? std::vector<std::string>{"device.cer", "full.cer", "kept.cer"}
               : std::vector<std::string>{"full.cer", "kept.cer"};
    EXPECT_EQ(namesIn(dir), expected);  // no new file left behind
}

// A save over a link to a regular file replaces that file's contents; the link stays.
TEST_F(SaveTest, ALinkToAFileStaysALink) {
    // The temporary stream is closed at the end of this statement, so "old" is on disk before the
    // link is made and the save begins.
    std::ofstream(dir / "real.cer") << "old";
    fs::create_symlink(dir / "real.cer", dir / "link.cer");
    const CertSave r =
        writeCertificateFile((dir / "link.cer").string(), userCert().data(), userCert().size());
    EXPECT_TRUE(r.saved);
    EXPECT_TRUE(fs::is_symlink(dir / "link.cer"));
    // Read through the real name: the new bytes went to the link's target and not to a separate
    // file that took the link's place.
    EXPECT_EQ(readFile(dir / "real.cer"), userCert());
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"link.cer", "real.cer"}));
}

TEST(SettingsTest, MissingEntryGivesTheDefaultFolder) {
    MemorySettings s;
#ifdef _WIN32
    EXPECT_EQ(readSetting(s, "LastCert"), "C:\\");
#else
    const char* home = std::getenv("HOME");
    // An unset HOME and an empty one both lead to "/".
    EXPECT_EQ(readSetting(s, "LastCert"), home && *home ? home : "/");
#endif
    writeSetting(s, "LastCert", "/tmp/x.cer");
    EXPECT_EQ(readSetting(s, "LastCert"), "/tmp/x.cer");
    // Writing LastCert must not affect another entry, which still gives the default.
    EXPECT_EQ(readSetting(s, "LastReport"), defaultSettingPath());
}

struct FileNameCase {
    const char* name;
    bool pkcs12;
    bool cert;
};

void PrintTo(const FileNameCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class FileNames : public ::testing::TestWithParam<FileNameCase> {};

// The two predicates are checked together on each name, so a suffix that slipped into the wrong
// list shows up as well.
TEST_P(FileNames, MatchBySuffixWithoutCase) {
    EXPECT_EQ(isPkcs12FileName(GetParam().name), GetParam().pkcs12) << GetParam().name;
    EXPECT_EQ(isCertFileName(GetParam().name), GetParam().cert) << GetParam().name;
}

// A suffix counts with its dot and at the end: ".p12" alone matches, "p12" and "c.cer.txt" don't.
// "kcs12", "er" and the empty name are shorter than suffixes they resemble, so the comparison must
// not reach before their start. ".ber" is no certificate name here, although certSaveName() keeps
// it.
INSTANTIATE_TEST_SUITE_P(
    Suffixes, FileNames,
    ::testing::Values(FileNameCase{"key.p12", true, false}, FileNameCase{"KEY.P12", true, false},
                      FileNameCase{"a.pkcs12", true, false}, FileNameCase{".p12", true, false},
                      FileNameCase{"p12", false, false}, FileNameCase{"kcs12", false, false},
                      FileNameCase{"c.cer", false, true}, FileNameCase{"C.DER", false, true},
                      FileNameCase{"c.Pem", false, true}, FileNameCase{"c.ber", false, false},
                      FileNameCase{"er", false, false}, FileNameCase{"", false, false},
                      FileNameCase{"c.cer.txt", false, false}),
    vxtest::ByPrinted());

struct TextCase {
    const char* tableName;
    // The error text functions share this signature, the action in words and then the code, so one
    // test body can run them all.
    std::string (*table)(const char*, int);
    int code;
    const char* text;
};

// The table name is printed with the code because the same code appears under several tables:
// -1105 is listed for three of them.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.tableName << c.code;
}

class ErrorTexts : public ::testing::TestWithParam<TextCase> {};

// The action "doing it" shows which form was used: it appears in the general form and in rows that
// quote it, and is absent from fixed texts such as "Card removed".
TEST_P(ErrorTexts, TableRowOrGeneralForm) {
    EXPECT_EQ(GetParam().table("doing it", GetParam().code), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ErrorTexts,
    ::testing::Values(
        TextCase{"main", &mainWindowErrorText, -1104, "No card inserted in this reader\n"},
        TextCase{"main", &mainWindowErrorText, -1105, "Card removed\n"},
        TextCase{"main", &mainWindowErrorText, -1413, "Card not supported\n"},
        TextCase{"main", &mainWindowErrorText, -1101, "No readers found\n"},
        TextCase{"dialogs", &dialogErrorText, -1105, "Card removed\n"},
        TextCase{"dialogs", &dialogErrorText, -1214, "Error: incorrect PIN code\n"},
        TextCase{"dialogs", &dialogErrorText, -1205,
                 "Error doing it: -1205 (you probably entered a wrong PIN code)\n"},
        TextCase{"dialogs", &dialogErrorText, -1212,
                 "Your PIN is blocked, you have to unblock your PIN first\n"},
        TextCase{"pin_dialog", &changeUnblockErrorText, -1105, "Card removed\n"},
        TextCase{"pin_dialog", &changeUnblockErrorText, -1205, "Wrong PIN or PUK length\n"},
        TextCase{"pin_dialog", &changeUnblockErrorText, -1106, "Card reset (try to re-connect)"},
        TextCase{"pin_dialog", &changeUnblockErrorText, -1400, "Error doing it: -1400\n"},
        // The file loaders' codes as the import and the update word them apart; a code the
        // update has no row for takes the card dialogs' general form.
        TextCase{"import", &importErrorText, -19001, "Error doing it: can't open the file\n"},
        TextCase{"import", &importErrorText, -19005, "Err doing it: wrong key type (no RSA key)\n"},
        TextCase{"import", &importErrorText, -1214, "Error doing it: incorrect PIN code\n"},
        TextCase{"update", &updateErrorText, -19001,
                 "Error doing it: can't open the certificate file\n"},
        TextCase{"update", &updateErrorText, -19002,
                 "Error doing it: can't decode the certificate file (wrong format?)\n"},
        TextCase{"update", &updateErrorText, -19005, "Error doing it: -19005 (Key is not RSA)\n"},
        TextCase{"update", &updateErrorText, -19008,
                 "Error doing it: the certificate is too large for the card (over 16 KB)\n"}),
    vxtest::ByPrinted());

// The third part of the general form: the tool's codes, the loaders' and the library's each
// have a text of their own, and the library keeps to its own codes.
TEST(ErrorTextsGeneral, EveryCodeTheToolReportsHasItsOwnText) {
    // A new code has to be added to this list by hand to be covered here.
    const int codes[] = {-1101,  -1104,  -1105,  -1106,  -1201,  -1205,  -1209,  -1212, -1214,
                         -1400,  -1403,  -1404,  -1407,  -1413,  -1503,  -2301,  -2302, -2801,
                         -19001, -19002, -19003, -19004, -19005, -19006, -19007, -20001};
    for (int code : codes) {
        SCOPED_TRACE(code);
        EXPECT_STRNE(codeText(code), "Unknown error");
        // Each code is compared with each other one, 26 codes with 25 others, so a text copied
        // from a neighbouring row is noticed.
        for (int other : codes)
            if (other != code) {
                EXPECT_STRNE(codeText(code), codeText(other));
            }
    }
    EXPECT_STREQ(codeText(-4242), "Unknown error");
    // The library doesn't know this code although codeText() has a text for it, so codeText()
    // can't simply pass it on.
    EXPECT_STREQ(sc_strerror(-20001), "Unknown error");
}

TEST(ErrorTextsGeneral, CarriesTheLibraryText) {
    EXPECT_EQ(mainWindowErrorText("reading the card", -1201),
              std::string("Error reading the card: -1201 (") + sc_strerror(-1201) + ")\n");
    EXPECT_EQ(dialogErrorText("deleting", -1209),
              std::string("Error deleting: -1209 (") + sc_strerror(-1209) + ")\n");
    // Bounded like the windows' buffers.
    const std::string longWhat(500, 'w');
    // A 200-byte buffer leaves 199 characters beside its terminator, and the PIN dialog's 100-byte
    // one leaves 99. The 500 letters overflow both.
    EXPECT_EQ(mainWindowErrorText(longWhat.c_str(), -1400).size(), 199u);
    EXPECT_EQ(changeUnblockErrorText(longWhat.c_str(), -1400).size(), 99u);
}

TEST(OutputTest, ModesReplaceOrAppend) {
    Output o;
    o.show(Show::Append, "a");
    o.show(Show::Append, "b\n");
    EXPECT_FALSE(o.replace);
    // text() puts a line end between paragraphs: "a", a line end, then "b\n". Adding "c" below
    // puts another one after the line end that "b\n" brought along, hence the empty line.
    EXPECT_EQ(o.text(), "a\nb\n");
    // As a window shows them: a paragraph's own line end stays, none is added to the last.
    o.show(Show::Append, "c");
    EXPECT_EQ(o.text(), "a\nb\n\nc");
    // Replacing with an empty text clears the list and doesn't store an empty paragraph.
    o.show(Show::Replace, "");
    EXPECT_TRUE(o.replace);
    EXPECT_TRUE(o.paragraphs.empty());
    o.show(Show::Replace, "c");
    EXPECT_EQ(o.paragraphs, std::vector<std::string>{"c"});
}

}  // namespace
