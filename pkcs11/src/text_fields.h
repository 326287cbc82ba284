// PKCS #11's fixed text fields: UTF-8, padded with blanks, never NUL-terminated.
#pragma once

#include <cstddef>
#include <string_view>

namespace vxp11 {

// Copies text into field (size bytes), cut at a UTF-8 character boundary, blanks after it.
void fillText(unsigned char* field, size_t size, std::string_view text);

}  // namespace vxp11
