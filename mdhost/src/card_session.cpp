/*
 * Runs one card's minidriver through the function table in m_record's CARD_DATA. Construction
 * connects first and then acquires the card context; teardown goes the other way, so the context
 * is deleted while the card handle is still open. Operations either turn a non-zero status into
 * CardError or, for the PIN calls, return it. Buffers the minidriver hands back are copied and
 * released through HostAllocator. Signatures and RSA data are big-endian for callers but
 * little-endian in the minidriver's interface, so they are reversed on the way through.
 */
#include "mdhost/card_session.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "mdhost/host_allocator.h"

namespace mdhost {
namespace {

Bytes Reversed(Bytes b) {
    std::reverse(b.begin(), b.end());
    return b;
}

std::string Hex32(DWORD code) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%08X", (unsigned)code);
    return buf;
}

// WinSCard and the minidriver both report success as 0, so one test serves for either.
void Check(const char* call, DWORD code) {
    if (code != 0) throw CardError(call, code);
}

}  // namespace

CardError::CardError(const std::string& call, DWORD c)
    : std::runtime_error(call + " failed: " + Hex32(c)), code(c) {}

std::vector<std::string> ListReaders() {
    std::vector<std::string> readers;
    SCARDCONTEXT ctx = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &ctx) != SCARD_S_SUCCESS)
        return readers;
    DWORD cch = 0;
    if (SCardListReadersA(ctx, nullptr, nullptr, &cch) == SCARD_S_SUCCESS && cch > 0) {
        std::string multi(cch, '\0');
        if (SCardListReadersA(ctx, nullptr, multi.data(), &cch) == SCARD_S_SUCCESS) {
            // The names are each ended by a NUL and the list by one more: "A\0BC\0\0" gives A at 0
            // and BC at 2, then stops at 5.
            for (size_t at = 0; at < multi.size() && multi[at] != '\0';) {
                std::string name(multi.c_str() + at);
                at += name.size() + 1;
                readers.push_back(name);
            }
        }
    }
    SCardReleaseContext(ctx);
    return readers;
}

namespace {

// The ATR of the card behind the handle (empty when SCardStatus fails).
Bytes StatusAtr(SCARDHANDLE card) {
    BYTE atr[36];
    DWORD cbAtr = sizeof atr, state = 0, protocol = 0;
    // Unlike ReadAtr this does not throw, so a session can go on to the acquire step with an empty
    // ATR.
    if (SCardStatusA(card, nullptr, nullptr, &state, &protocol, atr, &cbAtr) != SCARD_S_SUCCESS)
        return {};
    return Bytes(atr, atr + std::min<DWORD>(cbAtr, sizeof atr));
}

// The connection a session is made on: an established context and a card handle (T=1).
std::pair<SCARDCONTEXT, SCARDHANDLE> Connect(const std::string& reader) {
    SCARDCONTEXT context = 0;
    Check("SCardEstablishContext",
          (DWORD)SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context));
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    LONG rc = SCardConnectA(context, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card,
                            &protocol);
    // No CardSession exists yet, so no destructor would release the context on this path.
    if (rc != SCARD_S_SUCCESS) {
        SCardReleaseContext(context);
        throw CardError("SCardConnect", (DWORD)rc);
    }
    return {context, card};
}

}  // namespace

CardSession::CardSession(const MinidriverLibrary& library, const std::string& reader)
    : CardSession(Connect(reader)) {
    // The connection is made by the constructor this one delegates to, so a throw from here
    // runs the destructor, which disconnects.
    Check("CardAcquireContext", m_record.Acquire(library.Acquire()));
}

CardSession::CardSession(std::pair<SCARDCONTEXT, SCARDHANDLE> connection)
    : m_context(connection.first),
      m_card(connection.second),
      m_record(connection.first, connection.second, StatusAtr(connection.second)) {}

CardSession::~CardSession() {
    // This must come before Disconnect, as the minidriver may still use the card handle while
    // deleting its context. Left to m_record's own destructor, the deletion would run after the
    // disconnection. After an earlier Close it does nothing.
    Close();
    Disconnect();
}

void CardSession::Disconnect() {
    // The card is left without a reset, which would disturb others sharing it.
    SCardDisconnect(m_card, SCARD_LEAVE_CARD);
    SCardReleaseContext(m_context);
}

DWORD CardSession::Close() {
    // The other methods do not test for a deleted context, so no card operation may follow this.
    return m_record.Delete();
}

Bytes CardSession::ReadFile(const std::string& dir, const std::string& name) {
    PBYTE pb = nullptr;
    DWORD cb = 0;
    // The copies provide writable character pointers for the call. The root directory is passed as
    // a null pointer, not as an empty string.
    std::string d = dir, n = name;
    Check("CardReadFile",
          Data()->pfnCardReadFile(Data(), dir.empty() ? nullptr : d.data(), n.data(), 0, &pb, &cb));
    Bytes out(pb, pb + cb);
    // The block came from the host's allocator, so it goes back there; a plain free would leave it
    // counted as live.
    HostAllocator::Free(pb);
    return out;
}

DWORD CardSession::VerifyPin(std::span<const BYTE> pin, DWORD* attempts) {
    // The status is returned unchecked, so a caller can read a wrong PIN's status together with
    // *attempts. The two null pointers ask for no session PIN.
    return Data()->pfnCardAuthenticateEx(Data(), 1, 0, (PBYTE)pin.data(), (DWORD)pin.size(),
                                         nullptr, nullptr, attempts);
}

DWORD CardSession::ChangePin(std::span<const BYTE> current, std::span<const BYTE> next,
                             DWORD* attempts) {
    // The user is chosen by name here, where VerifyPin uses a number. The casts only drop const
    // for the interface's parameter types.
    std::u16string user = u"user";
    return Data()->pfnCardChangeAuthenticator(
        Data(), (LPWSTR)user.data(), (PBYTE)current.data(), (DWORD)current.size(),
        (PBYTE)next.data(), (DWORD)next.size(), 0, CARD_AUTHENTICATE_PIN_PIN, attempts);
}

Bytes CardSession::Sign(BYTE container, DWORD keySpec, ALG_ID alg,
                        const std::u16string* paddingName, bool paddingNone, const Bytes& data) {
    Bytes in = data;
    CARD_SIGNING_INFO info{};
    info.dwVersion = 2;
    info.bContainerIndex = container;
    info.dwKeySpec = keySpec;
    info.aiHashAlg = alg;
    info.pbData = in.data();
    info.cbData = (DWORD)in.size();
    BCRYPT_PKCS1_PADDING_INFO pad{};
    // With neither choice the flags stay 0 and alg alone describes the hash. paddingNone wins over
    // a name. A null paddingName and an empty one differ: the empty one still selects PKCS #1,
    // with a null pszAlgId.
    if (paddingNone || paddingName != nullptr) {
        info.dwSigningFlags = CARD_PADDING_INFO_PRESENT;
        info.dwPaddingType = paddingNone ? CARD_PADDING_NONE : CARD_PADDING_PKCS1;
        pad.pszAlgId = paddingName != nullptr && !paddingName->empty()
                           ? (LPCWSTR)paddingName->c_str()
                           : nullptr;
        info.pPaddingInfo = &pad;
    }
    Check("CardSignData", Data()->pfnCardSignData(Data(), &info));
    // The signature is copied out before its block is released, and reversed only in the copy.
    Bytes sig(info.pbSignedData, info.pbSignedData + info.cbSignedData);
    HostAllocator::Free(info.pbSignedData);
    return Reversed(sig);
}

Bytes CardSession::Decrypt(BYTE container, const Bytes& ciphertext) {
    // The call works in place: this buffer carries the ciphertext in and the result out. The
    // result keeps its full length, so any encryption padding is still there for the caller to
    // remove.
    Bytes data = Reversed(ciphertext);
    CARD_RSA_DECRYPT_INFO info{};
    info.dwVersion = 1;
    info.bContainerIndex = container;
    info.dwKeySpec = AT_KEYEXCHANGE;
    info.pbData = data.data();
    info.cbData = (DWORD)data.size();
    Check("CardRSADecrypt", Data()->pfnCardRSADecrypt(Data(), &info));
    return Reversed(data);
}

void CardSession::ContainerKeys(BYTE container, Bytes* signature, Bytes* exchange) {
    CONTAINER_INFO info{};
    info.dwVersion = 1;
    Check("CardGetContainerInfo", Data()->pfnCardGetContainerInfo(Data(), container, 0, &info));
    // A missing key, given as a null pointer and a zero count, makes an empty range, and Free
    // ignores null, so it needs no branch.
    signature->assign(info.pbSigPublicKey, info.pbSigPublicKey + info.cbSigPublicKey);
    exchange->assign(info.pbKeyExPublicKey, info.pbKeyExPublicKey + info.cbKeyExPublicKey);
    HostAllocator::Free(info.pbSigPublicKey);
    HostAllocator::Free(info.pbKeyExPublicKey);
}

}  // namespace mdhost
