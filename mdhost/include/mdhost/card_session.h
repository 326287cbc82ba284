// What the Windows smart card host does for one card: connects to a reader through WinSCard,
// loads the minidriver library, fills CARD_DATA (version 7, ATR, card name, allocator, handles),
// calls CardAcquireContext and then the function table. Needs neither OpenSSL nor Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cardmod.h"
#include "mdhost/host_card_data.h"

namespace mdhost {

using Bytes = std::vector<uint8_t>;

// The readers PC/SC lists (empty when there are none or no service).
std::vector<std::string> ListReaders();

// A minidriver shared library, open until destroyed.
class MinidriverLibrary {
  public:
    // Throws std::runtime_error when the library or CardAcquireContext cannot be found.
    explicit MinidriverLibrary(const std::string& path);
    ~MinidriverLibrary();
    MinidriverLibrary(const MinidriverLibrary&) = delete;
    MinidriverLibrary& operator=(const MinidriverLibrary&) = delete;
    PFN_CARD_ACQUIRE_CONTEXT Acquire() const { return m_acquire; }

  private:
    void* m_handle = nullptr;
    PFN_CARD_ACQUIRE_CONTEXT m_acquire = nullptr;
};

// A status code with the call that returned it, thrown by CardSession's helpers.
struct CardError : std::runtime_error {
    CardError(const std::string& call, DWORD code);
    DWORD code;
};

class CardSession {
  public:
    // Connects to the reader (T=1) and acquires a card context. Throws CardError.
    CardSession(const MinidriverLibrary& library, const std::string& reader);
    // CardDeleteContext, then the disconnection.
    ~CardSession();
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    PCARD_DATA Data() { return &m_record.Data(); }
    const Bytes& Atr() const { return m_record.Atr(); }

    // The file's bytes; dir empty for the root. Throws CardError.
    Bytes ReadFile(const std::string& dir, const std::string& name);
    // Status of CardAuthenticateEx for the user PIN; *attempts receives the count it reports.
    // (A PIN held in a platform::Secret is passed as its bytes().)
    DWORD VerifyPin(std::span<const BYTE> pin, DWORD* attempts);
    DWORD ChangePin(std::span<const BYTE> current, std::span<const BYTE> next, DWORD* attempts);
    DWORD VerifyPin(const Bytes& pin, DWORD* attempts) {
        return VerifyPin(std::span<const BYTE>(pin), attempts);
    }
    DWORD ChangePin(const Bytes& current, const Bytes& next, DWORD* attempts) {
        return ChangePin(std::span<const BYTE>(current), std::span<const BYTE>(next), attempts);
    }
    // Signs a hash; the signature is returned big-endian. alg 0 with a padding name selects
    // PKCS #1 by name (an empty name: a null pszAlgId); paddingNone sends data of the modulus
    // length unchanged. Throws CardError.
    Bytes Sign(BYTE container, DWORD keySpec, ALG_ID alg, const std::u16string* paddingName,
               bool paddingNone, const Bytes& data);
    // The raw RSA result of a big-endian ciphertext, big-endian. Throws CardError.
    Bytes Decrypt(BYTE container, const Bytes& ciphertext);
    // The container's two public key blobs (empty for a use it lacks). Throws CardError.
    void ContainerKeys(BYTE container, Bytes* signature, Bytes* exchange);
    // Deletes the context now; returns the status of CardDeleteContext.
    DWORD Close();

  private:
    explicit CardSession(std::pair<SCARDCONTEXT, SCARDHANDLE> connection);
    void Disconnect();

    SCARDCONTEXT m_context = 0;
    SCARDHANDLE m_card = 0;
    HostCardData m_record;
};

}  // namespace mdhost
