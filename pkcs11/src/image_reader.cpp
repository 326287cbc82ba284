#include "image_reader.h"

#include <cstdlib>
#include <exception>
#include <mutex>

#include "simcard/image_reader.h"

namespace vxp11 {

void attachImageReader() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* image = std::getenv("VAULTIX_CARD_IMAGE");
        if (!image || !*image) return;
        try {
            simcard::attach_image_reader(kImageReader, image);
        } catch (const std::exception&) {
            // No reader: the slot list shows what else there is.
        }
    });
}

}  // namespace vxp11
