// The object behind an HCERTSTORE: an ordered collection of store contexts. The store holds one
// reference on each of its contexts, each context one on its store, and the open handle one more.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crypt/cert_context.h"
#include "crypt/refcount.h"
#include "platform/win32_crypt.h"

namespace vaultix::crypt {

class CertStore : public RefCounted<CertStore> {
  public:
    // An empty in-memory store; the one reference belongs to the handle.
    static CertStore* createMemory();
    // The current user's system store of that name, read from the registry; null with the last
    // error set when it cannot be read.
    static CertStore* openSystem(const std::string& name);
    static CertStore* fromHandle(HCERTSTORE store) { return static_cast<CertStore*>(store); }
    HCERTSTORE handle() { return this; }

    // CertAddCertificateContextToStore: adds `cert` by `disposition`; on success *stored, when
    // asked for, receives a new reference to the store's context. Sets the last error on failure.
    BOOL add(const CertContext& cert, DWORD disposition, PCCERT_CONTEXT* stored);

    // The certificates in store order.
    std::vector<std::shared_ptr<const CertData>> certificates() const;

    // The context after `previous` (the first one for null), with a reference for the caller;
    // null when there is none (or `previous` is no longer in the store).
    CertContext* next(const CertContext* previous) const;

    // Writes a context's certificate and properties through to where the store lives (nothing
    // for a memory store). A Win32 code.
    LONG persist(const CertContext& context) const;

    // Drops the store's references to its contexts (contexts handed out stay valid) and the
    // handle's own reference. Returns false when contexts handed out still keep the store.
    bool close();

  private:
    friend class RefCounted<CertStore>;
    CertStore() = default;
    ~CertStore() = default;

    // Index of the first context with the same certificate, or the size when none.
    size_t findMatch(const CertData& cert) const;
    LONG persistElement(const Bytes& der, const Properties& properties) const;

    mutable std::mutex mutex_;
    std::vector<CertContext*> contexts_;
    std::optional<std::string> systemName_;  // set for a system store
};

}  // namespace vaultix::crypt
