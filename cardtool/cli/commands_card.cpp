// The commands that read: readers, list, show, save.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cardtool/cert_details.h"
#include "cardtool/cert_read.h"
#include "cardtool/cert_summary.h"
#include "commands.h"
#include "console_text.h"

namespace vaultix {
namespace {

// Returns the first item with the ID, so a later one sharing it is not reached, or null. The
// pointer leads into the listing's own items and is good only as long as the listing.
const cardtool::CertItem* itemById(const cardtool::CardListing& listing, const sc_pkcs15_id_t& id) {
    for (const auto& item : listing.items)
        if (sc_pkcs15_compare_id(&item.id, &id)) return &item;
    return nullptr;
}

// The result of parseId is not looked at, so this suits only commands whose row has takesId set.
sc_pkcs15_id_t idArgument(const Run& run) {
    sc_pkcs15_id_t id;
    parseId(run.options.args[0], &id);  // checked before the card was opened
    return id;
}

// The certificate of the ID argument; prints the failure and returns false when it cannot be
// read.
bool readCert(Run& run, cardtool::CertRead* cert) {
    *cert = cardtool::readCertificate(run.session, idArgument(run));
    if (cert->code == 0) return true;
    printOutput(stderr, cert->output);
    return false;
}

// Prints nothing when the card has no user PIN, so callers need not test for it.
void printPinState(const cardtool::CardListing& l) {
    if (!l.userPinFound) return;
    std::printf("User PIN: %s\n", terminalSafe(l.userPinLabel).c_str());
    std::printf("Change PIN: %s\n", l.enablePinChange ? "available" : "not available");
    std::printf("Unblock PIN: %s\n", l.enablePinUnblock ? "available" : "not available");
}

// Writes one object piece by piece. The format puts no quotes around values that go through
// jsonString, because that function supplies them; the ID and the type are quoted by the format
// itself.
void printJson(const Run& run, const cardtool::CardListing& l) {
    std::printf("{\"reader\": %s, \"driver\": %s, \"code\": %d,\n",
                jsonString(run.session.readerName(run.reader)).c_str(),
                jsonString(l.driverName).c_str(), l.code);
    std::printf(" \"certificates\": [");
    // The comma goes before each entry but the first, so an empty list still closes as a valid
    // "[]".
    for (size_t i = 0; i < l.items.size(); ++i) {
        const auto& item = l.items[i];
        std::printf("%s\n  {\"id\": \"%s\", \"label\": %s, \"type\": \"%s\", \"authority\": %s}",
                    i ? "," : "", item.idHex().c_str(), jsonString(item.label).c_str(),
                    item.typeText(), item.authority ? "true" : "false");
    }
    std::printf("],\n \"messages\": [");
    for (size_t i = 0; i < l.output.paragraphs.size(); ++i) {
        std::string text = l.output.paragraphs[i];
        // Paragraphs end in line breaks meant for the console; "text\n\n" goes into the message
        // list as "text".
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        std::printf("%s%s", i ? ", " : "", jsonString(text).c_str());
    }
    std::printf(
        "],\n \"pin\": {\"userPinFound\": %s, \"label\": %s, \"triesLeft\": %d, "
        "\"changePin\": %s, \"unblockPin\": %s}}\n",
        l.userPinFound ? "true" : "false", jsonString(l.userPinLabel).c_str(), l.userPinTriesLeft,
        l.enablePinChange ? "true" : "false", l.enablePinUnblock ? "true" : "false");
}

}  // namespace

// Runs without a card, so the listing is not used. With no reader it prints nothing and still
// succeeds.
int runReaders(Run& run, const cardtool::CardListing&) {
    for (int i = 0; i < run.session.readerCount(); ++i) {
        // The call returns flags above zero when a card is present, 0 when there is none and a
        // negative code on error, so a reader that fails is shown without "(card)".
        const int presence = sc_detect_card_presence(run.session.context()->reader[i], 0);
        std::printf("%c %d  %s%s\n", i == run.reader ? '*' : ' ', i,
                    terminalSafe(run.session.readerName(i)).c_str(),
                    presence > 0 ? "  (card)" : "");
    }
    return kExitOk;
}

int runList(Run& run, const cardtool::CardListing& l) {
    // A card whose certificates could not be listed was not listed.
    const int status = l.certListCode < 0 ? kExitFailure : kExitOk;
    // The JSON form replaces the whole text output but keeps the status, so a script can test the
    // exit code as well as the object's "code".
    if (run.options.json) {
        printJson(run, l);
        return status;
    }
    // The column starts at 2, the length of its heading "ID", and grows to the longest ID: with
    // "45" and "a1b2c3" it is 6 wide.
    int width = 2;
    for (const auto& item : l.items)
        width = std::max(width, static_cast<int>(item.idHex().size()));
    if (!l.items.empty()) std::printf("%-*s  %-9s  %s\n", width, "ID", "Type", "Certificate");
    for (const auto& item : l.items)
        std::printf("%-*s  %-9s  %s\n", width, item.idHex().c_str(), item.typeText(),
                    terminalSafe(item.label).c_str());
    // The messages go to standard output even when the status is a failure, next to the rows they
    // belong to.
    printOutput(stdout, l.output);
    printPinState(l);
    return status;
}

int runShow(Run& run, const cardtool::CardListing& l) {
    cardtool::CertRead cert;
    if (!readCert(run, &cert)) return kExitFailure;
    cardtool::CertSummary s;
    const int r = cardtool::certSummary(cert.der.data(), cert.der.size(), &s);
    if (r != 0) {
        std::fprintf(stderr, "Error parsing cert: \n%d\n", r);
        return kExitFailure;
    }
    // The label comes from the card's listing, not from the certificate, so it is looked up by ID.
    // Without a match the first line is left empty.
    const cardtool::CertItem* item = itemById(l, idArgument(run));
    std::printf("%s\n", terminalSafe(item ? item->label : "").c_str());
    std::printf("Subject: %s\n", terminalSafe(s.subject).c_str());
    std::printf("Issuer:  %s\n", terminalSafe(s.issuer).c_str());
    std::printf("Valid from:  %s\n", s.validFrom);
    std::printf("Valid until: %s\n", s.validUntil);
    return kExitOk;
}

int runSave(Run& run, const cardtool::CardListing&) {
    cardtool::CertRead cert;
    if (!readCert(run, &cert)) return kExitFailure;
    // The name is settled before writing, as an extension may be appended; the messages below
    // print this final path rather than the argument.
    const std::string path = cardtool::certSaveName(run.options.args[1]);
    const cardtool::CertSave saved =
        cardtool::writeCertificateFile(path, cert.der.data(), cert.der.size());
    if (!saved.saved) {
        printLine(stderr, saved.message);
        std::fprintf(stderr, "File: %s\n", path.c_str());
        return kExitFailure;
    }
    printLine(stdout, saved.message);
    std::printf("File: %s\n", path.c_str());
    return kExitOk;
}

}  // namespace vaultix
