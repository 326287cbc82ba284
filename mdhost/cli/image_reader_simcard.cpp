/*
 * Opens a card image, attaches it under a fixed reader name and returns that name for connecting
 * to it.
 */
#include "image_reader.h"
#include "platform/virtual_reader.h"
#include "simcard/virtual_card.h"

namespace mdhost {

std::string AttachImageReader(const std::string& imagePath) {
    static const char kReader[] = "Vaultix Virtual Reader 0";
    platform::attach_virtual_reader(kReader, simcard::VirtualCard::open(imagePath));
    return kReader;
}

}  // namespace mdhost
