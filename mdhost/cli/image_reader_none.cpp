// The Windows build reaches cards through WinSCard only; the virtual card is a Linux program.
#include <stdexcept>

#include "image_reader.h"

namespace mdhost {

std::string AttachImageReader(const std::string&) {
    throw std::runtime_error("--image needs the Linux build; use --reader");
}

}  // namespace mdhost
