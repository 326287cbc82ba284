// The module's mutexes: the operating system's, or the application's own when C_Initialize
// gave callbacks without CKF_OS_LOCKING_OK. The callbacks are copied; no pointer into the
// arguments is kept.
#pragma once

#include <mutex>

#include "cryptoki.h"

namespace vxp11 {

struct MutexCallbacks {
    CK_CREATEMUTEX create = nullptr;
    CK_DESTROYMUTEX destroy = nullptr;
    CK_LOCKMUTEX lock = nullptr;
    CK_UNLOCKMUTEX unlock = nullptr;
};

// Checks C_Initialize's arguments (null, or a CK_C_INITIALIZE_ARGS) and gives the callbacks the
// module must use: all four, or none for the operating system's locks.
CK_RV lockingFromArgs(const void* args, MutexCallbacks& out);

// Meets BasicLockable, for std::lock_guard and std::unique_lock.
class Mutex {
  public:
    explicit Mutex(const MutexCallbacks& callbacks);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();

  private:
    MutexCallbacks callbacks_;
    void* app_ = nullptr;  // the application's mutex, when it gave callbacks
    std::mutex os_;
};

}  // namespace vxp11
