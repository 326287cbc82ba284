#include "crypt/type_id.h"

#include <cstring>

namespace vaultix::crypt {

namespace {
// Windows treats a value below 64 Ki as a number, never as a pointer to text.
bool isNumericName(LPCSTR name) {
    return reinterpret_cast<uintptr_t>(name) >> 16 == 0;
}
}  // namespace

bool matchesTypeId(LPCSTR name, const TypeId& id) {
    if (isNumericName(name))
        return id.number != 0 && reinterpret_cast<uintptr_t>(name) == id.number;
    return id.text != nullptr && std::strcmp(name, id.text) == 0;
}

}  // namespace vaultix::crypt
