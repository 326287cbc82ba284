// The demo card (or a card image, read and never written) in an in-process reader, on Linux
// and on Windows alike.
#include <QtCore/QFile>

#include <cstdio>
#include <exception>
#include <memory>

#include "platform/virtual_reader.h"
#include "screens_card.h"
#include "simcard/card_image.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"

namespace screens {
namespace {

bool writeCertificate(const simcard::CardModel& card, const QString& certFile) {
    // The first certificate file of the card, for the import and update dialogs to load.
    const simcard::FileNode* f = card.find(simcard::FilePath{0x5015, 0x5501});
    if (!f) return false;
    QFile out(certFile);
    const auto size = static_cast<qint64>(f->data.size());
    return out.open(QIODevice::WriteOnly) &&
           out.write(reinterpret_cast<const char*>(f->data.data()), size) == size;
}

}  // namespace

const char* const kCardUsage = "[--image CARD.json]";

Prepared prepareCard(const QStringList& args, const QString& certFile) {
    const bool fromImage = args.size() == 2 && args[0] == QLatin1String("--image");
    if (!args.isEmpty() && !fromImage) return Prepared::kUsage;
    try {
        simcard::CardModel card = fromImage ? simcard::load_image(args[1].toStdString())
                                            : simcard::build_card(simcard::demo_profile());
        card.put_file({0x5015, 0x5103}, {0x00});  // for the check to find
        if (!writeCertificate(card, certFile)) {
            std::fprintf(stderr, "vaultixtool_screens: cannot write %s\n", qPrintable(certFile));
            return Prepared::kFailed;
        }
        platform::attach_virtual_reader("Vaultix Virtual Reader 0",
                                        std::make_shared<simcard::VirtualCard>(std::move(card)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vaultixtool_screens: %s\n", e.what());
        return Prepared::kFailed;
    }
    return Prepared::kReady;
}

void releaseCard() {
    platform::detach_all_virtual_readers();
}

}  // namespace screens
