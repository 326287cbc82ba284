/*
 * Ties each command name to its texts, its argument rules and the function that runs it, and turns
 * hex arguments into PKCS#15 IDs. A name goes through findCommand to a table row, whose flags say
 * what must be ready (a valid ID, a listed card) before its run pointer is called. The table is
 * constant, so the pointers handed out stay valid for the whole run and are not freed. The
 * commands that take an ID call parseId again on the same argument.
 */
#include "commands.h"

#include <cctype>

namespace vaultix {
namespace {

// Rows are filled by position, in the field order of Command. The four flags are plain bools side
// by side, so a swapped pair still compiles. The count before them must cover what the function
// reads: runSave uses args[0] and args[1] without a check, hence 2. The delete row does not set
// takesId, because its argument is a key label and an ID comes with --id. The row with the null
// name must stay last, as it ends the search.
constexpr Command kCommands[] = {
    {"readers", "", "list the card readers",
     "Lists the card readers; * marks the one used by default.", 0, false, false, false, false,
     &runReaders},
    {"list", "[--json]", "list the certificates and the PIN state",
     "Lists the card's certificates (CA certificates first) with their IDs, then the PIN\n"
     "state, as the main window of VaultixTool does. --json prints one JSON object.",
     0, false, true, true, false, &runList},
    {"show", "ID", "show a certificate's details",
     "Shows the certificate's label, subject, issuer and validity.", 1, true, true, false, false,
     &runShow},
    {"save", "ID FILE", "save a certificate to a file",
     "Writes the certificate's DER bytes to FILE. \".cer\" is appended unless FILE ends in\n"
     "\".cer\", \".der\" or \".ber\".",
     2, true, true, false, false, &runSave},
    {"change-pin", "[--pin-stdin]", "change the user PIN",
     "Changes the user PIN. Asks for the old PIN, the new PIN and the new PIN again (without\n"
     "echo), or reads them one a line from standard input with --pin-stdin. A PIN has 4 to 8\n"
     "digits; a value the checks refuse ends with status 2 before the card is touched.",
     0, false, true, false, true, &runChangePin},
    {"unblock-pin", "[--pin-stdin]", "unblock the user PIN",
     "Unblocks the user PIN. Asks for the unblocking code, the new PIN and the new PIN again\n"
     "(without echo), or reads them one a line from standard input with --pin-stdin.",
     0, false, true, false, true, &runUnblockPin},
    {"register", "", "register the certificates for Windows applications",
     "Registers the card's certificates in the current user's certificate stores (user\n"
     "certificates in \"MY\" with the key provider \"TavroCSP\", self-signed CA certificates\n"
     "in \"ROOT\", other CA certificates in \"CA\") and records the user keys under\n"
     "HKEY_CURRENT_USER\\Software\\TavroVaultix\\CSP. Nothing is removed; a second run\n"
     "changes nothing. Status 1 when a certificate could not be registered (the closing line\n"
     "counts them) or the card could not be listed.",
     0, false, true, false, false, &runRegister},
    {"check", "[--fix [--yes] [--delete-keys] [--pin-stdin]] [--report FILE]",
     "check the card's PKCS#15 structure",
     "Checks the object directories, looks for unused files in 3F00\\5015 and for private keys\n"
     "without a certificate, and prints what it finds with a summary. Without --fix it only\n"
     "counts. With --fix it asks for the PIN (without echo, or from standard input with\n"
     "--pin-stdin) and then, for each problem, whether to remove or ignore it; --yes removes\n"
     "each unused public key, data or directory file, --delete-keys also each unused key or\n"
     "certificate file and each key without a certificate (a key removed is lost for good,\n"
     "and such a file may be what a wrong entry meant: --yes alone still asks for them).\n"
     "Nothing is removed while a directory cannot be read, lists nothing of its kind or names\n"
     "a file twice; faults that keep Windows from using the card are reported.\n"
     "--report FILE saves the report (\".txt\"\n"
     "appended unless FILE ends in it). Status 0 when nothing is left to fix, 1 otherwise.",
     0, false, true, false, true, &runCheck},
    {"import", "FILE [--label NAME]", "import a PKCS#12 key file or a certificate file",
     "Writes a PKCS#12 file's key, certificate and CA certificates to the card, or a single\n"
     "certificate (PEM or DER) that belongs to a key on the card without a certificate or that\n"
     "issued a certificate on the card. A .p12/.pkcs12 name or --password-stdin reads the file\n"
     "as PKCS#12 with its password; any other file is read as a certificate. --label names the\n"
     "key and certificate (default: the certificate's common name). The password and the PIN\n"
     "are asked without echo, or read one a line from standard input with --password-stdin\n"
     "and --pin-stdin (the password first).",
     1, false, true, false, true, &runImport},
    {"update", "ID CERTFILE", "replace a certificate with a renewed one",
     "Replaces the card certificate ID with the certificate in CERTFILE (PEM when the name\n"
     "ends in \".pem\", otherwise DER), which must hold the same public key. Asks for the PIN\n"
     "(without echo), or reads it from standard input with --pin-stdin.",
     2, true, true, false, true, &runUpdate},
    {"delete", "KEYLABEL|--id ID [--label LABEL]", "delete a key with its certificate chain",
     "Deletes the private key named by its label (or by its ID in hex with --id) with its\n"
     "public key, its certificate and the issuer certificates no other certificate on the\n"
     "card needs. When several keys carry the ID, --label names the one to delete. When no\n"
     "key has the ID but a user certificate does (a deletion was interrupted), that\n"
     "certificate goes with its chain. A key generated on the card is lost forever. Asks for\n"
     "the PIN (without echo), or reads it from standard input with --pin-stdin.",
     1, false, true, false, true, &runDelete},
    {nullptr, nullptr, nullptr, nullptr, 0, false, false, false, false, nullptr},
};

// Gives 0 to 15 for a hex digit of either case and -1 for other characters, which parseId turns
// into a refusal.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // std::tolower is undefined for negative values other than EOF, so a char that may be signed
    // goes through unsigned char first.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // For example 'C' becomes 'c', and 2 + 10 gives 12.
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

const Command* commands() {
    return kCommands;
}

// Compares whole names with their case: "list" finds its row, "List" and "li" give null.
const Command* findCommand(const std::string& name) {
    // The null name must stop the loop before the comparison, since a std::string cannot be
    // compared with a null pointer.
    for (const Command* c = kCommands; c->name; ++c)
        if (name == c->name) return c;
    return nullptr;
}

// Use the ID only after true: "a1zz" returns false but leaves the byte a1 and a length of 1
// behind.
bool parseId(const std::string& hex, sc_pkcs15_id_t* id) {
    *id = sc_pkcs15_id_t{};
    // The even length guarantees that hex[i + 1] exists below, and the size limit keeps the writes
    // inside the value array. "a1b" is refused for its three digits.
    if (hex.empty() || hex.size() % 2 || hex.size() / 2 > SC_MAX_ID_SIZE) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexValue(hex[i]);
        const int lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        // With "a1b2", 10 << 4 | 1 stores 161 (0xa1) first, then 11 << 4 | 2 stores 178 (0xb2),
        // and len ends at 2.
        id->value[id->len++] = static_cast<u8>(hi << 4 | lo);
    }
    return true;
}

}  // namespace vaultix
