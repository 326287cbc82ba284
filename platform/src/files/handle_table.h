// A set of live handle objects, so a stale or foreign handle is refused instead of followed.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {

// Owns the objects behind handles of one kind. Thread-safe.
template <typename T>
class HandleTable {
  public:
    // Takes ownership of object and returns the handle value that names it.
    void* add(std::unique_ptr<T> object) {
        void* handle = object.get();
        std::lock_guard<std::mutex> lock(mutex_);
        objects_.emplace(handle, std::move(object));
        return handle;
    }

    // A copy of the object named by handle; false when the handle is not live.
    bool get(void* handle, T& out) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(handle);
        if (it == objects_.end()) return false;
        out = *it->second;
        return true;
    }

    // Runs fn on the live object under the table's lock; false when the handle is not live.
    template <typename Fn>
    bool with(void* handle, Fn&& fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(handle);
        if (it == objects_.end()) return false;
        fn(*it->second);
        return true;
    }

    // Frees the object; false when the handle is not live.
    bool remove(void* handle) {
        std::unique_ptr<T> doomed;
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(handle);
        if (it == objects_.end()) return false;
        doomed = std::move(it->second);
        objects_.erase(it);
        return true;
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<void*, std::unique_ptr<T>> objects_;
};

}  // namespace platform
