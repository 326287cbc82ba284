/*
 * Sets the provider value of each card type in a fixed table to an empty string, handling every
 * entry on its own so that a failure is printed and the next entry still gets its turn.
 */
#include "withdraw.h"

#include <cstdio>

#include "platform/win32.h"

namespace installfinish {

namespace {

struct CardType {
    const char* key;  // below HKEY_LOCAL_MACHINE; opened, never created
    const char* banner;
    // Used as a printf format: it must hold exactly one conversion, for the unsigned result code.
    const char* open_error;
};

constexpr CardType kCardTypes[] = {
    {"SOFTWARE\\Microsoft\\Cryptography\\Calais\\SmartCards\\SetCOS_4.4.1",
     "\n* Unregistering the SetCOS card for logon with the TavroCSP\n",
     "ERR RegOpenKey(HKLM, SOFTWARE\\...\\SetCOS_4.4.1): 0x%0x\n"},
    {"SOFTWARE\\Microsoft\\Cryptography\\Calais\\SmartCards\\CardOS 43B",
     "\n* Unregistering the CardOS card for logon with the TavroCSP\n",
     "ERR RegOpenKey(HKLM, SOFTWARE\\...\\CardOS 43B): 0x%0x\n"},
};

void clear_provider(const CardType& card) {
    std::printf("%s", card.banner);
    HKEY key = nullptr;
    LONG result = RegOpenKeyA(HKEY_LOCAL_MACHINE, card.key, &key);
    if (result != ERROR_SUCCESS) {
        // The registry calls return their error code directly, so it is result that gets printed
        // and not GetLastError.
        std::printf(card.open_error, static_cast<unsigned>(result));
        return;
    }
    // The empty string: one byte, its terminating zero.
    static const BYTE kEmpty[] = {0};
    // The size of a REG_SZ value counts the terminating zero, hence 1 and not 0 for the empty
    // text.
    result = RegSetValueExA(key, "Crypto Provider", 0, REG_SZ, kEmpty, sizeof kEmpty);
    if (result != ERROR_SUCCESS) {
        std::printf("ERR RegSetValueExA(TavroCSP): 0x%0x\n", static_cast<unsigned>(result));
    } else {
        std::printf("   done\n");
    }
    RegCloseKey(key);
}

}  // namespace

void withdraw_provider() {
    for (const CardType& card : kCardTypes)
        clear_provider(card);
}

}  // namespace installfinish
