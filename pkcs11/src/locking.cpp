/*
 * Chooses between the application's mutex callbacks and std::mutex, and hides the choice behind
 * one lockable class. The choice is fixed when a Mutex is built, so lock and unlock use the same
 * kind.
 */
#include "locking.h"

namespace vxp11 {

CK_RV lockingFromArgs(const void* args, MutexCallbacks& out) {
    out = {};
    if (!args) return CKR_OK;
    const auto* a = static_cast<const CK_C_INITIALIZE_ARGS*>(args);
    if (a->pReserved) return CKR_ARGUMENTS_BAD;
    const int given = (a->CreateMutex != nullptr) + (a->DestroyMutex != nullptr) +
                      (a->LockMutex != nullptr) + (a->UnlockMutex != nullptr);
    // Callbacks come as a full set or not at all; two of four, say, is an argument error.
    if (given != 0 && given != 4) return CKR_ARGUMENTS_BAD;
    // With CKF_OS_LOCKING_OK the module may use either kind; it takes the system's.
    if (given == 4 && !(a->flags & CKF_OS_LOCKING_OK))
        out = {a->CreateMutex, a->DestroyMutex, a->LockMutex, a->UnlockMutex};
    return CKR_OK;
}

Mutex::Mutex(const MutexCallbacks& callbacks) : callbacks_(callbacks) {
    // If the callback cannot create a mutex, app_ stays null and this object uses os_ instead.
    if (callbacks_.create && callbacks_.create(&app_) != CKR_OK) app_ = nullptr;
}

Mutex::~Mutex() {
    if (app_) callbacks_.destroy(app_);
}

void Mutex::lock() {
    if (app_)
        callbacks_.lock(app_);
    else
        os_.lock();
}

void Mutex::unlock() {
    if (app_)
        callbacks_.unlock(app_);
    else
        os_.unlock();
}

}  // namespace vxp11
