// Check and fix: the card's PKCS#15 structure examined one problem at a time. The three stages
// (object directories, unused files of 3F00\5015, private keys without a certificate), the
// Remove and Ignore steps, the summary and the report. CheckFixDialog and `vaultix check`
// drive the same object; each call leaves the output and the state of the controls for the
// front end to show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cardlib/pkcs15.h"
#include "cardtool/check_listing.h"
#include "cardtool/output.h"
#include "secret/secret.h"
#include "cardtool/settings.h"

namespace cardtool {

class WriteSequence;
struct FileKind;

// Where the check stands. Done: every stage ran through; Unfixable: an object directory (or
// the ODF) is faulty, nothing more is examined.
enum class CheckStage { Directories, UnusedFiles, Keys, Done, Unfixable };

// The problem that Remove acts on.
enum class PendingKind {
    None,
    UnusedFile,        // a file of 3F00\5015 that no entry names: pendingPath
    UnusedPrivateKey,  // a private key without certificate or public key: pendingPrivateKey
    KeyPair,           // a key pair without certificate: both pending keys
};

// The check state record, zeroed when a check starts.
struct CheckState {
    CheckStage stage = CheckStage::Directories;
    // Directories: the directory kind; UnusedFiles: the file kind; Keys: the private key index.
    uint32_t position = 0;
    uint32_t filePosition = 0;  // UnusedFiles: index of the file in the listing
    FileListing listing;        // the files of 3F00\5015
    PendingKind pendingKind = PendingKind::None;
    sc_path_t pendingPath{};
    sc_pkcs15_object_t* pendingPrivateKey = nullptr;
    sc_pkcs15_object_t* pendingPublicKey = nullptr;
    uint32_t fixed = 0;
    uint32_t remaining = 0;  // found and not removed: counted without a PIN, ignored, failed
};

// What the dialog's buttons and focus are after a step.
struct CheckControls {
    bool fixEnabled = false;
    bool ignoreEnabled = false;
    bool saveEnabled = false;
    enum class Focus { Unchanged, Ignore, Close } focus = Focus::Unchanged;
};

struct ReportSave {
    bool saved = false;
    std::string path;     // the name written to (".txt" appended when missing)
    std::string message;  // "\nReport saved as \"...\"" or "\nUnable to save the report \"...\""
    std::string reason;   // why it was not saved, in words ("" when saved)
};

// Where CheckFix::showString puts a text: the dialog's modes, each a combination it uses of
// replacing the output, putting the status text in front and adding the text to the status.
enum class CheckShow {
    Append,             // a new paragraph after the output
    Replace,            // the output replaced by the text
    ReplaceWithStatus,  // the output replaced by the status text, "\n" and the text
    Log,                // the text added to the status text, and as a new paragraph
    LogAndReplace,      // the text added to the status text, and in place of the output
};

// Why a check did not start.
enum class StartFault {
    None,
    Card,     // the card could not be locked or its files listed (reported)
    PinForm,  // the PIN typed is too short, too long or not all digits (reported)
};

// The name a report is saved under: ".txt" appended unless the name ends in it (any case).
std::string reportFileName(std::string_view chosen);

class CheckFix {
  public:
    CheckFix() = default;
    CheckFix(const CheckFix&) = delete;
    CheckFix& operator=(const CheckFix&) = delete;

    // The bound card the check works on; not owned. A new card ends any check under way.
    void setCard(sc_pkcs15_card_t* p15card);

    // Start Check: a new check with a zeroed record and the status "STATUS:\n\n". The PIN is
    // taken here, once per check (empty: the problems are only counted). Locks the card,
    // lists 3F00\5015 (a failed listing is reported), checks the PIN's form and then runs the
    // check up to its first problem or its end. False when the check did not start
    // (startFault() says why). Each check releases what it decoded of the card.
    bool startCheck(std::string_view pin);
    StartFault startFault() const { return startFault_; }
    // Runs the stages from where the check stands until it stops at a problem that waits for
    // Remove or Ignore, at a faulty object directory, or at its end (summary and
    // "Finished checking\n"). Files are called unused only when no object, no entry of the
    // ODF and no file of the PKCS#15 structure names them; an entry that names no file of its
    // own (the MF, a DF, the ODF ...) is reported for the administrator and makes no file of
    // its kind unused. Certificates that cannot be read, more than 32 user or 8 CA certificates
    // (what the minidriver serves) and a class that cannot be listed are reported and counted,
    // so the summary never says "No errors founds" for them; none of them waits for Remove.
    void continueCheck();
    // Remove: deletes the waiting problem (the unused file by its full path after the PIN was
    // verified; the key pair or the private key through the card-init library). The front end
    // then runs continueCheck() (the dialog after 1 ms). A file or key that could not be
    // removed counts as remaining and the check moves past it (a key whose entry went while its
    // file stayed has left the list: the next key takes its place). After the card refused the
    // PIN nothing more is offered for removal in this check: the rest is only counted, and
    // the refusal's message stays in the status text.
    void fix();
    // Ignore: leaves the problem on the card (counted as remaining), moves past it and runs
    // continueCheck().
    void ignore();
    // Save report after the file chooser: the ".txt" rule, "LastReport" stored, the report
    // written (card type, serial, manufacturer, reader, status text, hex dump of the listing).
    // Saved only when the whole file was written: a new file renamed over the old report, so
    // a failed save leaves the old report as it was and no partial file.
    ReportSave saveReport(SettingsStore& settings, std::string_view chosen);

    // True while the check waits for Remove or Ignore.
    bool waiting() const { return state_.pendingKind != PendingKind::None; }
    // True while the waiting problem is a key (a key pair, a lone private key, a key file) or
    // a certificate file that no entry names: its removal may lose what a wrong entry meant,
    // so it is never removed unasked (`vaultix check --fix` asks, or takes --delete-keys).
    bool waitingForKeyRemoval() const;
    const CheckState& state() const { return state_; }
    const std::string& status() const { return status_; }
    // The problem text of the last problem found.
    const std::string& problem() const { return problem_; }
    const CheckControls& controls() const { return controls_; }
    // The output since the last call, for the front end to apply; emptied by the call.
    Output takeOutput();

    // The dialog's showString.
    void showString(CheckShow mode, const char* text);
    // The dialog's showError: the card dialogs' table, then showString with the mode.
    void showError(CheckShow mode, const char* what, int code);

  private:
    // The stages from where the check stands; true when one stopped the check.
    bool runStages();
    bool checkDirectories();
    bool checkUnusedFiles();
    bool checkKeys();
    bool checkEntries(const std::vector<sc_pkcs15_object_t*>& objs);
    // The index of the first file of the kind from `from` on that nothing names; the
    // listing's size when there is none.
    uint32_t nextUnusedFile(const FileKind& kind, const std::vector<sc_pkcs15_object_t*>& all,
                            uint32_t from) const;
    bool reportEmptyDirectory(const FileKind& kind, const std::vector<sc_pkcs15_object_t*>& all);
    // A private key that no certificate names: true when the check stops for Remove.
    bool stopAtLoneKey(sc_pkcs15_object_t* key, bool noCertificates);
    void checkCertificates();
    // What makes the minidriver refuse the card or pair a certificate with another key.
    void checkMinidriverView();
    bool reportDirectoryError(const char* what, int code, bool hasCode);
    // A faulty directory or ODF: reported, and the check examines nothing more.
    bool stopUnfixable(const std::string& problem);
    void stopAtProblem(const std::string& prompt);
    // A problem found: its text becomes the problem and goes into the status text.
    void noteProblem(const std::string& problem);
    // A problem left on the card: noted and counted as remaining.
    void countProblem(const std::string& problem);
    // The waiting problem stays where it is: the next file or key is examined next.
    void movePastPending();
    void clearPending();
    sc_pkcs15_object_t* userPinObject();
    // Remove's two kinds, inside fix()'s write sequence (the card locked already).
    void removeFile(WriteSequence& write);
    void removeKeys(WriteSequence& write);
    void notRemoved(const char* what, int code);
    void addSummary();
    int listFiles();
    bool fileIsUsed(const sc_path_t& path, const std::vector<sc_pkcs15_object_t*>& objs) const;
    bool hasPin() const { return !pin_.empty(); }
    // With a PIN the check stops at each problem it can remove, until the card refused the PIN.
    bool removalOffered() const { return hasPin() && !pinRefused_; }
    void failedRemoval(int code);
    std::string reportText() const;

    sc_pkcs15_card_t* p15card_ = nullptr;
    platform::Secret pin_;
    std::string status_;
    std::string problem_;
    CheckState state_;
    CheckControls controls_;
    Output output_;
    StartFault startFault_ = StartFault::None;
    uint32_t entriesExamined_ = 0;  // file kinds whose object entries have been reported
    bool pinRefused_ = false;
};

}  // namespace cardtool
