#include "text_fields.h"

#include <cstring>

namespace vxp11 {

void fillText(unsigned char* field, size_t size, std::string_view text) {
    std::memset(field, ' ', size);
    size_t len = text.size() < size ? text.size() : size;
    // Step back over continuation bytes so that no character is cut in two.
    if (len < text.size())
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
            --len;
    if (len) std::memcpy(field, text.data(), len);
}

}  // namespace vxp11
