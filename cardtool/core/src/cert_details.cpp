/*
 * Turns a DER certificate into paragraphs for display and writes its bytes to a file the user
 * chose. Text from the card or the certificate passes through escapeHtml before it joins the
 * markup. Saving fixes the name first, then remembers it in the settings, then writes the file.
 */
#include "cardtool/cert_details.h"

#include "cardtool/cert_summary.h"
#include "file_save.h"
#include "keyfiles/file_names.h"

namespace cardtool {
namespace {

// The label comes from the card and the names from the certificate: shown as text, never as
// markup.
std::string escapeHtml(std::string_view text) {
    std::string out;
    // One pass over the input, so the ampersands added here are not escaped again: a<b&c becomes
    // a&lt;b&amp;c.
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

constexpr std::string_view kSaveSuffixes[] = {".cer", ".der", ".ber"};

}  // namespace

CertDetails certDetails(const char* label, const unsigned char* der, size_t length) {
    CertDetails d;
    CertSummary s;
    d.code = certSummary(der, length, &s);
    // On failure the paragraphs hold only a fixed text and the code, and none of the summary is
    // used.
    if (d.code != 0) {
        d.paragraphs = {"Error parsing cert: ", std::to_string(d.code)};
        return d;
    }
    std::string text = "        <b>";
    text += escapeHtml(label ? label : "");
    text += "</b><br>";
    text += "<li><b>Subject:</b> " + escapeHtml(s.subject) + "</li><br>";
    text += "<li><b>Issuer:</b>  " + escapeHtml(s.issuer) + "</li><br>";
    text += "<li><b>Valid from:</b>  " + escapeHtml(s.validFrom) + "</li><br>";
    text += "<li><b>Valid until:</b> " + escapeHtml(s.validUntil) + "</li><br>";
    d.paragraphs = {text};
    return d;
}

std::string certSaveName(std::string_view chosen) {
    std::string name(chosen);
    for (auto suffix : kSaveSuffixes)
        if (keyfiles::endsWithNoCase(chosen, suffix)) return name;
    // The suffix is added, not exchanged: "card.pem" becomes "card.pem.cer".
    return name + ".cer";
}

CertSave writeCertificateFile(const std::string& path, const unsigned char* der, size_t length) {
    CertSave result;
    result.path = path;
    // Set to the failure text beforehand, so the early return below needs no message of its own.
    result.message = "\nUnable to save the certificate";
    std::string reason;
    if (!saveWholeFile(path, der, length, &reason)) return result;
    result.saved = true;
    result.message = "\nCertificate saved";
    return result;
}

CertSave saveCert(SettingsStore& settings, std::string_view chosen, const unsigned char* der,
                  size_t length) {
    const std::string name = certSaveName(chosen);
    // Stored before the write, so the name is remembered, with any added suffix, even when saving
    // fails.
    writeSetting(settings, "LastCert", name);
    return writeCertificateFile(name, der, length);
}

}  // namespace cardtool
