// The tool's one table of texts for result codes. A row belongs to one use (a window's table,
// the short texts of the tool's own codes, the single certificate's match); a code a window's
// rows do not hold gets that window's general form.
#include "cardtool/error_texts.h"

#include <cstdio>

#include "cardlib/errors.h"
#include "cardtool/codes.h"
#include "keyfiles/codes.h"

namespace cardtool {
namespace {

// One code can have rows under several uses with different words, so each lookup names its use:
// SC_ERROR_WRONG_LENGTH speaks of a wrong PIN or PUK length under ChangeUnblock, but of a probably
// wrong PIN under Dialogs and Import.
enum class Use {
    Brief,          // codeText of the tool's own codes
    MainWindow,     // mainWindowErrorText
    Dialogs,        // dialogErrorText
    Deletion,       // deletionErrorText, before the dialogs' rows
    ChangeUnblock,  // changeUnblockErrorText
    Import,         // importErrorText
    Update,         // updateErrorText, before the dialogs' rows
    CertMatch,      // certMatchText
};

// Except under Brief and CertMatch, whose texts are handed out as they stand, the text is a printf
// form: its placeholders must be %s, %d, %s in that order (later ones may be left out), and a
// literal percent sign must be doubled.
struct Row {
    Use use;
    int code;
    const char* text;
};

// 16384 is 16 * 1024, the "16 KB" written out in the kCertTooLarge rows. A changed limit stops the
// build here until those texts are changed too.
static_assert(keyfiles::kMaxCertificateDer == 16384, "the texts name the limit");

// The order of rows matters only if a use and code pair occurs twice: the first one wins.
constexpr Row kRows[] = {
    {Use::Brief, kCaAlreadyOnCard, "CA certificate already on the card"},
    {Use::Brief, kCaIssuedNothing, "CA certificate issued nothing on the card"},
    {Use::Brief, kDeletionRefused, "Deletion refused: a file that is not the object's own"},
    {Use::Brief, kCardNeedsRepair, "The card needs repairing first"},
    {Use::Brief, kCertAlreadyOnCard, "Certificate already on the card"},
    {Use::Brief, kNoProfile, "No card profile found"},

    {Use::MainWindow, SC_ERROR_CARD_NOT_PRESENT, "No card inserted in this reader\n"},
    {Use::MainWindow, SC_ERROR_CARD_REMOVED, "Card removed\n"},
    {Use::MainWindow, SC_ERROR_WRONG_CARD, "Card not supported\n"},
    {Use::MainWindow, SC_ERROR_NO_READERS_FOUND, "No readers found\n"},

    {Use::Dialogs, SC_ERROR_CARD_REMOVED, "Card removed\n"},
    {Use::Dialogs, SC_ERROR_PIN_CODE_INCORRECT, "Error: incorrect PIN code\n"},
    {Use::Dialogs, SC_ERROR_WRONG_LENGTH, "Error %s: %d (you probably entered a wrong PIN code)\n"},
    {Use::Dialogs, SC_ERROR_AUTH_METHOD_BLOCKED,
     "Your PIN is blocked, you have to unblock your PIN first\n"},

    {Use::Deletion, kDeletionRefused,
     "Nothing deleted: the file of %s is not its own (a directory, a directory file, another "
     "object's file or a file of another kind)\n"},

    {Use::ChangeUnblock, SC_ERROR_CARD_REMOVED, "Card removed\n"},
    {Use::ChangeUnblock, SC_ERROR_WRONG_LENGTH, "Wrong PIN or PUK length\n"},
    {Use::ChangeUnblock, SC_ERROR_CARD_RESET, "Card reset (try to re-connect)"},

    {Use::Import, kNoProfile,
     "No profile found for card. Check installation of opensc\n(opensc.conf->profile_dir)"},
    {Use::Import, kCertAlreadyOnCard, "Not imported: the key is already on the card\n"},
    {Use::Import, kCardNeedsRepair,
     "Not imported: the card has faults that keep Windows from using it; the check lists "
     "them\n"},
    {Use::Import, SC_ERROR_PIN_CODE_INCORRECT, "Error %s: incorrect PIN code\n"},
    {Use::Import, SC_ERROR_AUTH_METHOD_BLOCKED,
     "Your PIN is blocked, you have to unblock your PIN first\n"},
    {Use::Import, SC_ERROR_WRONG_LENGTH, "Error %s: %d (you probably entered a wrong PIN code)\n"},
    {Use::Import, SC_ERROR_CARD_REMOVED, "Card removed\n"},
    {Use::Import, keyfiles::kNotRsa, "Err %s: wrong key type (no RSA key)\n"},
    {Use::Import, keyfiles::kNoUserCert, "Error %s: no user certificate found\n"},
    {Use::Import, keyfiles::kNoPrivateKey, "Error %s: no private key found\n"},
    {Use::Import, keyfiles::kNotDecoded,
     "Error %s: can't decode the file (wrong format or wrong password?)\n"},
    {Use::Import, keyfiles::kFileNotOpened, "Error %s: can't open the file\n"},
    {Use::Import, keyfiles::kOutOfMemory, "Err %s: couldn't allocate enough memory\n"},
    {Use::Import, keyfiles::kCertTooLarge,
     "Error %s: the certificate is too large for the card (over 16 KB)\n"},

    {Use::Update, keyfiles::kNotDecoded,
     "Error %s: can't decode the certificate file (wrong format?)\n"},
    {Use::Update, keyfiles::kFileNotOpened, "Error %s: can't open the certificate file\n"},
    {Use::Update, keyfiles::kCertTooLarge,
     "Error %s: the certificate is too large for the card (over 16 KB)\n"},

    {Use::CertMatch, kCaAlreadyOnCard,
     "The certificate is already on the card\nIf you want to update an existing certificate,\n"
     "please select the \"Update\" button in the main window.\n"},
    {Use::CertMatch, kCaIssuedNothing,
     "The certficate didn't sign any other certificate present on the card\nand will therefore "
     "not be added."},
    {Use::CertMatch, SC_ERROR_KEY_MISMATCH,
     "The certificate could not be matched to a key on your card.\nIf you want to update an "
     "existing certificate,\nplease select the \"Update\" button in the main window.\n"},
};

// Null means that the use has no row for the code. What follows is the caller's choice: a general
// form, another use's rows, or null passed on.
const char* lookup(Use use, int code) {
    for (const Row& row : kRows)
        if (row.use == use && row.code == code) return row.text;
    return nullptr;
}

// With the operation "reading the file", code -5 and short text "bad data" this gives "Error
// reading the file: -5 (bad data)".
constexpr char kGeneralForm[] = "Error %s: %d (%s)\n";

// Every row and the general forms take the operation text, the code and its short text in this
// order (a row without placeholders ignores them; the deletion's row takes the object's name
// for the operation text).
template <size_t Size>
std::string format(const char* form, const char* what, int code) {
    // snprintf cuts the text to Size - 1 characters and terminates it, so a Size of 200 keeps 199
    // and a cut text loses its line end. The returned string is a copy, made before buf goes out
    // of scope.
    char buf[Size];
    // A null operation becomes an empty text because %s must not get a null pointer. Percent signs
    // inside the operation text are harmless, since it is an argument and never the form.
    std::snprintf(buf, sizeof buf, form, what ? what : "", code, codeText(code));
    return buf;
}

}  // namespace

// The tool's own rows come first, then the loaders' texts, and sc_strerror takes whatever neither
// of them knows. format calls this for every text, even when the form has no place for the short
// text.
const char* codeText(int code) {
    if (const char* own = lookup(Use::Brief, code)) return own;
    if (const char* loader = keyfiles::codeText(code)) return loader;
    return sc_strerror(code);
}

// The rows of this use have no placeholders, so the operation is named only for codes outside
// them: a removed card reads "Card removed" whatever was going on.
std::string mainWindowErrorText(const char* what, int code) {
    const char* row = lookup(Use::MainWindow, code);
    return format<200>(row ? row : kGeneralForm, what, code);
}

// Also the fallback of deletionErrorText and updateErrorText, so a row added under Dialogs changes
// their texts as well, unless they have their own row for that code.
std::string dialogErrorText(const char* what, int code) {
    const char* row = lookup(Use::Dialogs, code);
    return format<200>(row ? row : kGeneralForm, what, code);
}

// Only kDeletionRefused has a row here, and it names the object instead of the operation. The
// fixed words take 126 of the 199 characters, so a name longer than 73 bytes cuts off the end of
// the sentence.
std::string deletionErrorText(const char* what, int code, const std::string& refused) {
    if (const char* row = lookup(Use::Deletion, code))
        return format<200>(row, refused.c_str(), code);
    return dialogErrorText(what, code);
}

// The fallback form leaves out the short text, and the buffer is half the size of the others: at
// most 99 characters come out.
std::string changeUnblockErrorText(const char* what, int code) {
    const char* row = lookup(Use::ChangeUnblock, code);
    return format<100>(row ? row : "Error %s: %d\n", what, code);
}

// There is no step to the dialogs' rows here. Codes that should read the same in both places, such
// as a blocked PIN, need a row under Import too.
std::string importErrorText(const char* what, int code) {
    const char* row = lookup(Use::Import, code);
    return format<200>(row ? row : kGeneralForm, what, code);
}

// Only faults of the certificate file have their own words; PIN and card faults are worded as in
// the other dialogs.
std::string updateErrorText(const char* what, int code) {
    if (const char* row = lookup(Use::Update, code)) return format<200>(row, what, code);
    return dialogErrorText(what, code);
}

// Null tells the caller that the code is no special outcome of the match; storeSingleCertificate
// then turns to importErrorText.
const char* certMatchText(int code) {
    return lookup(Use::CertMatch, code);
}

}  // namespace cardtool
