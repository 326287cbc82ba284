// The card of the first reader the system lists (under Wine, the card that `vcard serve` gives
// the test-only winscard.dll), prepared beforehand by the Linux build (--write-image), and the
// certificate file written there.
#include <QtCore/QFile>

#include <cstdio>

#include "screens_card.h"

namespace screens {

const char* const kCardUsage = "--cert CERT.cer";

Prepared prepareCard(const QStringList& args, const QString& certFile) {
    if (args.size() != 2 || args[0] != QLatin1String("--cert")) return Prepared::kUsage;
    QFile::remove(certFile);
    if (!QFile::copy(args[1], certFile)) {
        std::fprintf(stderr, "vaultixtool_screens: cannot read %s\n", qPrintable(args[1]));
        return Prepared::kFailed;
    }
    return Prepared::kReady;
}

void releaseCard() {}

}  // namespace screens
