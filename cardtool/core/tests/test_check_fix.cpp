// Check and fix: the three stages, Remove and Ignore, the summary and the report, on virtual
// cards with the faults the check looks for. The card's files before and after show what a
// removal took away.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cardlib/errors.h"
#include "cardtool/check_fix.h"
#include "cardtool/error_texts.h"
#include "cardtool_test/check_cards.h"
#include "session_fixture.h"
#include "simcard/personalize.h"
#include "testing/case_names.h"

using namespace cardtool_test;
using cardtool::CheckControls;
using cardtool::CheckFix;

namespace {

// Starts with the full stop that closes the problem's sentence and has no line end, unlike
// kAdminLine further down, which follows a finished line.
const std::string kAdmin =
    ".\nThis error can't be fixed by yourself, please contact your card administrator.";
// Belongs to the shown output and not to problem() or the status, so tests append it where they
// compare a paragraph.
const std::string kRemovePrompt = "Click \"Remove\" to remove it, or \"Ignore\" to continue";

// Gives an empty string when nothing was shown, so a comparison fails in the ordinary way where
// back() on an empty vector would be undefined behaviour.
std::string lastText(const cardtool::Output& out) {
    return out.paragraphs.empty() ? std::string() : out.paragraphs.back();
}

// The check works on the binding that the session owns. As a member of the derived class it is
// destroyed before the members of the base fixture.
class CheckFixTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        installCardProfile();
    }

    // Connects to the card and hands the binding to the check.
    void bindCard(const simcard::CardModel& model) {
        connectTo(model);
        // An ASSERT inside a helper leaves the helper and not the test, so the calling test goes
        // on after a failed connection, with the failure recorded.
        ASSERT_NE(session.p15card(), nullptr);
        check.setCard(session.p15card());
    }
    // The same through a card of the test's own making in reader 0.
    void bindEndpoint(std::shared_ptr<platform::CardEndpoint> card) {
        // The reader is attached before the context is established and the card is connected. This
        // way bypasses counted, which cardNow() reads, so tests that bind an endpoint look at the
        // check's own state instead.
        platform::attach_virtual_reader(readerName(0), std::move(card));
        session.establishContext();
        session.connectToCard(0);
        ASSERT_NE(session.p15card(), nullptr);
        check.setCard(session.p15card());
    }
    // Returns a copy of the model, so a state taken before a removal isn't changed by it and can
    // be compared with a later one.
    simcard::CardModel cardNow() const { return counted[0]->card().snapshot(); }
    // The key file a private key's PKCS#15 path names (its last two bytes).
    uint16_t keyFileOf(const char* label) {
        // Looks at no more than eight private keys. A negative result, an error, skips the loop
        // and ends in the failure below.
        sc_pkcs15_object_t* keys[8];
        const int n = sc_pkcs15_get_objects(session.p15card(), SC_PKCS15_TYPE_PRKEY, keys, 8);
        for (int i = 0; i < n; ++i)
            if (std::string(keys[i]->label) == label) {
                const auto& p = static_cast<sc_pkcs15_prkey_info_t*>(keys[i]->data)->path;
                // The file identifier is the last two bytes of the path, high byte first: a path
                // ending in 51 03 gives 0x5103. The path must have at least two bytes.
                return static_cast<uint16_t>(p.value[p.len - 2] << 8 | p.value[p.len - 1]);
            }
        // ASSERT macros can't be used in a function that returns a value, so the failure is
        // recorded and 0 is returned as an identifier.
        ADD_FAILURE() << "no key " << label;
        return 0;
    }
    // Runs continueCheck() after a Remove, as the dialog does 1 ms later.
    void removeAndGoOn() {
        // fix() handles the pending problem and continueCheck() looks for the next one. Tests that
        // need the output between the two steps call them separately.
        check.fix();
        check.continueCheck();
    }

    CheckFix check;
};

// --- stage 0 ---------------------------------------------------------------------------------

struct DirectoryCase {
    const char* name;
    // A function pointer, so the card is built when its test runs and not while the table is
    // initialised. The lambdas in the table convert to it because they capture nothing.
    simcard::CardModel (*card)();
    std::string problem;                                   // empty: the directories are in order
    std::string status = "STATUS:\n\nNo errors founds\n";  // ... and the check ends with this
};

// Without a PuKDF nothing names the public key files any more, nor the directory file itself.
// The public key files stay: with no PuKDF listed the directory is the fault, not the files.
const std::string kNoPukdfStatus =
    "STATUS:\n\n* Error: no directory lists a public key, yet the card holds public key files "
    "(3F0050155201 ...).\nThis error can't be fixed by yourself, please contact your card "
    "administrator.\n"
    "* Error: there seems to be an unused directory file (3F0050154403 ).\n"
    "2 errors/warnings found\n";

// The rows use kAdmin and kNoPukdfStatus, which work because globals in one source file are
// initialised in the order they are defined. A missing DODF is no fault while an unreadable or
// undecodable one is. A missing PuKDF passes this stage and shows up as unused files later, so its
// row gives a status and no problem.
const DirectoryCase kDirectoryCases[] = {
    {"missing AODF", [] { return cardWithoutDirectory(OdfKind::AODF); },
     "\n* Error found in the AODF: file not found" + kAdmin},
    {"missing PrKDF", [] { return cardWithoutDirectory(OdfKind::PrKDF); },
     "\n* Error found in the PrKDF: file not found" + kAdmin},
    {"missing CDF", [] { return cardWithoutDirectory(OdfKind::CDF); },
     "\n* Error found in the CDF: file not found" + kAdmin},
    {"missing PuKDF", [] { return cardWithoutDirectory(OdfKind::PuKDF); }, "", kNoPukdfStatus},
    {"missing DODF", [] { return cardWithoutDirectory(OdfKind::DODF); }, ""},
    {"unreadable AODF", [] { return cardWithUnreadableDirectory(OdfKind::AODF); },
     "\n* Error found in the AODF: file couldn't be read (err = -1201)" + kAdmin},
    {"unreadable CDF", [] { return cardWithUnreadableDirectory(OdfKind::CDF); },
     "\n* Error found in the CDF: file couldn't be read (err = -1201)" + kAdmin},
    {"unreadable DODF", [] { return cardWithUnreadableDirectory(OdfKind::DODF); },
     "\n* Error found in the DODF: file couldn't be read (err = -1201)" + kAdmin},
    {"undecodable PrKDF", [] { return cardWithUndecodableDirectory(OdfKind::PrKDF); },
     "\n* Error found in the PrKDF: file contains errors (err = -1401)" + kAdmin},
    {"undecodable PuKDF", [] { return cardWithUndecodableDirectory(OdfKind::PuKDF); },
     "\n* Error found in the PuKDF: file contains errors (err = -1401)" + kAdmin},
    {"undecodable DODF", [] { return cardWithUndecodableDirectory(OdfKind::DODF); },
     "\n* Error found in the DODF: file contains errors (err = -1401)" + kAdmin},
};

// The fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface. TestWithParam would bring in Test a second time.
class ObjectDirectories : public CheckFixTest,
                          public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(ObjectDirectories, AreCheckedFirst) {
    const DirectoryCase& c = GetParam();
    const simcard::CardModel model = c.card();
    bindCard(model);
    ASSERT_TRUE(check.startCheck(""));
    const auto out = check.takeOutput();
    // Without a problem in the directories the single startCheck() call runs to the end, since an
    // empty PIN leaves nothing to wait for.
    if (c.problem.empty()) {
        EXPECT_EQ(check.state().stage, cardtool::CheckStage::Done);
        EXPECT_EQ(check.status(), c.status);
        return;
    }
    EXPECT_EQ(check.state().stage, cardtool::CheckStage::Unfixable);
    EXPECT_EQ(check.problem(), c.problem);
    // The status ends with the problem itself: the stages after this one haven't run, so neither
    // their findings nor a summary follow.
    EXPECT_EQ(check.status(), "STATUS:\n\n" + c.problem);
    EXPECT_TRUE(out.replace);
    EXPECT_EQ(lastText(out), c.problem);
    // Not counted, no summary, nothing to remove.
    EXPECT_EQ(check.state().fixed + check.state().remaining, 0u);
    // A damaged directory leaves unknown what the files belong to, so neither button is offered.
    EXPECT_FALSE(check.controls().fixEnabled);
    EXPECT_FALSE(check.controls().ignoreEnabled);
    // Another run of the check's steps adds nothing.
    check.continueCheck();
    // The stage stays at Unfixable, so a further step must not repeat the problem or go on to the
    // file checks.
    EXPECT_EQ(check.status(), "STATUS:\n\n" + c.problem);
}

INSTANTIATE_TEST_SUITE_P(Cards, ObjectDirectories, ::testing::ValuesIn(kDirectoryCases),
                         vxtest::ByName());

TEST_F(CheckFixTest, SoundCardFinishesWithoutErrors) {
    bindCard(vxtest::demoCard());
    ASSERT_TRUE(check.startCheck(""));
    const auto out = check.takeOutput();
    EXPECT_EQ(check.status(), "STATUS:\n\nNo errors founds\n");
    EXPECT_TRUE(out.replace);
    ASSERT_EQ(out.paragraphs.size(), 1u);
    // The closing line "Finished checking" is shown but isn't part of status(), so a saved report,
    // which takes the status, doesn't contain it.
    EXPECT_EQ(out.paragraphs[0], "STATUS:\n\nNo errors founds\n\nFinished checking\n");
    EXPECT_TRUE(check.controls().saveEnabled);
    EXPECT_EQ(check.controls().focus, CheckControls::Focus::Close);
}

// --- stage 1 ---------------------------------------------------------------------------------

TEST_F(CheckFixTest, UnusedFilesOfEachKindAreCountedWithoutPin) {
    const simcard::CardModel model = cardWithUnusedFiles();
    bindCard(model);
    // The files are recorded before the check starts, and the comparison at the end would catch a
    // deletion made in spite of the missing PIN.
    const auto before = applicationFiles(cardNow());
    ASSERT_TRUE(check.startCheck(""));
    // The problems come in the order the check meets them: key, public key, certificate, data
    // file. Later tests with a PIN walk through the same order one by one.
    EXPECT_EQ(check.status(),
              "STATUS:\n\n"
              "* Error: there seems to be an unused key file (3F0050155103 ).\n"
              "* Error: there seems to be an unused public key file (3F0050155203 ).\n"
              "* Error: there seems to be an unused certificate file (3F0050155509 ).\n"
              "* Error: there seems to be an unused data file file (3F0050155002 ).\n"
              "4 errors/warnings found\n");
    // Without a PIN each finding counts as remaining at once, and the summary has the short
    // "found" form. With a PIN it gives fixed and remaining separately.
    EXPECT_EQ(check.state().remaining, 4u);
    EXPECT_EQ(check.state().fixed, 0u);
    EXPECT_FALSE(check.waiting());
    EXPECT_EQ(lastText(check.takeOutput()), check.status() + "\nFinished checking\n");
    EXPECT_EQ(applicationFiles(cardNow()), before);  // without a PIN nothing is touched
}

// Relative paths name files of the application folder, so no file is called unused; the
// minidriver cannot read them, so each entry is reported.
TEST_F(CheckFixTest, PathsRelativeToTheApplicationNameUsedFilesAndAreReported) {
    const simcard::CardModel model = cardWithRelativePaths();
    bindCard(model);
    // A PIN is given on purpose: it would allow removal, yet the check must run through without
    // offering it, because these findings are entries and not leftover files.
    ASSERT_TRUE(check.startCheck("1234"));
    EXPECT_FALSE(check.waiting()) << check.problem();
    const std::string admin =
        "This error can't be fixed by yourself, please contact your card administrator.\n";
    std::string expected = "STATUS:\n\n";
    // The label "Signature key" appears in both lists because a key and its certificate share it.
    // Two keys and three certificates make the five remaining problems of the summary.
    for (const char* key : {"Signature key", "Encryption key"})
        expected += std::string("* Error: the entry of the private key \"") + key +
                    "\" names its file by a relative path: Windows cannot use the key.\n" + admin;
    for (const char* cert : {"Signature key", "Encryption key", "CA 1"})
        expected += std::string("* Error: the entry of the certificate \"") + cert +
                    "\" names its file by a relative path: Windows cannot read it.\n" + admin;
    EXPECT_EQ(check.status(),
              expected + "\n0 errors/warnings fixed, 5 errors/warnings remaining\n");
}

// Certificates that cannot all be listed are unknown: no certificate file is called unused (with
// a PIN, Remove would delete it), and the check says why it ends.
TEST_F(CheckFixTest, ClassThatCannotBeListedIsNotTakenAsNoObjects) {
    const simcard::CardModel model = cardWithDamagedTrustedCertificates();
    bindCard(model);
    ASSERT_TRUE(check.startCheck("1234"));
    EXPECT_FALSE(check.waiting()) << check.problem();
    // Had the failed listing been taken as an empty one, the certificate files would have looked
    // unused.
    EXPECT_EQ(check.status().find("unused certificate"), std::string::npos) << check.status();
    EXPECT_NE(check.status().find(cardtool::dialogErrorText("listing the objects", -1401)),
              std::string::npos)
        << check.status();
    // The file must still be on the card, since the run had a PIN and could have deleted it.
    EXPECT_TRUE(applicationFiles(cardNow()).count(0x5509));
    // An incomplete check must not close with the message of a card in order.
    EXPECT_EQ(check.status().find("No errors founds"), std::string::npos) << check.status();
}

TEST_F(CheckFixTest, RemoveDeletesTheUnusedFileOnlyAndIgnoreMovesOn) {
    const simcard::CardModel model = cardWithUnusedFiles();
    bindCard(model);
    const auto before = applicationFiles(cardNow());
    ASSERT_TRUE(check.startCheck("1234"));
    // With a PIN the check stops at the first problem and waits for fix() or ignore(), where the
    // run without one went through to the end.
    ASSERT_TRUE(check.waiting());
    EXPECT_EQ(check.state().pendingKind, cardtool::PendingKind::UnusedFile);
    EXPECT_EQ(check.problem(), "* Error: there seems to be an unused key file (3F0050155103 ).\n");
    auto out = check.takeOutput();
    EXPECT_TRUE(out.replace);
    // What is shown is the problem followed by the prompt, while problem() itself holds the
    // problem's text alone.
    EXPECT_EQ(lastText(out), check.problem() + kRemovePrompt);
    EXPECT_TRUE(check.controls().fixEnabled);
    EXPECT_TRUE(check.controls().ignoreEnabled);
    EXPECT_EQ(check.controls().focus, CheckControls::Focus::Ignore);

    removeAndGoOn();  // 5103 removed; the next problem is the public key file
    EXPECT_EQ(check.problem(),
              "* Error: there seems to be an unused public key file (3F0050155203 ).\n");
    // ignore() goes on to the next problem by itself. After fix() a separate continueCheck() is
    // needed.
    check.ignore();
    EXPECT_EQ(check.problem(),
              "* Error: there seems to be an unused certificate file (3F0050155509 ).\n");
    removeAndGoOn();
    EXPECT_EQ(check.problem(),
              "* Error: there seems to be an unused data file file (3F0050155002 ).\n");
    check.ignore();
    EXPECT_FALSE(check.waiting());
    // Four problems, answered Remove, Ignore, Remove, Ignore, leave two fixed and two remaining.
    EXPECT_EQ(check.state().fixed, 2u);
    EXPECT_EQ(check.state().remaining, 2u);
    const std::string& status = check.status();
    // The success line follows directly on the problem it belongs to, so the status reads as a
    // record of what was done.
    EXPECT_NE(status.find("(3F0050155103 ).\n  -> file has been deleted successfully.\n"),
              std::string::npos);
    EXPECT_NE(status.find("\n2 errors/warnings fixed, 2 errors/warnings remaining\n"),
              std::string::npos);
    EXPECT_FALSE(check.controls().fixEnabled);
    EXPECT_FALSE(check.controls().ignoreEnabled);

    // The expected state is the earlier one less the two removed files. Comparing whole folders
    // also catches a change to a file that was ignored.
    auto expected = before;
    expected.erase(0x5103);
    expected.erase(0x5509);
    EXPECT_EQ(applicationFiles(cardNow()), expected);
}

TEST_F(CheckFixTest, FileIsDeletedInTheApplicationNotWhereThePinLives) {
    bindCard(cardWithGlobalPinAndTwin());
    const auto mfBefore = masterFiles(cardNow());
    // Makes sure that the master file holds a file with the same identifier, 5103. Without this
    // twin the test couldn't tell a deletion in the wrong folder from a correct one.
    ASSERT_TRUE(mfBefore.count(0x5103));
    ASSERT_TRUE(check.startCheck("1234"));
    ASSERT_EQ(check.problem(), "* Error: there seems to be an unused key file (3F0050155103 ).\n");
    removeAndGoOn();
    EXPECT_EQ(check.state().fixed, 1u);
    // Verifying a PIN that lives in the master file may move the card's current folder there. A
    // deletion by the bare identifier 5103 would then hit the twin, so the master file's contents
    // must be unchanged.
    EXPECT_EQ(masterFiles(cardNow()), mfBefore);
    EXPECT_FALSE(applicationFiles(cardNow()).count(0x5103));
}

// With the unblocking code listed before the user PIN, the user's PIN is still verified against
// the user PIN (the unblocking code keeps its tries).
TEST_F(CheckFixTest, RemoveVerifiesTheUserPinNotTheUnblockingCode) {
    simcard::CardModel model = vxtest::unblockingFirstCard();
    // The added key file is named by no entry, so the check has something to remove and therefore
    // has to verify the PIN.
    model.put_file({0x5015, 0x5103}, {0x01});
    bindCard(model);
    ASSERT_TRUE(check.startCheck("1234"));
    ASSERT_EQ(check.problem(), "* Error: there seems to be an unused key file (3F0050155103 ).\n");
    removeAndGoOn();
    EXPECT_EQ(check.state().fixed, 1u);
    const simcard::CardModel after = cardNow();
    EXPECT_FALSE(applicationFiles(after).count(0x5103));
    // A code verified against the wrong reference would have lost a try, so full counters on all
    // PINs of the folder show that the right one was used.
    for (const auto& pin : after.find(simcard::layout::kApp)->pins)
        EXPECT_EQ(pin.tries_left, pin.max_tries) << int(pin.reference);
}

// A refused PIN removes nothing and is not tried again in that check (each try would bring
// the PIN closer to blocking): the rest is only counted and the refusal stays in the status.
TEST_F(CheckFixTest, WrongPinRemovesNothingAndIsNotTriedAgain) {
    const simcard::CardModel model = cardWithUnusedFiles();
    bindCard(model);
    const auto before = applicationFiles(cardNow());
    ASSERT_TRUE(check.startCheck("9999"));
    check.takeOutput();
    // The PIN has the right form, so startCheck() accepts it. That it's wrong comes out when fix()
    // presents it to the card.
    check.fix();
    const auto out = check.takeOutput();
    EXPECT_EQ(lastText(out), "Error: incorrect PIN code\n");
    EXPECT_EQ(check.state().fixed, 0u);
    EXPECT_EQ(applicationFiles(cardNow()), before);
    check.continueCheck();
    // After the refusal the other three problems are counted without waiting, as in a run without
    // a PIN.
    EXPECT_FALSE(check.waiting()) << check.problem();
    EXPECT_FALSE(check.controls().fixEnabled);
    // The refusal stands in the status right below the file it concerned, where a successful
    // removal has its "deleted" line.
    EXPECT_NE(check.status().find("(3F0050155103 ).\nError: incorrect PIN code\n"),
              std::string::npos)
        << check.status();
    // The file whose removal was refused counts as remaining, together with the three that were
    // not offered.
    EXPECT_NE(check.status().find("\n0 errors/warnings fixed, 4 errors/warnings remaining\n"),
              std::string::npos)
        << check.status();
    const simcard::CardModel card = cardNow();
    for (const auto& pin : card.find(simcard::layout::kApp)->pins)
        if (pin.reference == 1) {
            // One try lost for four problems: the PIN went to the card a single time.
            EXPECT_EQ(pin.tries_left, pin.max_tries - 1);
        }
}

// --- what is in use ------------------------------------------------------------------------------

const std::string kAdminLine =
    "This error can't be fixed by yourself, please contact your card administrator.\n";

// The path is given as hex digits, and a space stands before the closing bracket, as in the texts
// about unused files: "(3F005015 )".
std::string entryProblem(const char* what, const char* label, const char* path) {
    return std::string("* Error: the entry of the ") + what + " \"" + label +
           "\" names a file that cannot hold it (" + path + " ).\n" + kAdminLine;
}

// The absolute path of the application folder: 3F00, then 5015. It names a folder, so an entry
// that points to it can't hold a key or a certificate.
const simcard::Bytes kApplicationPath = {0x3F, 0x00, 0x50, 0x15};

struct InUseCase {
    const char* name;
    simcard::CardModel (*card)();
    std::string problems;  // the status between "STATUS:\n\n" and the summary, without a PIN
    // Warnings count like errors. Zero selects the "No errors founds" ending in the test.
    int counted;
};

// The extra user certificates of cardWithCertificates ("Extra 1" ...) have no key: each is an
// empty container for the minidriver, and reported.
std::string certificatesWithoutKey(int count) {
    std::string out;
    for (int n = 1; n <= count; ++n) {
        char id[16];
        // The identifier is 60 followed by the number in two hex digits: the 10th certificate has
        // 600A and the 32nd has 6020.
        std::snprintf(id, sizeof id, "60%02X", static_cast<unsigned>(n));
        out += "* Error: the certificate \"Extra " + std::to_string(n) + "\" (ID " + id +
               ") has no private key: Windows shows an empty container for it. \"vaultix "
               "delete --id " +
               id + "\" finishes an interrupted deletion.\n" + kAdminLine;
    }
    return out;
}

// The certificate rows lie on both sides of the limits of 32 user and 8 CA certificates. With 34
// user certificates, two have keys and 32 don't, which makes 32 reports and one warning, 33. With
// 31 and 9, 29 reports and the CA warning make 30. Exactly 32 and 8 give no warning, just 30
// reports. The path rows then point single entries at folders or at the ODF.
const InUseCase kInUseCases[] = {
    {"34 user certificates", [] { return cardWithCertificates(34, 1); },
     "* Warning: the card holds 34 user certificates; Windows can use only the first 32.\n" +
         certificatesWithoutKey(32),
     33},
    {"40 certificates, 9 of them CAs", [] { return cardWithCertificates(31, 9); },
     "* Warning: the card holds 9 CA certificates; Windows can use only the first 8.\n" +
         certificatesWithoutKey(29),
     30},
    {"32 user and 8 CA certificates", [] { return cardWithCertificates(32, 8); },
     certificatesWithoutKey(30), 30},
    {"DODF in 5005", cardWithDodfAt5005, "", 0},
    {"key path naming the application DF",
     [] {
         return withEntryPath(vxtest::demoCard(), OdfKind::PrKDF, "Signature key",
                              kApplicationPath);
     },
     entryProblem("private key", "Signature key", "3F005015"), 1},
    {"certificate path naming the ODF",
     [] {
         return withEntryPath(vxtest::demoCard(), OdfKind::CDF, "Signature key",
                              {0x3F, 0x00, 0x50, 0x15, 0x50, 0x31});
     },
     entryProblem("certificate", "Signature key", "3F0050155031"), 1},
    {"certificate path naming the MF",
     [] {
         return withEntryPath(vxtest::demoCard(), OdfKind::CDF, "Signature key", {0x3F, 0x00});
     },
     entryProblem("certificate", "Signature key", "3F00"), 1},
    {"certificate path naming the application DF",
     [] {
         return withEntryPath(vxtest::demoCard(), OdfKind::CDF, "Signature key", kApplicationPath);
     },
     entryProblem("certificate", "Signature key", "3F005015"), 1},
    {"lone key whose path names the application DF",
     [] {
         // The lone key would normally be offered for removal. Its entry now names the application
         // folder, so a removal that followed the path would aim at the whole folder. The three
         // problems are the bad entry, the key pair without a certificate and the unused key
         // itself.
         return withEntryPath(cardWithKeysWithoutCertificate(), OdfKind::PrKDF, "Lone key",
                              kApplicationPath);
     },
     entryProblem("private key", "Lone key", "3F005015") +
         "* Warning: there seems to be a key pair (\"Pending pair\")\n"
         "  that doesn't have a corresponding certificate.\n"
         "* Error: there seems to be an unused private key\nlabelled \"Lone key\".\n",
     3},
};

class InUse : public CheckFixTest, public ::testing::WithParamInterface<InUseCase> {};

// Without a PIN the problems are reported and counted; with one nothing that an object, the
// ODF or a damaged entry may need is offered for removal, and no file goes.
TEST_P(InUse, IsNeverOfferedForRemoval) {
    const InUseCase& c = GetParam();
    const simcard::CardModel model = c.card();
    bindCard(model);
    const auto before = applicationFiles(cardNow());
    ASSERT_TRUE(check.startCheck(""));
    const std::string summary =
        c.counted ? std::to_string(c.counted) + " errors/warnings found\n" : "No errors founds\n";
    // This run without a PIN pins the full wording and the count. The second run on the same card
    // and the same check object then tests what is offered for removal.
    EXPECT_EQ(check.status(), "STATUS:\n\n" + c.problems + summary);
    ASSERT_TRUE(check.startCheck("1234"));
    // The key pair waiting for its certificate may be removed: it is in order.
    while (check.waiting() && check.state().pendingKind == cardtool::PendingKind::KeyPair)
        check.ignore();
    // With the key pairs ignored nothing else may wait for an answer, in particular not the lone
    // key with the damaged path.
    EXPECT_FALSE(check.waiting()) << check.problem();
    // Covers both runs, as the files were recorded before the first.
    EXPECT_EQ(applicationFiles(cardNow()), before);
}

INSTANTIATE_TEST_SUITE_P(Cards, InUse, ::testing::ValuesIn(kInUseCases), vxtest::ByName());

// A killed import or rewrite leaves a key file that no entry names and a directory file that
// the ODF does not name: both are unused.
TEST_F(CheckFixTest, LeftoversOfInterruptedWritesAreUnused) {
    const simcard::CardModel model = cardWithLeftoversOfInterruptedWrites();
    bindCard(model);
    ASSERT_TRUE(check.startCheck(""));
    // The two leftovers are reported as different kinds: 5103 as a key file and 4410 as a
    // directory file.
    EXPECT_EQ(check.status(),
              "STATUS:\n\n"
              "* Error: there seems to be an unused key file (3F0050155103 ).\n"
              "* Error: there seems to be an unused directory file (3F0050154410 ).\n"
              "2 errors/warnings found\n");
}

struct UnreadableCase {
    const char* name;
    simcard::Bytes file;  // the first certificate's file
};

const UnreadableCase kUnreadableCertificates[] = {
    {"empty", {}},
    {"truncated", {0x30, 0x82, 0x01, 0x00, 0x30, 0x82}},
    {"length past the file", {0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x00}},
    {"not a certificate", {0x30, 0x03, 0x02, 0x01, 0x05}},
};

class UnreadableCertificate : public CheckFixTest,
                              public ::testing::WithParamInterface<UnreadableCase> {};

// Certificates whose files cannot be read are reported one by one, never "No errors founds".
TEST_P(UnreadableCertificate, IsReported) {
    // The certificate's file is replaced while its entry stays, so the file counts as used and the
    // fault lies in its contents.
    const simcard::CardModel model = cardWithCertificateFile(GetParam().file);
    bindCard(model);
    ASSERT_TRUE(check.startCheck(""));
    const std::string& status = check.status();
    // The error number depends on how the file is damaged, so the text before it and the text
    // after it are compared separately. rfind with position 0 makes the first comparison a prefix
    // test.
    EXPECT_EQ(status.rfind("STATUS:\n\n* Error: the certificate \"Signature key\" couldn't be "
                           "read (err = ",
                           0),
              0u)
        << status;
    // A count of one shows that the file isn't reported a second time, for example as unused.
    EXPECT_NE(status.find(").\n1 errors/warnings found\n"), std::string::npos) << status;
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableCertificate, ::testing::ValuesIn(kUnreadableCertificates),
                         vxtest::ByName());

// --- stage 2 ---------------------------------------------------------------------------------

const std::string kPairProblem =
    "* Warning: there seems to be a key pair (\"Pending pair\")\n"
    "  that doesn't have a corresponding certificate.\n";
// The label stands on a line of its own here, and the text is an error. The key pair's text is a
// warning, since such a pair may still be waiting for its certificate.
const std::string kLoneProblem =
    "* Error: there seems to be an unused private key\nlabelled \"Lone key\".\n";

TEST_F(CheckFixTest, KeysWithoutCertificateAreCountedWithoutPin) {
    bindCard(cardWithKeysWithoutCertificate());
    ASSERT_TRUE(check.startCheck(""));
    // The order matters to the tests below: the pair comes first and the lone key second.
    EXPECT_EQ(check.status(),
              "STATUS:\n\n" + kPairProblem + kLoneProblem + "2 errors/warnings found\n");
}

TEST_F(CheckFixTest, RemoveAndIgnoreKeysWithTheSummary) {
    simcard::CardModel model = cardWithKeysWithoutCertificate();
    // An additional unused file puts a removal from the file stage before the key stage, so one
    // summary has to add up the results of both.
    model.put_file({0x5015, 0x5109}, {0x01});
    bindCard(model);
    // Taken before the check starts: once the key is removed its entry is gone and the path can't
    // be looked up any more.
    const uint16_t loneFile = keyFileOf("Lone key");
    const auto before = applicationFiles(cardNow());
    // If the file weren't there from the start, erasing it from the expected state below would
    // prove nothing.
    ASSERT_TRUE(before.count(loneFile));

    ASSERT_TRUE(check.startCheck("1234"));
    EXPECT_EQ(check.problem(), "* Error: there seems to be an unused key file (3F0050155109 ).\n");
    removeAndGoOn();
    EXPECT_EQ(check.problem(), kPairProblem);
    EXPECT_EQ(check.state().pendingKind, cardtool::PendingKind::KeyPair);
    // A key pair has a longer prompt of its own in place of kRemovePrompt, because removing a pair
    // that awaits its certificate would lose the key.
    EXPECT_EQ(lastText(check.takeOutput()),
              kPairProblem +
                  "If you have recently generated this key pair and are now awaiting the "
                  "certificate,\nclick \"Ignore\" to continue the testing.\nYou should click "
                  "\"Remove\" ONLY if you realy want to remove the key pair\n");
    check.ignore();
    EXPECT_EQ(check.problem(), kLoneProblem);
    EXPECT_EQ(check.state().pendingKind, cardtool::PendingKind::UnusedPrivateKey);
    EXPECT_EQ(lastText(check.takeOutput()), kLoneProblem + kRemovePrompt);
    // For a private key the removal takes away both the directory entry and the key file. The two
    // are checked separately at the end.
    removeAndGoOn();
    EXPECT_FALSE(check.waiting());
    EXPECT_NE(check.status().find(kLoneProblem + "  -> private key has been deleted successfully.\n"
                                                 "\n2 errors/warnings fixed, 1 errors/warnings "
                                                 "remaining\n"),
              std::string::npos)
        << check.status();

    auto expected = before;
    // The unused file and the lone key's file are gone. The ignored pair keeps its files, so
    // nothing else may differ.
    expected.erase(0x5109);
    expected.erase(loneFile);
    EXPECT_EQ(applicationFiles(cardNow()), expected);
    // Called without an array, the function just returns the number of matching objects. Three
    // private keys are left after the lone one was removed.
    EXPECT_EQ(sc_pkcs15_get_objects(session.p15card(), SC_PKCS15_TYPE_PRKEY, nullptr, 0), 3);
}

TEST_F(CheckFixTest, AfterARemovedKeyTheNextKeyIsChecked) {
    bindCard(cardWithKeysWithoutCertificate());
    ASSERT_TRUE(check.startCheck("1234"));
    ASSERT_EQ(check.problem(), kPairProblem);
    removeAndGoOn();
    EXPECT_NE(check.status().find("  -> key pair has been deleted successfully.\n"),
              std::string::npos);
    ASSERT_TRUE(check.waiting());
    // Removing the pair shortens the list of keys. A position that moved on regardless would skip
    // the key that took the pair's place, and the lone key would go unreported.
    EXPECT_EQ(check.problem(), kLoneProblem);
    check.ignore();
    EXPECT_NE(check.status().find("\n1 errors/warnings fixed, 1 errors/warnings remaining\n"),
              std::string::npos);
}

// A card that answers DELETE FILE of key files (51xx) with an error: the key's entry goes, its
// file stays.
class KeyFilesStayCard : public platform::CardEndpoint {
  public:
    explicit KeyFilesStayCard(simcard::CardModel model)
        : card(std::make_shared<simcard::VirtualCard>(std::move(model))) {}
    std::vector<uint8_t> atr() override { return card->atr(); }
    void reset() override { card->reset(); }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override {
        // The identifier is the last two bytes of the command, so its high byte is the one before
        // last. For 00 E4 00 00 02 51 03 that is byte 5, with the value 51. The length test covers
        // the header, the length byte and the two identifier bytes, so shorter commands are passed
        // on.
        if (apdu.size() >= 7 && apdu[1] == 0xE4 && apdu[apdu.size() - 2] == 0x51)
            return {0x69, 0x82};
        // Commands other than a key file deletion reach the real virtual card, so verifying the
        // PIN and rewriting the directories work as usual.
        return card->transmit(apdu);
    }
    std::shared_ptr<simcard::VirtualCard> card;
};

TEST_F(CheckFixTest, AfterARemovalThatLeftTheFileTheNextKeyIsChecked) {
    // The key file deletion is refused after the PIN was accepted, so the removal gets halfway:
    // the entry is taken out and the file remains.
    bindEndpoint(std::make_shared<KeyFilesStayCard>(cardWithKeysWithoutCertificate()));
    ASSERT_TRUE(check.startCheck("1234"));
    ASSERT_EQ(check.problem(), kPairProblem);
    removeAndGoOn();
    ASSERT_TRUE(check.waiting()) << check.status();
    // The list of keys became shorter even though the removal was incomplete, so the position must
    // be handled as after a full one and the lone key must come up.
    EXPECT_EQ(check.problem(), kLoneProblem);
    EXPECT_EQ(check.state().remaining, 1u);
}

// --- the start ---------------------------------------------------------------------------------

TEST_F(CheckFixTest, PinFormIsCheckedBeforeTheCheckStarts) {
    // The cases fall outside the form in one way each: two digits, nine digits, and four
    // characters with a letter among them. An empty PIN isn't among them, as it stands for a check
    // without removals.
    struct Case {
        const char* pin;
        const char* text;
    } cases[] = {{"12", "PIN code too short\n"},
                 {"123456789", "PIN code too long\n"},
                 {"12a4", "PIN code should consist of only digits\n"}};
    bindCard(vxtest::demoCard());
    for (const auto& c : cases) {
        // The same check object is used again after each refusal, so a failed start must leave it
        // able to start anew.
        EXPECT_FALSE(check.startCheck(c.pin));
        const auto out = check.takeOutput();
        EXPECT_TRUE(out.replace);
        EXPECT_EQ(lastText(out), c.text);
        // No check has run, so there is nothing to put into a report.
        EXPECT_FALSE(check.controls().saveEnabled);
        EXPECT_EQ(check.startFault(), cardtool::StartFault::PinForm);
    }
}

// A card whose answer to the file listing (data and status word) is the test's.
class ListingCard : public platform::CardEndpoint {
  public:
    using Answer = std::vector<uint8_t> (*)(std::vector<uint8_t> answer);
    ListingCard(simcard::CardModel model, Answer answer)
        : card(std::make_shared<simcard::VirtualCard>(std::move(model))), answer(answer) {}
    std::vector<uint8_t> atr() override { return card->atr(); }
    void reset() override { card->reset(); }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override {
        // The file listing is recognised by its first two bytes, 80 and 16. Commands too short to
        // have both go on to the card.
        const bool listing = apdu.size() >= 2 && apdu[0] == 0x80 && apdu[1] == 0x16;
        // The real card answers first and the function gets its full reply with the status word at
        // the end, so a test can alter a genuine listing or ignore it.
        return listing ? answer(card->transmit(apdu)) : card->transmit(apdu);
    }
    std::shared_ptr<simcard::VirtualCard> card;
    Answer answer;
};

TEST_F(CheckFixTest, FailedFileListingAtTheStartIsReported) {
    // The function discards the card's listing and returns a bare error status, which has to reach
    // the user as error -1211.
    bindEndpoint(std::make_shared<ListingCard>(vxtest::demoCard(), [](std::vector<uint8_t>) {
        return std::vector<uint8_t>{0x69, 0x82};
    }));
    EXPECT_FALSE(check.startCheck(""));
    const auto out = check.takeOutput();
    EXPECT_EQ(lastText(out), cardtool::dialogErrorText("listing the files of 3F00\\5015", -1211));
    EXPECT_FALSE(check.controls().saveEnabled);
    // A card failure, not a usage error (vaultix check exits 1 for it).
    EXPECT_EQ(check.startFault(), cardtool::StartFault::Card);
}

// --- the report --------------------------------------------------------------------------------

// The identifiers of the application folder's files, as the card lists them.
std::vector<uint8_t> applicationListing(const simcard::CardModel& model) {
    // Two bytes for each file, high byte first, so file 5103 becomes 51 03. The order is that of
    // the model's children, which the report has to keep.
    std::vector<uint8_t> bytes;
    for (const auto& f : model.find(simcard::layout::kApp)->children) {
        bytes.push_back(static_cast<uint8_t>(f.fid >> 8));
        bytes.push_back(static_cast<uint8_t>(f.fid & 0xFF));
    }
    return bytes;
}

// Bytes as the report dumps them: two hex digits each, 16 to a line.
std::string hexDump(const std::vector<uint8_t>& bytes) {
    std::string dump;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Two hex digits, the terminator and one byte to spare.
        char b[4];
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        dump += b;
        // A line end follows each 16th byte and the last byte, otherwise a space. With 17 bytes
        // the second line holds one byte, and with exactly 16 there is no empty line after the
        // first. No bytes give an empty text.
        dump += (i + 1) % 16 == 0 || i + 1 == bytes.size() ? "\n" : " ";
    }
    return dump;
}

// A file that can't be opened gives an empty string, so the comparison with the expected report
// fails.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(CheckFixTest, ReportHoldsTheCardTheStatusAndTheListing) {
    const simcard::CardModel model = cardWithUnusedFiles();
    bindCard(model);
    ASSERT_TRUE(check.startCheck(""));
    cardtool::MemorySettings settings;
    const auto dir = tempRoot() / "reports";
    std::filesystem::create_directories(dir);
    // The name is given without an extension. The returned path, the message and the remembered
    // setting must all carry the completed "card.txt".
    const auto save = check.saveReport(settings, (dir / "card").string());
    const std::string path = (dir / "card.txt").string();
    EXPECT_TRUE(save.saved);
    EXPECT_EQ(save.path, path);
    EXPECT_EQ(save.message, "\nReport saved as \"" + path + "\"");
    std::string stored;
    ASSERT_TRUE(settings.value("LastReport", &stored));
    EXPECT_EQ(stored, path);

    // The dump can be built from the original model because the check ran without a PIN and so
    // changed no files.
    const std::string dump = hexDump(applicationListing(model));
    // The whole file is compared, so the fixed headings and the blank lines between the parts are
    // pinned together with the contents.
    EXPECT_EQ(fileText(path),
              "\nCard type: Siemens CardOS M4\nSerialnr: 010203040506\n"
              "Manufacturer: Vaultix\nReader: " +
                  readerName(0) + "\n\n\nStatus:\n" + check.status() +
                  "\n\n\nFiles in 3F00\\5015:\n" + dump + "\n");
    // The message returned to the caller is also shown as the last paragraph of the check's
    // output.
    EXPECT_EQ(lastText(check.takeOutput()), save.message);
}

// A listing answer of an odd length: its last byte names no file, so the check finds what it
// finds on the whole identifiers, and the report shows every byte the card sent.
TEST_F(CheckFixTest, StrayByteOfTheFileListingNamesNoFile) {
    const simcard::CardModel model = cardWithUnusedFiles();
    bindCard(model);
    ASSERT_TRUE(check.startCheck(""));
    // A copy, because the second check below fills the status of the same object again.
    const std::string status = check.status();
    // The first reader has to go before another card is attached under the same reader name.
    detachReaders();

    bindEndpoint(std::make_shared<ListingCard>(model, [](std::vector<uint8_t> answer) {
        // The answer ends with the two status bytes, so the insertion point two from the end adds
        // the stray byte as the last byte of the data.
        answer.insert(answer.end() - 2, 0x51);  // a key file's first byte, before SW1 SW2
        return answer;
    }));
    ASSERT_TRUE(check.startCheck(""));
    // The stray 51 looks like the beginning of a key file's identifier. Taken as a file it would
    // add a problem or change a count, so equal texts show that it was left out.
    EXPECT_EQ(check.status(), status);
    cardtool::MemorySettings settings;
    const auto dir = tempRoot() / "reports";
    std::filesystem::create_directories(dir);
    const auto save = check.saveReport(settings, (dir / "stray").string());
    ASSERT_TRUE(save.saved);
    // The expected dump has an odd number of bytes: two for each file and the added one.
    std::vector<uint8_t> sent = applicationListing(model);
    sent.push_back(0x51);
    const std::string report = fileText(save.path);
    // Only the part from the listing's heading on is compared. If the heading were missing, find()
    // would return npos and substr() would throw, which fails the test too.
    EXPECT_EQ(report.substr(report.find("Files in 3F00\\5015:\n")),
              "Files in 3F00\\5015:\n" + hexDump(sent) + "\n");
}

TEST_F(CheckFixTest, ReportNameRuleAndFilesThatCannotBeWritten) {
    // ".txt" is added unless the name already ends in it, without regard to case. In "a.txt.bak"
    // it stands in the middle and doesn't count.
    EXPECT_EQ(cardtool::reportFileName("a"), "a.txt");
    EXPECT_EQ(cardtool::reportFileName("A.TXT"), "A.TXT");
    EXPECT_EQ(cardtool::reportFileName("a.txt.bak"), "a.txt.bak.txt");
    bindCard(vxtest::demoCard());
    ASSERT_TRUE(check.startCheck(""));
    cardtool::MemorySettings settings;
    // The folder isn't created, so the file can't be opened. The name already ends in ".txt" and
    // appears unchanged in the message.
    const auto missing = tempRoot() / "no-such-folder" / "r.txt";
    auto save = check.saveReport(settings, missing.string());
    EXPECT_FALSE(save.saved);
    EXPECT_EQ(save.message, "\nUnable to save the report \"" + missing.string() + "\"");
    // A report that does not fit (a full disk: no byte may be written) is not reported as
    // saved, and no cut-off file is left.
    const auto full = tempRoot() / "full.txt";
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit none = old;
    // Just the soft limit goes to zero. The hard limit stays, so the old value can be set again
    // without privileges.
    none.rlim_cur = 0;
    // The signal has to be ignored before the limit takes effect, or the first write would end the
    // test process.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &none);
    save = check.saveReport(settings, full.string());
    // The limit is lifted first and then the signal handler is put back, both ahead of the
    // expectations, because the limit would also stop test output that goes to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(save.saved);
    EXPECT_EQ(save.message, "\nUnable to save the report \"" + full.string() + "\"");
    // Opening the file creates it even when no byte can be written, so its absence shows that the
    // failed save cleaned up after itself.
    EXPECT_FALSE(std::filesystem::exists(full));
}

}  // namespace
