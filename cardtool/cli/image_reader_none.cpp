// Builds without the virtual card reach cards through PC/SC only.
#include <stdexcept>

#include "image_reader.h"

namespace vaultix {

std::string attachImageReader(const std::string&) {
    throw std::runtime_error("--image needs the Linux build with the virtual card; use --reader");
}

}  // namespace vaultix
