// The object behind a PCCERT_CONTEXT: a reference-counted view of one decoded certificate,
// either standalone (CertCreateCertificateContext) or a member of a store.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "crypt/cert_data.h"
#include "crypt/refcount.h"
#include "platform/win32_crypt.h"

namespace vaultix::crypt {

class CertStore;

// Property number to its persisted bytes (crypt/key_prov_info.h for the key-provider one).
using Properties = std::map<DWORD, Bytes>;

class CertContext : public RefCounted<CertContext> {
  public:
    // A new context holding one reference for the caller. A store context keeps its store alive
    // (through a store reference) so that hCertStore stays valid as long as the context does.
    static CertContext* create(std::shared_ptr<const CertData> data, DWORD encodingType,
                               CertStore* store);
    // The object behind a context this layer made.
    static CertContext* fromHandle(PCCERT_CONTEXT context);

    PCCERT_CONTEXT handle() const { return &handle_.context; }
    const CertData& data() const { return *data_; }
    const std::shared_ptr<const CertData>& sharedData() const { return data_; }
    DWORD encodingType() const { return handle_.context.dwCertEncodingType; }
    CertStore* store() const { return store_; }

    Properties properties() const;
    void setProperties(Properties properties);
    // Sets, or with nullopt removes, one property; returns the properties as they were before.
    Properties setProperty(DWORD id, std::optional<Bytes> value);

  private:
    friend class RefCounted<CertContext>;
    CertContext(std::shared_ptr<const CertData> data, DWORD encodingType, CertStore* store);
    ~CertContext();

    // The CERT_CONTEXT callers see comes first, so the pointer they hold leads back here.
    struct Handle {
        CERT_CONTEXT context;
        CertContext* owner;
    };

    Handle handle_{};
    std::shared_ptr<const CertData> data_;
    CertStore* store_;
    mutable std::mutex propertiesMutex_;
    Properties properties_;
};

}  // namespace vaultix::crypt
