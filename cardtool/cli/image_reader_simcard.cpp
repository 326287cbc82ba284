/*
 * Opens a card image as a virtual card and attaches it in process under one fixed reader name.
 */
#include "image_reader.h"

#include "platform/virtual_reader.h"
#include "simcard/virtual_card.h"

namespace vaultix {

std::string attachImageReader(const std::string& imagePath) {
    static const char kReader[] = "Vaultix Image Reader";
    platform::attach_virtual_reader(kReader, simcard::VirtualCard::open(imagePath));
    return kReader;
}

}  // namespace vaultix
