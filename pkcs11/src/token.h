// A token: the card in a slot, connected and bound once per insertion, with its objects (read
// once) and the login that every session of the slot shares.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "cardlib/card.h"
#include "cardlib/pkcs15.h"
#include "object.h"
#include "secret_bytes.h"

namespace vxp11 {

enum class Login { None, User, SecurityOfficer };

struct Token {
    Token() = default;
    // Unbinds and disconnects; the PIN is wiped.
    ~Token();
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    sc_card_t* card = nullptr;
    sc_pkcs15_card_t* p15 = nullptr;
    sc_pkcs15_object_t* userPin = nullptr;  // the first PIN that is neither SO nor unblocking
    sc_pkcs15_object_t* puk = nullptr;      // the user PIN's unblocking code
    uint64_t generation = 0;

    CK_ULONG sessions = 0;  // open on this token
    CK_ULONG rwSessions = 0;
    Login login = Login::None;
    SecretBytes secret;  // the value of the current login (PIN or unblocking code)

    bool objectsLoaded = false;
    std::vector<Object> objects;
    Bytes directories;  // the object directories as read, for the check of a later session
    // The fastest path to a signature: the key's DF is current (after our own command).
    bool keyDfCurrent = false;
    int userTriesMax = -1;  // the most tries the card reported, for CKF_USER_PIN_COUNT_LOW

    const Object* object(CK_OBJECT_HANDLE handle) const;
    // A private object only while the user is logged in.
    bool visible(const Object& o) const { return !o.isPrivate || login == Login::User; }
    // Forgets the login and wipes its value.
    void logout();
};

// Connects to the reader's card and binds its PKCS#15 application. A card library code.
int openToken(sc_reader_t* reader, std::unique_ptr<Token>& out);
// Reads the objects once; a card library code.
int ensureObjects(Token& token, std::atomic<CK_OBJECT_HANDLE>& nextHandle);
// The object directories (ODF, PrKDF, CDF) as the card has them now; a card library code.
int readDirectories(Token& token, Bytes& out);

}  // namespace vxp11
