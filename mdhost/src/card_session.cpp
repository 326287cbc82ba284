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

CardSession::CardSession(const MinidriverLibrary& library, const std::string& reader) {
    Check("SCardEstablishContext",
          (DWORD)SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &m_context));
    DWORD protocol = 0;
    LONG rc = SCardConnectA(m_context, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1,
                            &m_card, &protocol);
    if (rc != SCARD_S_SUCCESS) {
        SCardReleaseContext(m_context);
        throw CardError("SCardConnect", (DWORD)rc);
    }
    BYTE atr[36];
    DWORD cbAtr = sizeof atr, state = 0;
    if (SCardStatusA(m_card, nullptr, nullptr, &state, &protocol, atr, &cbAtr) == SCARD_S_SUCCESS)
        m_atr.assign(atr, atr + std::min<DWORD>(cbAtr, sizeof atr));
    m_name = u"Vaultix CardOS";
    m_data.dwVersion = 7;
    m_data.pbAtr = m_atr.data();
    m_data.cbAtr = (DWORD)m_atr.size();
    m_data.pwszCardName = (LPWSTR)m_name.c_str();
    m_data.pfnCspAlloc = HostAllocator::Alloc;
    m_data.pfnCspReAlloc = HostAllocator::ReAlloc;
    m_data.pfnCspFree = HostAllocator::Free;
    m_data.hSCardCtx = m_context;
    m_data.hScard = m_card;
    DWORD status = library.Acquire()(&m_data, 0);
    if (status != 0) {
        SCardDisconnect(m_card, SCARD_LEAVE_CARD);
        SCardReleaseContext(m_context);
        throw CardError("CardAcquireContext", status);
    }
    m_acquired = true;
}

CardSession::~CardSession() {
    Close();
    SCardDisconnect(m_card, SCARD_LEAVE_CARD);
    SCardReleaseContext(m_context);
}

DWORD CardSession::Close() {
    if (!m_acquired) return 0;
    m_acquired = false;
    return m_data.pfnCardDeleteContext(&m_data);
}

Bytes CardSession::ReadFile(const std::string& dir, const std::string& name) {
    PBYTE pb = nullptr;
    DWORD cb = 0;
    std::string d = dir, n = name;
    Check("CardReadFile",
          m_data.pfnCardReadFile(&m_data, dir.empty() ? nullptr : d.data(), n.data(), 0, &pb, &cb));
    Bytes out(pb, pb + cb);
    HostAllocator::Free(pb);
    return out;
}

DWORD CardSession::VerifyPin(std::span<const BYTE> pin, DWORD* attempts) {
    return m_data.pfnCardAuthenticateEx(&m_data, 1, 0, (PBYTE)pin.data(), (DWORD)pin.size(),
                                        nullptr, nullptr, attempts);
}

DWORD CardSession::ChangePin(std::span<const BYTE> current, std::span<const BYTE> next,
                             DWORD* attempts) {
    std::u16string user = u"user";
    return m_data.pfnCardChangeAuthenticator(
        &m_data, (LPWSTR)user.data(), (PBYTE)current.data(), (DWORD)current.size(),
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
    if (paddingNone || paddingName != nullptr) {
        info.dwSigningFlags = CARD_PADDING_INFO_PRESENT;
        info.dwPaddingType = paddingNone ? CARD_PADDING_NONE : CARD_PADDING_PKCS1;
        pad.pszAlgId = paddingName != nullptr && !paddingName->empty()
                           ? (LPCWSTR)paddingName->c_str()
                           : nullptr;
        info.pPaddingInfo = &pad;
    }
    Check("CardSignData", m_data.pfnCardSignData(&m_data, &info));
    Bytes sig(info.pbSignedData, info.pbSignedData + info.cbSignedData);
    HostAllocator::Free(info.pbSignedData);
    return Reversed(sig);
}

Bytes CardSession::Decrypt(BYTE container, const Bytes& ciphertext) {
    Bytes data = Reversed(ciphertext);
    CARD_RSA_DECRYPT_INFO info{};
    info.dwVersion = 1;
    info.bContainerIndex = container;
    info.dwKeySpec = AT_KEYEXCHANGE;
    info.pbData = data.data();
    info.cbData = (DWORD)data.size();
    Check("CardRSADecrypt", m_data.pfnCardRSADecrypt(&m_data, &info));
    return Reversed(data);
}

void CardSession::ContainerKeys(BYTE container, Bytes* signature, Bytes* exchange) {
    CONTAINER_INFO info{};
    info.dwVersion = 1;
    Check("CardGetContainerInfo", m_data.pfnCardGetContainerInfo(&m_data, container, 0, &info));
    signature->assign(info.pbSigPublicKey, info.pbSigPublicKey + info.cbSigPublicKey);
    exchange->assign(info.pbKeyExPublicKey, info.pbKeyExPublicKey + info.cbKeyExPublicKey);
    HostAllocator::Free(info.pbSigPublicKey);
    HostAllocator::Free(info.pbKeyExPublicKey);
}

}  // namespace mdhost
