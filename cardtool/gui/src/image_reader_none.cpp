// Builds without the virtual card (Windows) reach cards through the system's readers only.
#include <stdexcept>

#include "image_reader.h"

void attachImageReader(const std::string&) {
    throw std::runtime_error("--image needs the Linux build with the virtual card");
}
