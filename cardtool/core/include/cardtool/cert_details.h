// The certificate details (CertDialog's text) and saving a certificate to a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cardtool/settings.h"

namespace cardtool {

struct CertDetails {
    int code = 0;  // certSummary's result
    // The dialog's content: the first paragraph is set as the text (rich text), any further
    // one appended as a new paragraph. On a decode failure: "Error parsing cert: " and the
    // code in decimal. The label and the names are HTML-escaped.
    std::vector<std::string> paragraphs;
};

// setCert's text for the label and the DER bytes.
CertDetails certDetails(const char* label, const unsigned char* der, size_t length);

// The file name a save uses: the chosen name, with ".cer" appended unless it already ends in
// ".cer", ".der" or ".ber" (without regard to case).
std::string certSaveName(std::string_view chosen);

struct CertSave {
    bool saved = false;
    std::string path;     // the name written to (after the extension rule)
    std::string message;  // "\nCertificate saved" or "\nUnable to save the certificate"
};

// Writes the bytes unchanged to the file: into a new file beside it, renamed over it only when
// the whole certificate was written. A failed save leaves the target as it was and removes only
// that new file. A target that exists but is not a regular file (a device, a FIFO, a folder) is
// refused untouched; a link to a regular file stays a link, the file it names is replaced.
CertSave writeCertificateFile(const std::string& path, const unsigned char* der, size_t length);

// CertDialog's save after the file chooser: the extension rule, writeSetting("LastCert",
// name), then the write.
CertSave saveCert(SettingsStore& settings, std::string_view chosen, const unsigned char* der,
                  size_t length);

}  // namespace cardtool
