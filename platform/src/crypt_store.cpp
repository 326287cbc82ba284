/*
 * Keeps a store's list of certificate contexts under a mutex and adds to it as the disposition
 * rules decide. The list holds a reference to each context, and a context in turn keeps the store
 * alive, so both add and close take contexts out under the lock and release them after it.
 */
#include "crypt_store.h"

#include "crypt_error.h"
#include "crypt_store_disposition.h"

namespace vaultix::crypt {

CertStore* CertStore::createMemory() {
    return new CertStore();
}

// Returns the index of the first match, or contexts_.size() when there is none. The caller must
// hold mutex_, as the index is good only while the list stands still.
size_t CertStore::findMatch(const CertData& cert) const {
    for (size_t i = 0; i < contexts_.size(); ++i) {
        if (contexts_[i]->data().sameCertificate(cert)) return i;
    }
    return contexts_.size();
}

BOOL CertStore::add(const CertContext& cert, DWORD disposition, PCCERT_CONTEXT* stored) {
    CertContext* replaced = nullptr;
    CertContext* result = nullptr;
    {
        std::lock_guard lock(mutex_);
        const size_t match =
            dispositionMatches(disposition) ? findMatch(cert.data()) : contexts_.size();
        const CertData* existing = match < contexts_.size() ? &contexts_[match]->data() : nullptr;
        const auto action = addAction(disposition, existing, cert.data());
        if (!action) return failWith(E_INVALIDARG);
        if (*action == AddAction::Refuse) return failWith(CRYPT_E_EXISTS);
        if (*action == AddAction::UseExisting) {
            result = contexts_[match];
        } else {
            // Makes room before the context exists, so push_back cannot throw and leave the new
            // context without an owner.
            contexts_.reserve(contexts_.size() + 1);
            result = CertContext::create(cert.sharedData(), cert.encodingType(), this);
            if (*action == AddAction::Replace) {
                replaced = contexts_[match];
                contexts_[match] = result;
            } else {
                contexts_.push_back(result);
            }
        }
        if (stored != nullptr) {
            // The caller's own reference, taken while the lock still keeps another thread from
            // removing the context from the list.
            result->addRef();
            *stored = result->handle();
        }
    }
    // Released outside the lock: the last reference of a context also releases this store.
    if (replaced != nullptr) replaced->release();
    return TRUE;
}

std::vector<std::shared_ptr<const CertData>> CertStore::certificates() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<const CertData>> out;
    out.reserve(contexts_.size());
    // Shares the data rather than the contexts, so the result stays usable after a context is
    // replaced or the store is closed.
    for (const CertContext* context : contexts_)
        out.push_back(context->sharedData());
    return out;
}

bool CertStore::close() {
    std::vector<CertContext*> contexts;
    {
        std::lock_guard lock(mutex_);
        contexts.swap(contexts_);
    }
    for (CertContext* context : contexts)
        context->release();
    // Asked before release(), which may destroy the store, and after the loop, so that contexts
    // held only by the list no longer count.
    const bool idle = !hasOtherReferences();
    release();
    return idle;
}

}  // namespace vaultix::crypt
