// Intrusive reference count for the objects behind CryptoAPI handles: the handle is a plain
// pointer that C callers copy around, so the count has to live in the object.
#pragma once

#include <atomic>

namespace vaultix::crypt {

template <typename Derived>
class RefCounted {
  public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void addRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one deletes the object.
    void release() {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete static_cast<Derived*>(this);
    }
    bool hasOtherReferences() const { return refs_.load(std::memory_order_acquire) > 1; }

  protected:
    RefCounted() = default;
    ~RefCounted() = default;

  private:
    std::atomic<unsigned> refs_{1};
};

}  // namespace vaultix::crypt
