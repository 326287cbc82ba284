#include "card_objects.h"

#include <algorithm>

#include "cardlib/errors.h"

namespace cardtool {

CardObjects cardObjects(sc_pkcs15_card_t* p15card, unsigned int type) {
    CardObjects c;
    if (!p15card) {
        c.code = SC_ERROR_CARD_REMOVED;
        return c;
    }
    // Counted first, then fetched: nothing changes the binding in between.
    const int n = sc_pkcs15_get_objects(p15card, type, nullptr, 0);
    if (n <= 0) {
        c.code = n;
        return c;
    }
    c.objects.resize(static_cast<size_t>(n));
    c.code = sc_pkcs15_get_objects(p15card, type, c.objects.data(), n);
    c.objects.resize(static_cast<size_t>(std::clamp(c.code, 0, n)));
    return c;
}

}  // namespace cardtool
