// Where the screenshot program's card comes from, chosen by platform file: on Linux a demo card
// (or a card image) in an in-process reader; on Windows the card of a reader the system has
// (under Wine, the one the test-only winscard.dll serves).
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace screens {

// kWritten: the arguments asked only for the card to be written out; nothing is rendered.
enum class Prepared { kReady, kWritten, kUsage, kFailed };

// The arguments after OUT_DIR this platform takes, for the usage line.
extern const char* const kCardUsage;

// Makes the card ready from the arguments after OUT_DIR and writes the DER certificate that
// the import and update dialogs load into certFile. The card has an unused key file 5103 for
// the check to find. Reports a failure on stderr.
Prepared prepareCard(const QStringList& args, const QString& certFile);
// Releases what prepareCard attached.
void releaseCard();

}  // namespace screens
