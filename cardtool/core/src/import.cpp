// The import's two stages: the file loaded with the loaders, then the write (or the match of a
// single certificate) with the texts ImportDialog shows.
#include "cardtool/import.h"

#include <openssl/x509v3.h>

#include "cardlib/errors.h"
#include "cardtool/error_texts.h"
#include "cardtool/file_names.h"
#include "cardtool/import_store.h"
#include "cardtool/key_match.h"
#include "cardtool/pin_field.h"
#include "keyfiles/codes.h"
#include "keyfiles/loaders.h"
#include "minidriver_limits.h"
#include "secret/secret.h"

namespace cardtool {
namespace {

// A certificate without basic constraints, or with ones that cannot be decoded, yields null here
// and counts as no CA certificate. The free function accepts that null.
bool isCaCertificate(X509* cert) {
    auto* bc = static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(cert, NID_basic_constraints, nullptr, nullptr));
    const bool ca = bc && bc->ca;
    BASIC_CONSTRAINTS_free(bc);
    return ca;
}

// The Name field into entry 0 and the key.
int applyName(ImportFile& file, const std::string& name) {
    int r = keyfiles::replaceLabel(&file.certs[0]->label, name.c_str());
    if (r == 0 && file.key) r = keyfiles::replaceLabel(&file.key->label, name.c_str());
    return r;
}

// The single certificate: its key found by a card test, or its place as a CA certificate.
int storeSingleCertificate(sc_pkcs15_card_t* p15card, ImportFile& file, std::string_view pin,
                           Output& out) {
    // Filled only by findKeyForCert. For a CA certificate it stays zeroed and is passed on like
    // that, as no key belongs to it.
    sc_pkcs15_id_t matched{};
    const int found = isCaCertificate(file.cert.get())
                          ? checkCaCert(p15card, file.cert.get())
                          : findKeyForCert(p15card, pin, file.cert.get(), &matched);
    // The null key means that only certificates are written. If this write fails, nothing has been
    // shown yet and importFile words the error.
    if (found >= 0) return storeKeyAndCerts(p15card, nullptr, file.certs.get(), &matched, pin);
    if (const char* text = certMatchText(found))
        out.show(Show::Replace, text);
    else
        out.show(Show::Replace, importErrorText("searching for corresponding private key", found));
    return found;
}

}  // namespace

// Leaves the object empty and ready for another load; a second call does nothing. It runs before
// each load, after a failed one and at the end of every import.
void ImportFile::free() {
    certs.reset();
    key.reset();
    cert.reset();
}

// Whatever was loaded before is dropped first, even when the call then stops at a missing path or
// password.
ImportLoad loadImportFile(std::string_view path, std::string_view password, ImportFile& file) {
    ImportLoad load;
    file.free();
    if (path.empty()) {
        load.code = kFieldsMissing;
        load.output.show(Show::Replace, "Please select a certificate or PKCS12 file first\n");
        return load;
    }
    if (isPkcs12FileName(path) && password.empty()) {
        load.code = kFieldsMissing;
        load.output.show(Show::Replace, "Please enter the PKCS12 password first\n");
        return load;
    }
    const std::string p(path);
    // The password, not the name, picks the loader: a .cer file given with a password is read as
    // PKCS12. The name serves only to demand a password for .p12 and .pkcs12.
    const bool pkcs12 = !password.empty();
    if (pkcs12) {
        const platform::Secret pass(password);  // the loader takes a terminated text
        load.code = keyfiles::loadPkcs12File(p.c_str(), pass.c_str(), file.key, file.certs);
    } else {
        load.code = keyfiles::loadCertFile(p.c_str(), nullptr, file.cert, &file.certs);
    }
    if (load.code != 0) {
        file.free();
        load.output.show(Show::Replace, importErrorText(pkcs12 ? "reading PKCS12 key file"
                                                               : "reading certificate file",
                                                        load.code));
        // An undecodable file keeps its path in the dialog, because the password may be what was
        // wrong; after other failures the choice is cleared.
        load.clearFile = load.code != keyfiles::kNotDecoded;
        return load;
    }
    load.output.show(Show::Replace,
                     std::string("The ") + (pkcs12 ? "PKCS12 key" : "certificate") +
                         " file was loaded successfully.\nNow type in your PIN and press the "
                         "Import button.\nOptionally, you can change the name of the " +
                         (pkcs12 ? "key and " : "") + "certificate");
    // Relies on a successful load having set the key, or at least one certificate. A missing label
    // gives an empty name.
    const char* label = pkcs12 ? file.key->label : file.certs[0]->label;
    load.name = label ? label : "";
    load.pinStage = true;
    return load;
}

ImportResult importFile(sc_pkcs15_card_t* p15card, ImportFile& file, std::string_view name,
                        std::string_view pin) {
    ImportResult result;
    // Empties the file on every way out, a refused PIN included, so another try must load it
    // again.
    struct FreeAtEnd {
        ImportFile& f;
        ~FreeAtEnd() { f.free(); }
    } freeAtEnd{file};
    if (const char* refused = pinFieldError(pin)) {
        result.code = kFieldsMissing;
        result.output.show(Show::Replace, refused);
        return result;
    }
    if (!file.loaded()) {
        result.code = SC_ERROR_INVALID_ARGUMENTS;
        result.output.show(Show::Replace, "Please select a certificate or PKCS12 file first\n");
        return result;
    }
    const std::string label(name);
    int r = applyName(file, label);
    // A certificate without a key must first find its place on the card; a file with a key is
    // written directly. If applyName failed, neither branch runs.
    if (r == 0 && !file.key && file.cert) {
        r = storeSingleCertificate(p15card, file, pin, result.output);
        // Text already in the output means that the match failed and was explained; the general
        // writing error below would replace it.
        if (r < 0 && !result.output.paragraphs.empty()) {
            result.code = r;
            return result;
        }
    } else if (r == 0) {
        r = storeKeyAndCerts(p15card, file.key.get(), file.certs.get(), nullptr, pin);
    }
    result.code = r;
    if (r < 0) {
        result.output.show(Show::Replace,
                           importErrorText("writing key and cert(s) to the card", r));
        return result;
    }
    // Must be read before the return, as freeAtEnd then drops the key.
    result.keyWritten = file.key != nullptr;
    result.warning = minidriverLimitWarning(p15card);
    result.output.show(Show::Replace, std::string("Successfully imported the ") +
                                          (result.keyWritten ? "key and " : "") + "certificate \"" +
                                          label + "\"\n");
    return result;
}

// The key file's path wins whenever it is set, even if a certificate was imported later. With
// neither set, the default path is used.
std::string importChooserStart(SettingsStore& settings) {
    std::string path;
    for (const char* key : {"LastImportKey", "LastImportCert"})
        if (settings.value(key, &path) && !path.empty()) return path;
    return defaultSettingPath();
}

// Names not ending in .cer, .der or .pem count as key files, so an unknown ending lands in
// LastImportKey.
void rememberImportFile(SettingsStore& settings, const std::string& path) {
    writeSetting(settings, isCertFileName(path) ? "LastImportCert" : "LastImportKey", path);
}

}  // namespace cardtool
