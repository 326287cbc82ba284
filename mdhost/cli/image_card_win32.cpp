/*
 * Refuses each --image request with an error that points to --reader instead.
 */
#include <stdexcept>

#include "image_card.h"

void AttachImageCard(const std::string&, const std::string&) {
    throw std::runtime_error(
        "--image needs the Linux build (ROMINI.dll reaches cards through the "
        "system's WinSCard); use --reader");
}
