/*
 * Keeps the contexts of a store in order and, for a system store, writes changes through to its
 * persisted form. An addition looks for a matching certificate, lets the disposition choose the
 * action, persists the outcome and only then changes the list. The mutex guards the list, and
 * references are taken under it but dropped outside it. Closing empties the list before it gives
 * up the handle's reference, because contexts and store refer to each other and would otherwise
 * keep one another alive.
 */
#include "crypt/store.h"

#include "crypt/encoding.h"
#include "crypt/error.h"
#include "crypt/store_disposition.h"
#include "crypt/system_store.h"

namespace vaultix::crypt {

CertStore* CertStore::createMemory() {
    return new CertStore();
}

CertStore* CertStore::openSystem(const std::string& name) {
    std::vector<StoreElement> elements;
    const LONG rc = loadSystemStore(name, elements);
    if (rc != ERROR_SUCCESS) {
        setCryptError(rc);
        return nullptr;
    }
    CertStore* store = new CertStore();
    store->systemName_ = name;
    for (StoreElement& element : elements) {
        auto data = CertData::decodeShared(element.der.data(), element.der.size());
        if (!data) continue;  // a damaged entry is left out, as Windows leaves it out
        // The context's initial reference passes to contexts_, and close() or a replacement
        // releases it.
        CertContext* context = CertContext::create(std::move(data), X509_ASN_ENCODING, store);
        context->setProperties(std::move(element.properties));
        store->contexts_.push_back(context);
    }
    return store;
}

LONG CertStore::persistElement(const Bytes& der, const Properties& properties) const {
    // Without a system name there is nowhere to write, which counts as success, so callers need
    // not tell the two kinds of store apart.
    if (!systemName_) return ERROR_SUCCESS;
    return saveSystemStoreElement(*systemName_, der, properties);
}

LONG CertStore::persist(const CertContext& context) const {
    return persistElement(context.data().encoded(), context.properties());
}

CertContext* CertStore::next(const CertContext* previous) const {
    std::lock_guard lock(mutex_);
    size_t index = 0;
    if (previous != nullptr) {
        // Finds `previous` by address, not by certificate, so a context that was replaced in the
        // meantime ends the enumeration. Each step searches from the start.
        while (index < contexts_.size() && contexts_[index] != previous)
            ++index;
        if (index == contexts_.size()) return nullptr;
        ++index;
    }
    if (index >= contexts_.size()) return nullptr;
    // Taken under the lock, since close() or a replacement could otherwise release the context
    // before the caller holds its reference.
    contexts_[index]->addRef();
    return contexts_[index];
}

namespace {

// The properties a store context gets: the incoming certificate's, over the matching one's when
// the disposition keeps them.
Properties mergedProperties(const CertContext& incoming, const CertContext* existing,
                            bool inherit) {
    // If the existing context has properties 2 and 11 and the incoming one only 11, inheriting
    // keeps 2 and takes 11 from the incoming one; without inheriting only 11 remains.
    Properties out = inherit && existing != nullptr ? existing->properties() : Properties{};
    for (auto& [id, value] : incoming.properties())
        out[id] = value;
    return out;
}

}  // namespace

// Does not lock, so the caller must hold mutex_; add() keeps holding it while it uses the index.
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
        // An index equal to the size means no match, either because none was found or because the
        // disposition does not look for one.
        const CertData* existing = match < contexts_.size() ? &contexts_[match]->data() : nullptr;
        const auto action = addAction(disposition, existing, cert.data());
        if (!action) return failWith(E_INVALIDARG);
        if (*action == AddAction::Refuse) return failWith(CRYPT_E_EXISTS);
        const CertContext* matching = existing != nullptr ? contexts_[match] : nullptr;
        // The existing entry keeps its properties and gains the incoming ones.
        const bool inherit = *action == AddAction::UseExisting || inheritsProperties(disposition);
        Properties properties = mergedProperties(cert, matching, inherit);
        // Done before the list or a context changes, so a failed write leaves the store in memory
        // as it was.
        const LONG rc = persistElement(cert.data().encoded(), properties);
        if (rc != ERROR_SUCCESS) return failWith(rc);
        if (*action == AddAction::UseExisting) {
            result = contexts_[match];
            result->setProperties(std::move(properties));
        } else {
            // Makes room before the context exists, so that push_back cannot fail on allocation
            // and leave the new context without an owner.
            contexts_.reserve(contexts_.size() + 1);
            result = CertContext::create(cert.sharedData(), cert.encodingType(), this);
            result->setProperties(std::move(properties));
            if (*action == AddAction::Replace) {
                replaced = contexts_[match];
                // Takes over the slot of the old context, so the store order stays the same.
                contexts_[match] = result;
            } else {
                contexts_.push_back(result);
            }
        }
        if (stored != nullptr) {
            // A reference for the caller, apart from the store's own, so the returned context
            // outlives its removal from the list.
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
    for (const CertContext* context : contexts_)
        out.push_back(context->sharedData());
    return out;
}

bool CertStore::close() {
    std::vector<CertContext*> contexts;
    {
        std::lock_guard lock(mutex_);
        // Swapping needs no allocation and lets the releases below run without the mutex, which is
        // a member of the store.
        contexts.swap(contexts_);
    }
    // The handle's reference is still held here, so releasing the contexts cannot delete the store
    // in the middle of the loop.
    for (CertContext* context : contexts)
        context->release();
    // Must be read before release(), which may delete this object. After the loop, a count above
    // one means that something besides the handle still holds the store.
    const bool idle = !hasOtherReferences();
    release();
    return idle;
}

}  // namespace vaultix::crypt
