/*
 * Hands the image to simcard, which attaches its card under the reader name.
 */
#include "image_card.h"

#include "simcard/image_reader.h"

void AttachImageCard(const std::string& reader, const std::string& image) {
    simcard::attach_image_reader(reader, image);
}
