/*
 * Chains ReadAtr into FindRegisteredMinidriver for one reader and reports the match on standard
 * error; what either throws passes to the caller.
 */
#include "registered_library.h"

#include <cstdio>

#include "mdhost/card_registration.h"

namespace mdhost {

std::string RegisteredLibrary(const std::string& reader) {
    const CardRegistration found = FindRegisteredMinidriver(ReadAtr(reader));
    std::fprintf(stderr, "mdhost: card type \"%s\": %s\n", found.cardType.c_str(),
                 found.library.c_str());
    return found.library;
}

}  // namespace mdhost
