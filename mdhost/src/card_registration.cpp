/*
 * Reads a card's ATR over a short connection of its own, then enumerates the registered card types
 * until one matches it and names a library. Each subkey is held in a Key for one pass of the loop,
 * and its values go through Value into AtrMatches and Text. A missing or mistyped value reads as
 * empty instead of raising an error, so one broken registration does not end the search.
 */
#include "mdhost/card_registration.h"

#include <algorithm>
#include <stdexcept>

namespace mdhost {
namespace {

const char kSmartCards[] = "SOFTWARE\\Microsoft\\Cryptography\\Calais\\SmartCards";

// An open registry key, closed when released.
class Key {
  public:
    Key(HKEY parent, const char* name) {
        if (RegOpenKeyExA(parent, name, 0, KEY_READ, &m_key) != ERROR_SUCCESS) m_key = nullptr;
    }
    ~Key() {
        if (m_key != nullptr) RegCloseKey(m_key);
    }
    // A copy would close the same handle a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return m_key; }

  private:
    HKEY m_key = nullptr;
};

// The value's data when it exists with that type; empty otherwise.
Bytes Value(HKEY key, const char* name, DWORD wantedType) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != wantedType || size == 0)
        return {};
    Bytes data(size);
    // The first call only asked for the size. The type is tested again because the value can
    // change between the two calls.
    if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS ||
        type != wantedType)
        return {};
    data.resize(std::min<size_t>(size, data.size()));
    return data;
}

// Registry strings may be stored with or without a terminator; when there is none, find gives npos
// and the whole text is kept.
std::string Text(const Bytes& data) {
    std::string text(data.begin(), data.end());
    return text.substr(0, text.find('\0'));
}

}  // namespace

Bytes ReadAtr(const std::string& reader) {
    SCARDCONTEXT context = 0;
    LONG rc = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    if (rc != SCARD_S_SUCCESS) throw CardError("SCardEstablishContext", (DWORD)rc);
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    rc = SCardConnectA(context, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card,
                       &protocol);
    if (rc != SCARD_S_SUCCESS) {
        SCardReleaseContext(context);
        throw CardError("SCardConnect", (DWORD)rc);
    }
    BYTE atr[36];
    DWORD cbAtr = sizeof atr, state = 0;
    rc = SCardStatusA(card, nullptr, nullptr, &state, &protocol, atr, &cbAtr);
    // Both handles are released before rc is examined, so a failed status call leaves nothing
    // open.
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    if (rc != SCARD_S_SUCCESS) throw CardError("SCardStatus", (DWORD)rc);
    return Bytes(atr, atr + std::min<DWORD>(cbAtr, sizeof atr));
}

bool AtrMatches(const Bytes& atr, const Bytes& typeAtr, const Bytes& mask) {
    if (atr.size() != typeAtr.size() || mask.size() != atr.size()) return false;
    // Both sides are masked, so bits outside the mask cannot matter: under F0, 3B and 3F both
    // become 30.
    for (size_t i = 0; i < atr.size(); ++i)
        if ((atr[i] & mask[i]) != (typeAtr[i] & mask[i])) return false;
    return true;
}

CardRegistration FindRegisteredMinidriver(const Bytes& atr) {
    Key cards(HKEY_LOCAL_MACHINE, kSmartCards);
    if (cards.get() == nullptr) throw std::runtime_error(std::string("no key ") + kSmartCards);
    char name[256];
    for (DWORD index = 0;; ++index) {
        // Reset on each pass, because the call overwrites it with the length of the name it
        // returned.
        DWORD cch = sizeof name;
        LONG rc = RegEnumKeyExA(cards.get(), index, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) continue;  // a name too long for any card type of ours
        Key type(cards.get(), name);
        if (type.get() == nullptr) continue;
        if (!AtrMatches(atr, Value(type.get(), "ATR", REG_BINARY),
                        Value(type.get(), "ATRMask", REG_BINARY)))
            continue;
        const std::string library = Text(Value(type.get(), "80000001", REG_SZ));
        // A matching type without a library does not stop the search; a later one may still match.
        if (library.empty()) continue;
        return {name, SystemLibraryPath(library)};
    }
    throw std::runtime_error("no card type registered for this card's ATR");
}

}  // namespace mdhost
