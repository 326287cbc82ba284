// Where the screenshot program's card comes from: a demo card (or a card image) in an in-process
// reader.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace screens {

enum class Prepared { kReady, kUsage, kFailed };

// The arguments after OUT_DIR, for the usage line.
extern const char* const kCardUsage;

// Makes the card ready from the arguments after OUT_DIR and writes the DER certificate that
// the import and update dialogs load into certFile. The card has an unused key file 5103 for
// the check to find. Reports a failure on stderr.
Prepared prepareCard(const QStringList& args, const QString& certFile);
// Releases what prepareCard attached.
void releaseCard();

}  // namespace screens
