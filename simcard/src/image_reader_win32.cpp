// The Windows build reaches cards through WinSCard only; the virtual card is a Linux program.
#include <stdexcept>

#include "simcard/image_reader.h"

namespace simcard {

void attach_image_reader(const std::string&, const std::string&) {
    throw std::runtime_error("--image needs the Linux build; use --reader");
}

}  // namespace simcard
