// ImportDialog's card operation without its widgets: loading a PKCS#12 or certificate file
// (the file stage), then writing it to the card with the PIN and the name typed (the PIN
// stage), each with the texts and the field changes the dialog shows.
#pragma once

#include <string>
#include <string_view>

#include "cardlib/pkcs15.h"
#include "cardtool/codes.h"
#include "cardtool/output.h"
#include "cardtool/settings.h"
#include "keyfiles/records.h"

namespace cardtool {

// What a successful load holds until the import; freed by free() and when destroyed.
struct ImportFile {
    keyfiles::KeyArgs key;     // a PKCS#12 file's key, or null
    keyfiles::CertList certs;  // entry 0 the user (or single) certificate, then CA certificates
    keyfiles::X509Ptr cert;    // a certificate file's certificate, or null

    bool loaded() const { return certs != nullptr; }
    void free();
};

struct ImportLoad {
    int code = 0;            // 0, a loader code, or kFieldsMissing for an empty field
    Output output;           // replaces the dialog's output
    bool pinStage = false;   // loaded: go to the PIN stage
    bool clearFile = false;  // a failed load clears the file name (not when the file was found)
    std::string name;        // proposed name: the key's label, or the certificate's
};

// The file stage's Load: a typed password reads a PKCS#12 file, none a certificate file; a
// PKCS#12 name without a password is refused. `file` holds what was loaded (emptied first).
ImportLoad loadImportFile(std::string_view path, std::string_view password, ImportFile& file);

struct ImportResult {
    int code = 0;  // the store's result; kFieldsMissing for a PIN the checks refused
    Output output;
    bool keyWritten = false;
    // After a successful import: the limits of what Windows serves that the card now passes
    // (the front end shows it beside the success text; the command line on standard error).
    std::string warning;
};

// The PIN stage's Import: checks the PIN (filled, 4 to 8 digits), names entry 0 (and the key)
// with `name`, then writes the key and chain, or finds the single certificate's key (or checks
// it as a CA certificate) and writes it. `file` is freed afterwards, whatever the outcome.
ImportResult importFile(sc_pkcs15_card_t* p15card, ImportFile& file, std::string_view name,
                        std::string_view pin);

// The file chooser's start: the last file chosen for import ("LastImportKey", then
// "LastImportCert"), else readSetting's default.
std::string importChooserStart(SettingsStore& settings);
// Keeps the chosen file: "LastImportCert" for a certificate file name, else "LastImportKey".
void rememberImportFile(SettingsStore& settings, const std::string& path);

}  // namespace cardtool
