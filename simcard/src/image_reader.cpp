/*
 * Opens a card image as a virtual card and attaches it under the given reader name.
 */
#include "platform/virtual_reader.h"
#include "simcard/image_reader.h"
#include "simcard/virtual_card.h"

namespace simcard {

void attach_image_reader(const std::string& reader, const std::string& image) {
    platform::attach_virtual_reader(reader, VirtualCard::open(image));
}

}  // namespace simcard
