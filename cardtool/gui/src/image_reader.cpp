/*
 * Opens a card image file and presents its card through an in-process reader.
 */
#include "image_reader.h"

#include "platform/virtual_reader.h"
#include "simcard/virtual_card.h"

void attachImageReader(const std::string& imagePath) {
    platform::attach_virtual_reader("Vaultix Virtual Reader 0",
                                    simcard::VirtualCard::open(imagePath));
}
